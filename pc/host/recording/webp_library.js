// The WebP encoder a page lends the recorder in the WebAssembly build
// (Module.webpWriter: begin(width, height), frame(pixels, durationMs) and
// end(), each answering null or a reason, end with the file's bytes as
// `bytes`), behind the calls that webp_writer_web.cpp makes. The studio
// lends its tools module's, which is the native writer with libwebp.
mergeInto(LibraryManager.library, {
  $recordingWebp: { result: null, error: '' },

  web_webp_begin__deps: ['$recordingWebp'],
  web_webp_begin: function (width, height) {
    var writer = Module.webpWriter;
    if (!writer) return 0;
    recordingWebp.error = writer.begin(width, height) || '';
    return recordingWebp.error ? 0 : 1;
  },

  web_webp_frame__deps: ['$recordingWebp'],
  web_webp_frame: function (pixels, count, durationMs) {
    recordingWebp.error = Module.webpWriter.frame(HEAPU8.subarray(pixels, pixels + 4 * count), durationMs) || '';
    return recordingWebp.error ? 0 : 1;
  },

  web_webp_end__deps: ['$recordingWebp'],
  web_webp_end: function () {
    var done = Module.webpWriter.end();
    if (done.error) {
      recordingWebp.error = done.error;
      return -1;
    }
    recordingWebp.result = done.bytes;
    return done.bytes.length;
  },

  web_webp_bytes__deps: ['$recordingWebp'],
  web_webp_bytes: function (out) {
    HEAPU8.set(recordingWebp.result, out);
    recordingWebp.result = null;
  },

  web_webp_error__deps: ['$recordingWebp'],
  web_webp_error: function (out, size) {
    stringToUTF8(recordingWebp.error, out, size);
  },
});

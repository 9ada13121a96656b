// The GIF library a page lends the recorder in the WebAssembly build
// (Module.gifWriter: a GifWriter(buffer, width, height, options) with
// addFrame and end, as the studio's vendored omggif has it), behind the
// calls that gif_writer_web.cpp makes. The buffer grows as frames come.
mergeInto(LibraryManager.library, {
  $recordingGif: { writer: null, buffer: null, result: null },

  web_gif_begin__deps: ['$recordingGif'],
  web_gif_begin: function (width, height) {
    var GifWriter = Module.gifWriter;
    if (!GifWriter) return 0;
    recordingGif.buffer = new Uint8Array(1 << 20);
    // Loops for ever, as the native recordings do.
    recordingGif.writer = new GifWriter(recordingGif.buffer, width, height, { loop: 0 });
    return 1;
  },

  web_gif_frame__deps: ['$recordingGif'],
  web_gif_frame: function (left, top, width, height, pixels, table, entries, transparent, delayCs) {
    var g = recordingGif;
    // Room for the worst a frame can take: twelve bits a pixel, its
    // blocks' lengths and its table, and some.
    var need = g.writer.getOutputBufferPosition() + width * height * 2 + 4096;
    if (need > g.buffer.length) {
      var bigger = new Uint8Array(Math.max(need, g.buffer.length * 2));
      bigger.set(g.buffer);
      g.buffer = bigger;
      g.writer.setOutputBuffer(bigger);
    }
    var palette = [];
    for (var i = 0; i < entries; ++i) {
      palette.push(HEAPU8[table + 3 * i] << 16 | HEAPU8[table + 3 * i + 1] << 8 | HEAPU8[table + 3 * i + 2]);
    }
    g.writer.addFrame(left, top, width, height, HEAPU8.subarray(pixels, pixels + width * height), {
      palette: palette,
      delay: delayCs,
      disposal: 1,  // the next frame draws over this one
      transparent: transparent < 0 ? null : transparent,
    });
  },

  web_gif_end__deps: ['$recordingGif'],
  web_gif_end: function () {
    var g = recordingGif;
    g.result = g.buffer.slice(0, g.writer.end());
    g.writer = g.buffer = null;
    return g.result.length;
  },

  web_gif_bytes__deps: ['$recordingGif'],
  web_gif_bytes: function (out) {
    HEAPU8.set(recordingGif.result, out);
    recordingGif.result = null;
  },
});

// The PNG library the studio lends its tools module (Module.png: decode and
// encode from the page's vendored PNG package), behind the calls that
// indexed_png_web.cpp makes.
mergeInto(LibraryManager.library, {
  $studioPng: { pixels: null, encoded: null },

  web_png_decode__deps: ['$studioPng'],
  web_png_decode: function (bytes, size, header, palette, error, errorSize) {
    var png;
    try {
      png = Module.png.decode(HEAPU8.slice(bytes, bytes + size));
    } catch (e) {
      stringToUTF8('the PNG cannot be read: ' + e.message, error, errorSize);
      return 0;
    }
    var width = png.width, height = png.height, depth = png.depth, channels = png.channels;
    var colours = png.palette || [];
    var pixels;
    if (png.palette) {
      // Below eight bits the rows come packed, each from its first bit on.
      pixels = new Uint8Array(width * height);
      var perByte = 8 / depth, mask = (1 << depth) - 1;
      var stride = Math.ceil((width * depth) / 8);
      for (var y = 0; y < height; ++y) {
        for (var x = 0; x < width; ++x) {
          if (depth === 8) {
            pixels[y * width + x] = png.data[y * width + x];
          } else {
            var b = png.data[y * stride + Math.floor(x / perByte)];
            pixels[y * width + x] = (b >> (8 - depth * (1 + (x % perByte)))) & mask;
          }
        }
      }
    } else {
      // Grey, grey and alpha, red green blue with or without alpha, of 8
      // or 16 bits (or fewer for grey): as eight-bit red, green, blue, alpha.
      pixels = new Uint8Array(width * height * 4);
      var top = (1 << depth) - 1;
      var at = function (i) {
        var v;
        if (depth >= 8) {
          v = png.data[i];
          return depth === 16 ? v >> 8 : v;
        }
        return 0;
      };
      var greyStride = Math.ceil((width * depth * channels) / 8);
      for (var p = 0; p < width * height; ++p) {
        var c = [0, 0, 0, 255];
        if (depth < 8) {
          var row = Math.floor(p / width), col = p % width;
          var bits = png.data[row * greyStride + Math.floor((col * depth) / 8)];
          var g = (bits >> (8 - depth - ((col * depth) % 8))) & top;
          c = [g * 255 / top, g * 255 / top, g * 255 / top, 255];
        } else if (channels <= 2) {
          var grey = at(p * channels);
          c = [grey, grey, grey, channels === 2 ? at(p * channels + 1) : 255];
        } else {
          c = [at(p * channels), at(p * channels + 1), at(p * channels + 2),
            channels === 4 ? at(p * channels + 3) : 255];
        }
        pixels.set(c, 4 * p);
      }
    }
    studioPng.pixels = pixels;
    var count = Math.min(colours.length, 256);
    HEAP32[header >> 2] = width;
    HEAP32[(header >> 2) + 1] = height;
    HEAP32[(header >> 2) + 2] = png.palette ? count : 0;
    HEAP32[(header >> 2) + 3] = png.palette ? 0 : 1;
    for (var i = 0; i < count; ++i) {
      for (var c = 0; c < 3; ++c) HEAPU8[palette + 3 * i + c] = colours[i][c];
    }
    return 1;
  },

  web_png_pixels__deps: ['$studioPng'],
  web_png_pixels: function (out) {
    HEAPU8.set(studioPng.pixels, out);
    studioPng.pixels = null;
  },

  web_png_encode__deps: ['$studioPng'],
  web_png_encode: function (pixels, width, height, palette, entries) {
    var colours = [];
    for (var i = 0; i < entries; ++i) {
      colours.push([HEAPU8[palette + 3 * i], HEAPU8[palette + 3 * i + 1], HEAPU8[palette + 3 * i + 2]]);
    }
    studioPng.encoded = Module.png.encode({
      width: width, height: height, depth: 8, channels: 1, palette: colours,
      data: HEAPU8.slice(pixels, pixels + width * height),
    });
    return studioPng.encoded.length;
  },

  web_png_encoded__deps: ['$studioPng'],
  web_png_encoded: function (out) {
    HEAPU8.set(studioPng.encoded, out);
    studioPng.encoded = null;
  },
});

// What the studio takes from its npm packages (pinned in package-lock.json):
// the build bundles this into the page's studio-vendor.js.
export { decode as decodePng, encode as encodePng } from 'fast-png';
export { Unzip, UnzipInflate, strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
export { GifWriter } from 'omggif';

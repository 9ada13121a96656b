// node stamp_module.cjs SCRIPT MODULE GLOBAL
//
// Stamps a module and its script from one link alike: the first 16 hex
// digits of the module's SHA-256 as linked go into the module as a custom
// section and onto the script's GLOBAL as `build`. The page compares the
// two before it runs anything, so a module from another build (a folder
// half updated, a copy kept somewhere) is said to be one, not run.
'use strict';
const crypto = require('crypto');
const fs = require('fs');

const kSection = 'quaffmeter-build';
const [scriptPath, wasmPath, globalName] = process.argv.slice(2);

function leb128(n) {
  const bytes = [];
  do {
    let b = n & 0x7f;
    n >>>= 7;
    if (n) b |= 0x80;
    bytes.push(b);
  } while (n);
  return Buffer.from(bytes);
}

function replace(path, bytes) {
  fs.writeFileSync(`${path}.part`, bytes);
  fs.renameSync(`${path}.part`, path);
}

const linked = fs.readFileSync(wasmPath);
const stamp = crypto.createHash('sha256').update(linked).digest('hex').slice(0, 16);
const name = Buffer.from(kSection);
const body = Buffer.concat([leb128(name.length), name, Buffer.from(stamp)]);
replace(wasmPath, Buffer.concat([linked, Buffer.from([0]), leb128(body.length), body]));
replace(scriptPath, Buffer.concat([fs.readFileSync(scriptPath), Buffer.from(`\n${globalName}.build = '${stamp}';\n`)]));

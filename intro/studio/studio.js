// The intro studio: the author's work (the fields of an intro's sources),
// written out as the sources intro-pack reads, packed and checked by
// intro-pack's own code (the tools module, studio-tools.wasm), played in
// the page's player after each change, kept in the browser's storage.
import {
  GifWriter, Unzip, UnzipInflate, decodePng, encodePng, strToU8, unzipSync, zipSync,
} from './studio-vendor.js';

const kStoreKey = 'intro-studio.work';
const kSetAsideKey = 'intro-studio.unreadable-work';
const kSourcesDir = '/sources';
const kShippedDir = 'last-call/';
const kShippedFiles = ['intro.toml', 'scroll.txt', 'end_screen.txt', 'end_screen.colours',
  'picture.png', 'font.png'];
const kManifest = 'intro.toml';
// Typing pauses this long before the intro restarts with what was typed.
const kSettleMs = 150;
const kScreenCells = 80 * 25;
const kEndScreenBytes = 2 * kScreenCells;

const kNumberKeys = ['slide_in_speed', 'slide_out_speed', 'scroll_speed', 'band_offset',
  'end_screen_length', 'glyph_width', 'glyph_height'];
const kEffectKeys = ['pre_effect', 'in_effect', 'out_effect'];
// Lists of two registers, written into the manifest as typed.
const kRangeKeys = ['picture_colours', 'font_colours'];
const kOrderKeys = ['reveal_order', 'wipe_order'];
const kOrderNames = ['zero', 'rows', 'spirals'];
// Which field a source file's message belongs beside.
// Looked up by names from messages: no prototype to answer "constructor".
const kFileFields = Object.assign(Object.create(null), {
  'scroll.txt': 'scroll_text', 'picture.png': 'picture', 'font.png': 'font_sheet',
  'end_screen.txt': 'end_screen', 'end_screen.colours': 'end_screen', 'end_screen.bin': 'end_screen',
});

const form = document.getElementById('editor');
const statusLine = document.getElementById('status');
const keptLine = document.getElementById('kept');
const scrollText = document.getElementById('scroll_text');
const scrollGutter = document.getElementById('scroll-gutter');
const endScreenCanvas = document.getElementById('end-screen');
const downloadImage = document.getElementById('download-image');
const downloadSources = document.getElementById('download-sources');
const downloadRecording = document.getElementById('download-recording');

// --- the tools module ---

let tools = null;
let toolsStarting = null;  // the promise of a module being started
let bounds = null;  // what intro-pack reads of each kind of source at the most
let abilities = { quantiser: false, webp: false };

async function startTools() {
  const module = await window.create_studio_tools({ png: { decode: decodePng, encode: encodePng } });
  // The sources lie in a folder of their own, which is the current one,
  // so that messages name them as intro-pack run beside them does.
  module.FS.mkdir(kSourcesDir);
  module.FS.chdir(kSourcesDir);
  tools = module;
  bounds = call('studio_source_bounds');
}

// A module that failed (an abort, a trap) answers nothing ever again: it
// is replaced by a fresh one, and the work, which lives here, is packed
// and played again once that has started.
function toolsFailed(e) {
  tools = null;
  if (toolsStarting) return;
  toolsStarting = startTools().then(() => {
    toolsStarting = null;
    rebuild();
  }, (again) => {
    toolsStarting = null;
    say(`The studio's tools could not be started again (${again.message}): reload the page.`);
  });
}

// Runs `use` with the module, turning its failure into a message (and
// the module into a new one). A `use` may itself go through here (withHeap
// around call, say): the failure is then said once, by the innermost.
function withTools(use) {
  if (!tools) throw new Error('the studio\'s tools are starting again; try once more in a moment');
  try {
    return use(tools);
  } catch (e) {
    if (e && e.toolsFailed) throw e;
    toolsFailed(e);
    throw Object.assign(new Error(`the studio's tools failed (${e && e.message ? e.message : e}) and are starting again`),
      { toolsFailed: true });
  }
}

function call(name, types = [], args = []) {
  return JSON.parse(withTools((t) => t.ccall(name, 'string', types, args)));
}

function toolBytes() {
  return withTools((t) => {
    const at = t._studio_bytes();
    return t.HEAPU8.slice(at, at + t._studio_bytes_size());
  });
}

function withHeap(bytes, use) {
  return withTools((t) => {
    const at = t._malloc(Math.max(1, bytes.length));
    t.HEAPU8.set(bytes, at);
    try {
      return use(at);
    } finally {
      t._free(at);
    }
  });
}

function clearFolder(dir) {
  withTools(({ FS }) => {
    if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    for (const name of FS.readdir(dir)) {
      if (name !== '.' && name !== '..') FS.unlink(`${dir}/${name}`);
    }
  });
}

function writeFolder(dir, files) {
  clearFolder(dir);
  withTools(({ FS }) => {
    for (const [name, bytes] of Object.entries(files)) FS.writeFile(`${dir}/${name}`, bytes);
  });
}

function readFolder(dir) {
  const files = Object.create(null);
  withTools(({ FS }) => {
    for (const name of FS.readdir(dir)) {
      if (name !== '.' && name !== '..') files[name] = FS.readFile(`${dir}/${name}`);
    }
  });
  return files;
}

// --- the work: what the fields hold ---

function emptyWork() {
  const fields = {};
  for (const key of [...kNumberKeys, ...kRangeKeys, 'exit_message', 'glyph_map.step']) fields[key] = '';
  for (const key of kEffectKeys) {
    fields[key] = '';
    fields[`${key}_byte`] = '';
  }
  fields['glyph_map.fold_case'] = false;
  const orders = {};
  for (const key of kOrderKeys) orders[key] = { name: '', codes: null };
  return { fields, orders, cells: [], cycle: [], scroll: '', endScreen: null, picture: null, font: null };
}

let work = emptyWork();
let lastGood = null;  // { image, fromLoop, sources } of the last change that packed
let lastSources = null;  // the sources of the last change, packed or not
let lastRecording = null;
let setAsideLine = null;  // what is said of stored work that could not be used

function text(bytes) {
  return new TextDecoder().decode(bytes);
}

// TOML's basic strings take JSON's escapes; DEL must be escaped too.
function tomlString(s) {
  return JSON.stringify(s).replace(/\x7f/g, '\\u007F');
}

// What a TOML basic string holds, written back as the author would type
// it between its quotes.
function tomlStringBody(s) {
  return tomlString(s).slice(1, -1);
}

// A value as typed: a number stays as it is written; anything else goes
// in as a string, for intro-pack to say what it wants instead.
function tomlNumber(v) {
  const t = v.trim();
  return /^[+-]?(0x[0-9a-fA-F_]+|0o[0-7_]+|0b[01_]+|[0-9][0-9_]*)$/.test(t) ? t : tomlString(t);
}

// The work from a manifest (as the tools module read it) and the files it
// names, by the key that names each.
function fromManifest(manifest, sources) {
  const has = (key) => Object.hasOwn(manifest, key);
  const w = emptyWork();
  for (const key of kNumberKeys) {
    if (has(key)) {
      const v = manifest[key];
      w.fields[key] = key === 'band_offset' && Number.isInteger(v)
        ? `0x${v.toString(16).toUpperCase().padStart(4, '0')}` : String(v);
    }
  }
  for (const key of kEffectKeys) {
    if (!has(key)) continue;
    const v = manifest[key];
    if (typeof v === 'string') {
      w.fields[key] = v;
    } else {
      w.fields[key] = 'byte';
      w.fields[`${key}_byte`] = String(v);
    }
  }
  for (const key of kOrderKeys) {
    const v = manifest[key];
    if (typeof v === 'string') w.orders[key] = { name: v, codes: null };
    else if (Array.isArray(v)) w.orders[key] = { name: 'table', codes: v.map(String) };
  }
  for (const key of kRangeKeys) {
    if (Array.isArray(manifest[key])) w.fields[key] = `[${manifest[key].join(', ')}]`;
    else if (has(key)) w.fields[key] = JSON.stringify(manifest[key]);
  }
  if (typeof manifest.exit_message === 'string') w.fields.exit_message = tomlStringBody(manifest.exit_message);
  // What is of another shape than the fields take is for the check of the
  // sources the fields make to refuse, never a throw here.
  const list = (v) => (Array.isArray(v) ? v.filter((item) => item && typeof item === 'object') : []);
  for (const r of list(manifest.cycle_stack)) {
    w.cycle.push({ first: String(r.first ?? ''), end: String(r.end ?? ''), delay: r.delay === undefined ? '' : String(r.delay) });
  }
  const map = manifest.glyph_map && typeof manifest.glyph_map === 'object' ? manifest.glyph_map : {};
  if (map.step !== undefined) w.fields['glyph_map.step'] = String(map.step);
  w.fields['glyph_map.fold_case'] = map.fold_case === true;
  for (const c of list(map.cells)) {
    w.cells.push({
      x: String(c.x ?? ''), y: String(c.y ?? ''),
      chars: typeof c.chars === 'string' ? c.chars : '',
      bytes: Array.isArray(c.bytes) ? c.bytes.join(', ') : null,
    });
  }
  const file = (key) => (Object.hasOwn(sources, key) ? sources[key] : undefined);
  w.picture = file('picture') || null;
  w.font = file('font_sheet') || null;
  w.scroll = file('scroll_text') ? text(file('scroll_text')) : '';
  const length = typeof manifest.end_screen_length === 'number' ? manifest.end_screen_length : null;
  if (file('end_screen_raw')) {
    w.endScreen = new Uint8Array(kEndScreenBytes);
    w.endScreen.set(file('end_screen_raw').subarray(0, kEndScreenBytes));
  } else if (file('end_screen') && file('end_screen_colours')) {
    writeFolder(kSourcesDir, { 'end_screen.txt': file('end_screen'), 'end_screen.colours': file('end_screen_colours') });
    const read = call('studio_read_end_screen', ['string', 'string'], ['end_screen.txt', 'end_screen.colours']);
    if (read.fault) throw new Error(read.fault.message);
    w.endScreen = toolBytes();
  }
  if (length !== null) w.fields.end_screen_length = String(length);
  return w;
}

function baseName(path) {
  return path.split(/[\\/]/).pop();
}

// --- the sources the work makes ---

// The manifest, with the field each of its lines says, so that a message
// naming a line can stand beside that field.
function writeManifest(w, endScreenKeys) {
  const lines = ['# Made in the intro studio; intro/data/README.md tells how each of these is written.'];
  const lineField = {};
  const put = (field, line) => {
    lines.push(line);
    lineField[lines.length] = field;
  };
  for (const key of kEffectKeys) {
    const v = w.fields[key];
    if (v === 'byte') put(key, `${key} = ${tomlNumber(w.fields[`${key}_byte`])}`);
    else if (v) put(key, `${key} = ${tomlString(v)}`);
  }
  for (const key of ['slide_in_speed', 'slide_out_speed']) {
    if (w.fields[key].trim()) put(key, `${key} = ${tomlNumber(w.fields[key])}`);
  }
  for (const key of kOrderKeys) {
    const order = w.orders[key];
    if (order.name === 'table') {
      put(key, `${key} = [`);
      for (let row = 0; row < 10; ++row) {
        const codes = order.codes.slice(row * 16, row * 16 + 16).map((c) => tomlNumber(c || '0'));
        put(key, `  ${codes.join(', ')},`);
      }
      put(key, ']');
    } else if (order.name) {
      put(key, `${key} = ${tomlString(order.name)}`);
    }
  }
  for (const key of ['scroll_speed', 'band_offset']) {
    if (w.fields[key].trim()) put(key, `${key} = ${tomlNumber(w.fields[key])}`);
  }
  if (w.cycle.length) {
    put('cycle_stack', 'cycle_stack = [');
    for (const r of w.cycle) {
      const delay = r.delay.trim() ? `, delay = ${tomlNumber(r.delay)}` : '';
      put('cycle_stack', `  { first = ${tomlNumber(r.first)}, end = ${tomlNumber(r.end)}${delay} },`);
    }
    put('cycle_stack', ']');
  }
  if (w.fields.exit_message) put('exit_message', `exit_message = "${w.fields.exit_message}"`);
  if (w.fields.end_screen_length.trim()) {
    put('end_screen_length', `end_screen_length = ${tomlNumber(w.fields.end_screen_length)}`);
  }
  lines.push('');
  put('picture', 'picture = "picture.png"');
  put('font_sheet', 'font_sheet = "font.png"');
  for (const key of kRangeKeys) {
    if (w.fields[key].trim()) put(key, `${key} = ${w.fields[key].trim()}`);
  }
  put('scroll_text', 'scroll_text = "scroll.txt"');
  for (const [key, name] of endScreenKeys) put('end_screen', `${key} = "${name}"`);
  lines.push('');
  for (const key of ['glyph_width', 'glyph_height']) {
    if (w.fields[key].trim()) put(key, `${key} = ${tomlNumber(w.fields[key])}`);
  }
  lines.push('');
  put('glyph_map', '[glyph_map]');
  if (w.fields['glyph_map.step'].trim()) put('glyph_map', `step = ${tomlNumber(w.fields['glyph_map.step'])}`);
  put('glyph_map', `fold_case = ${w.fields['glyph_map.fold_case'] ? 'true' : 'false'}`);
  put('glyph_map', 'cells = [');
  for (const c of w.cells) {
    const glyphs = c.bytes !== null ? `bytes = [${c.bytes}]` : `chars = ${tomlString(c.chars)}`;
    put('glyph_map', `  { x = ${tomlNumber(c.x)}, y = ${tomlNumber(c.y)}, ${glyphs} },`);
  }
  put('glyph_map', ']');
  return { text: lines.join('\n') + '\n', lineField };
}

function writeSources(w) {
  const files = {};
  const endScreenKeys = [];
  if (w.endScreen) {
    const length = Number.parseInt(w.fields.end_screen_length, 10);
    const shown = Number.isInteger(length) && length >= 0 && length <= kEndScreenBytes ? length : kEndScreenBytes;
    const layers = withHeap(w.endScreen, (at) =>
      call('studio_format_end_screen', ['number', 'number'], [at, shown]));
    if (layers.raw) {
      files['end_screen.bin'] = w.endScreen;
      endScreenKeys.push(['end_screen_raw', 'end_screen.bin']);
    } else {
      files['end_screen.txt'] = strToU8(layers.text);
      files['end_screen.colours'] = strToU8(layers.colours);
      endScreenKeys.push(['end_screen', 'end_screen.txt'], ['end_screen_colours', 'end_screen.colours']);
    }
  }
  const manifest = writeManifest(w, endScreenKeys);
  files[kManifest] = strToU8(manifest.text);
  files['scroll.txt'] = strToU8(w.scroll);
  if (w.picture) files['picture.png'] = w.picture;
  if (w.font) files['font.png'] = w.font;
  return { files, lineField: manifest.lineField };
}

// --- messages beside their fields ---

// Which key of the manifest a message begins with, if any.
function keyOf(reason) {
  const named = /^([a-z_]+)/.exec(reason);
  return named && document.querySelector(`[data-message-for~="${named[1]}"]`) ? named[1] : null;
}

function fieldOf(fault, lineField) {
  if (fault.file === kManifest) {
    if (fault.line > 0 && lineField[fault.line]) return lineField[fault.line];
    // A key that is missing or wrong as a whole is named first.
    return keyOf(fault.reason) || 'general';
  }
  return kFileFields[fault.file] || 'general';
}

// A message as the studio shows it: intro-pack's words, naming the field
// they stand beside where intro-pack names a file and a line of it.
function shownMessage(fault, field) {
  if (fault.file === kManifest) {
    return (keyOf(fault.reason) || field === 'general') ? fault.reason : `${field}: ${fault.reason}`;
  }
  if (!fault.file) return fault.reason;
  let where = field === 'general' ? fault.file : field;
  if (fault.line > 0) where += `, line ${fault.line}${fault.column > 0 ? `, column ${fault.column}` : ''}`;
  return `${where}: ${fault.reason}`;
}

// intro-pack's warnings ("FILE: what"), as faults of no line.
function warningFault(text) {
  const at = text.indexOf(': ');
  return at < 0 ? { file: '', line: 0, column: 0, reason: text }
    : { file: text.slice(0, at), line: 0, column: 0, reason: text.slice(at + 2) };
}

function clearMessages() {
  for (const p of document.querySelectorAll('[data-message-for]')) {
    p.hidden = true;
    p.textContent = '';
    p.classList.remove('warning');
  }
  for (const e of document.querySelectorAll('.faulty')) e.classList.remove('faulty');
  drawGutter(0);
}

function showFault(fault, lineField) {
  const field = fieldOf(fault, lineField);
  const p = messageBeside(field);
  p.textContent = shownMessage(fault, field);
  p.hidden = false;
  p.closest('fieldset, .order, .row, figure')?.classList.add('faulty');
  if (field === 'scroll_text' && fault.file === 'scroll.txt') drawGutter(fault.line);
  return field;
}

function messageBeside(field) {
  return document.querySelector(`[data-message-for~="${field}"]`)
    || document.querySelector('[data-message-for="general"]');
}

// Each warning beside its field, after any other there; the fields they
// stand beside, in order.
function showWarnings(texts, lineField) {
  const fields = [];
  for (const text of texts) {
    const w = warningFault(text);
    // Gaps between glyphs come of the speed, which is set beside it.
    const field = w.file === 'scroll.txt' && w.reason.startsWith('at speed') ? 'scroll_speed' : fieldOf(w, lineField);
    const p = messageBeside(field);
    const line = `Warning: ${shownMessage(w, field)}`;
    p.textContent = p.hidden ? line : `${p.textContent}\n${line}`;
    p.hidden = false;
    p.classList.add('warning');
    fields.push({ field, message: line });
  }
  return fields;
}

function drawGutter(faultyLine) {
  const count = scrollText.value.split('\n').length;
  let out = '';
  for (let i = 1; i <= count; ++i) out += (i === faultyLine ? '▶' : '') + i + '\n';
  scrollGutter.textContent = out;
  scrollGutter.scrollTop = scrollText.scrollTop;
}

// --- packing, playing, keeping ---

let fault = null;
let warnings = [];  // { field, message } of the last change that packed
let glyphPlaces = null;  // where the packed image's glyphs lie in the font sheet
let settleTimer = 0;
let unpacked = false;  // a change waits for the pause to end
let changedAt = null;
const timings = { lastChangeToFrameMs: null, packMs: null };

function changed() {
  if (changedAt === null) {
    changedAt = performance.now();
    timings.lastChangeToFrameMs = null;
  }
  clearTimeout(settleTimer);
  settleTimer = setTimeout(rebuild, kSettleMs);
  unpacked = true;
}

// What the fields show packed now, not when the pause after typing ends:
// a download takes what the author sees.
function settle() {
  if (unpacked) rebuild();
}

function rebuild() {
  clearTimeout(settleTimer);
  unpacked = false;
  // A module that is starting again packs the work when it is ready.
  if (!tools) return;
  try {
    pack();
  } catch (e) {
    say(`The intro could not be packed: ${e.message}`);
  }
}

function pack() {
  const started = performance.now();
  const sources = writeSources(work);
  lastSources = sources.files;
  writeFolder(kSourcesDir, sources.files);
  const packed = call('studio_pack', ['string'], [kManifest]);
  timings.packMs = performance.now() - started;
  clearMessages();
  fault = packed.fault ? { ...packed.fault, field: showFault(packed.fault, sources.lineField) } : null;
  glyphPlaces = null;
  warnings = packed.fault ? [] : showWarnings(packed.warnings, sources.lineField);
  if (!fault) {
    const image = toolBytes();
    glyphPlaces = call('studio_glyph_places');
    call('studio_start_at_frame_loop');
    lastGood = { image, fromLoop: toolBytes(), sources: sources.files };
    play();
  } else {
    changedAt = null;
  }
  drawPictures();
  updateDownloads();
  keep();
}

function play() {
  if (!lastGood) return;
  player.play(restartMode() === 'loop' ? lastGood.fromLoop : lastGood.image, changedAt);
  changedAt = null;
}

// The page's player (player.js, through page.js), handed each image to
// play from its start; `since` is when the change it shows was made.
const player = {
  image: null,
  since: null,
  runs: 0,

  play(image, since) {
    this.image = image;
    if (since !== null && since !== undefined) this.since = since;
    const host = window.pageHost;
    // The first picture of each run is the new image's.
    host.player.onFirstPicture = () => {
      ++this.runs;
      if (this.since !== null) timings.lastChangeToFrameMs = performance.now() - this.since;
      this.since = null;
    };
    document.getElementById('notice').hidden = true;
    host.choose('intro', { image });
  },

  state() {
    const p = window.pageHost && window.pageHost.player;
    if (!p) return null;
    const s = p.status();
    return { state: s.state, frame: s.frame, frames: s.frames, runs: this.runs };
  },
};

function restartMode() {
  return form.ownerDocument.querySelector('input[name="restart"]:checked').value;
}

function updateDownloads() {
  const why = fault ? `Not while a check fails: ${fault.message}` : '';
  for (const b of [downloadImage, downloadSources, downloadRecording]) {
    b.disabled = !!fault || !lastGood;
    b.title = why;
  }
}

function base64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function unbase64(s) {
  return Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
}

function keep() {
  const stored = {
    ...work,
    endScreen: work.endScreen && base64(work.endScreen),
    picture: work.picture && base64(work.picture),
    font: work.font && base64(work.font),
  };
  try {
    localStorage.setItem(kStoreKey, JSON.stringify(stored));
    // Work that could not be read stays said for as long as this visit.
    if (setAsideLine) keptLine.replaceChildren(...setAsideLine);
    else keptLine.textContent = 'Your work is kept in this browser: a reload or a visit later loses nothing.';
  } catch (e) {
    keptLine.textContent = `This browser would not keep your work (${e.message}): download the sources to keep them.`;
  }
}

// The work kept in this browser, checked field by field: a store of
// another shape (an older studio's, one edited by hand, a half-written
// one) is never taken in part; null then, with the store set aside.
function kept() {
  let text = null;
  try {
    text = localStorage.getItem(kStoreKey);
  } catch (e) {
    return null;
  }
  if (text === null) return null;
  const w = storedWork(text);
  if (!w) setAside(text);
  return w;
}

function storedWork(text) {
  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const isString = (v) => typeof v === 'string';
  const rowsOf = (v, keys) => Array.isArray(v) && v.every((r) => isObject(r) && keys.every((k) => isString(r[k])));
  let stored;
  try {
    stored = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (!isObject(stored) || !isObject(stored.fields) || !isObject(stored.orders)) return null;
  const w = emptyWork();
  // A field the store does not have (kept before the field was added)
  // starts empty; one of another type is no work of ours.
  for (const key of Object.keys(w.fields)) {
    if (!Object.hasOwn(stored.fields, key)) continue;
    if (typeof stored.fields[key] !== typeof w.fields[key]) return null;
    w.fields[key] = stored.fields[key];
  }
  for (const key of kOrderKeys) {
    const order = stored.orders[key];
    if (!isObject(order) || !isString(order.name)) return null;
    const codes = order.codes;
    if (codes === null ? order.name === 'table' : !(Array.isArray(codes) && codes.length === 160 && codes.every(isString))) {
      return null;
    }
    w.orders[key] = { name: order.name, codes: codes && [...codes] };
  }
  if (!rowsOf(stored.cells, ['x', 'y', 'chars']) || !stored.cells.every((c) => c.bytes === null || isString(c.bytes))) return null;
  if (!rowsOf(stored.cycle, ['first', 'end', 'delay']) || !isString(stored.scroll)) return null;
  w.cells = stored.cells.map((c) => ({ x: c.x, y: c.y, chars: c.chars, bytes: c.bytes }));
  w.cycle = stored.cycle.map((r) => ({ first: r.first, end: r.end, delay: r.delay }));
  w.scroll = stored.scroll;
  try {
    for (const key of ['endScreen', 'picture', 'font']) {
      const v = stored[key];
      if (v !== null && !(isString(v) && v.length)) return null;
      w[key] = v === null ? null : unbase64(v);
    }
  } catch (e) {
    return null;  // not base64
  }
  if (w.endScreen && w.endScreen.length !== kEndScreenBytes) return null;
  return w;
}

// Stored work that cannot be used stays as it was, under a key of its own,
// and is offered as a download; the studio starts from the shipped intro.
function setAside(text) {
  try {
    localStorage.setItem(kSetAsideKey, text);
  } catch (e) {
    // Too large for a second copy: the download below still has it.
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  link.download = 'intro-studio-saved-work.json';
  link.textContent = 'download';
  setAsideLine = ['your saved work could not be read; it is kept as a ', link];
}

// --- starting points ---

async function fetchShipped() {
  const files = Object.create(null);
  for (const name of kShippedFiles) {
    const response = await fetch(kShippedDir + name);
    if (!response.ok) throw new Error(`${kShippedDir}${name}: HTTP ${response.status}`);
    files[name] = new Uint8Array(await response.arrayBuffer());
  }
  return files;
}

// What is opened is a list of entries: a name (with its folders, inside a
// zip), the size it says it has, and its bytes when they are asked for,
// so that nothing is read before its size is held against its bound.
function bytesEntries(files) {
  return Object.entries(files).map(([name, bytes]) => ({ name, size: bytes.length, read: async () => bytes }));
}

function fileEntries(fileList) {
  return [...fileList].map((f) => ({
    name: f.name, size: f.size, read: async () => new Uint8Array(await f.arrayBuffer()),
  }));
}

// A zip's entries from its directory alone: nothing is inflated before
// its size is known. Read, an entry comes no further than one piece past
// `bound` (so a reader can tell it is over), whatever the directory says:
// a deflated one is inflated a small piece of the zip at a time.
function zipEntries(zipName, bytes) {
  const listed = [];
  try {
    unzipSync(bytes, { filter: (f) => { listed.push(f); return false; } });
  } catch (e) {
    throw new Error(`${zipName}: not a zip file that can be read (${e.message})`);
  }
  const cannot = (f, why) => new Error(`${zipName}: ${f.name} cannot be read (${why})`);
  const entries = [];
  listed.forEach((f, index) => {
    if (f.name.endsWith('/')) return;
    const stored = async () => {
      let at = 0;
      try {
        return unzipSync(bytes, { filter: () => at++ === index })[f.name];
      } catch (e) {
        throw cannot(f, e.message);
      }
    };
    const inflated = async (bound) => {
      const pieces = [];
      let total = 0;
      let failure = null;
      let found = false;
      let finished = false;
      const unzip = new Unzip((file) => {
        if (found || file.name !== f.name) return;
        found = true;
        file.ondata = (e, data, final) => {
          if (e) {
            failure = e;
            return;
          }
          pieces.push(data);
          total += data.length;
          finished = final;
          if (total > bound) file.terminate();
        };
        file.start();
      });
      unzip.register(UnzipInflate);
      // A piece of 4 KiB inflates to 4 MiB at the most.
      const kPiece = 4096;
      try {
        for (let at = 0; at < bytes.length && !failure && !finished && total <= bound; at += kPiece) {
          unzip.push(bytes.subarray(at, at + kPiece), at + kPiece >= bytes.length);
        }
      } catch (e) {
        failure = e;
      }
      if (failure) throw cannot(f, failure.message);
      if (!finished && total <= bound) throw cannot(f, 'it ends too soon');
      const out = new Uint8Array(total);
      let at = 0;
      for (const piece of pieces) {
        out.set(piece, at);
        at += piece.length;
      }
      return out;
    };
    entries.push({
      name: f.name,
      // A stored entry is as long as its bytes in the zip, whatever it says.
      size: f.compression === 0 ? Math.max(f.size, f.originalSize) : f.originalSize,
      read: f.compression === 8 ? inflated : stored,
    });
  });
  return entries;
}

// Which bound holds for the file each key of the manifest names.
const kSourceKinds = {
  picture: 'picture', font_sheet: 'picture', scroll_text: 'text',
  end_screen: 'text', end_screen_colours: 'text', end_screen_raw: 'raw',
};

function tooLarge(name, bound) {
  return `${name}: is larger than the ${bound} bytes such a file can hold`;
}

// A name the manifest gives, as intro-pack finds it beside the manifest:
// FOLDER/NAME with "." and ".." resolved; null for one outside the zip.
function beside(folder, name) {
  const parts = folder ? folder.split('/') : [];
  for (const part of name.split('/')) {
    if (part === '' || part === '.') continue;
    if (part !== '..') parts.push(part);
    else if (!parts.pop()) return null;
  }
  return parts.join('/');
}

// Sources as intro-pack reads them: a manifest and the files it names,
// found beside it (in a zip, in its folder; files opened one by one, by
// their names alone), each read within its bound and no other read at all.
// `used` (when given) gets the names of the entries taken.
async function fromSources(entries, where = 'the files', inFolders = false, used = new Set()) {
  const manifests = entries.filter((e) => e.name.endsWith('.toml'));
  if (manifests.length > 1) {
    throw new Error(`${where}: more than one manifest (${manifests.map((e) => e.name).join(', ')}); open one at a time`);
  }
  if (!manifests.length) {
    throw new Error(inFolders ? `no manifest (.toml) in ${where}` : 'no manifest (.toml) or image (.img) among the files');
  }
  const manifest = manifests[0];
  if (manifest.size > bounds.manifest) throw new Error(tooLarge(manifest.name, bounds.manifest));
  used.add(manifest.name);
  const manifestBytes = await manifest.read(bounds.manifest);
  if (manifestBytes.length > bounds.manifest) throw new Error(tooLarge(manifest.name, bounds.manifest));
  writeFolder(kSourcesDir, { [kManifest]: manifestBytes });
  const read = call('studio_read_manifest', ['string'], [kManifest]);
  if (read.fault) throw new Error(read.fault.message);
  const slash = manifest.name.lastIndexOf('/');
  const folder = inFolders && slash >= 0 ? manifest.name.slice(0, slash) : '';
  const byName = new Map();
  for (const e of entries) if (!byName.has(e.name)) byName.set(e.name, e);
  const sources = Object.create(null);
  for (const [key, kind] of Object.entries(kSourceKinds)) {
    const named = Object.hasOwn(read.manifest, key) ? read.manifest[key] : undefined;
    if (typeof named !== 'string') continue;
    const path = inFolders ? beside(folder, named) : baseName(named);
    const entry = path === null ? undefined : byName.get(path);
    if (!entry) continue;
    const refused = `${manifest.name}:${read.lines[key]}: ${tooLarge(entry.name, bounds[kind])}`;
    if (entry.size > bounds[kind]) throw new Error(refused);
    const bytes = await entry.read(bounds[kind]);
    if (bytes.length > bounds[kind]) throw new Error(refused);
    sources[key] = bytes;
    used.add(entry.name);
  }
  return fromManifest(read.manifest, sources);
}

async function fromImage(entry) {
  if (entry.size > bounds.image) {
    throw new Error(`${entry.name}: ${entry.size} bytes, an intro image has ${bounds.image}`);
  }
  const name = baseName(entry.name);
  const bytes = await entry.read(bounds.image);
  if (bytes.length > bounds.image) {
    throw new Error(`${entry.name}: more than ${bounds.image} bytes, an intro image has ${bounds.image}`);
  }
  writeFolder(kSourcesDir, { [name]: bytes });
  const loaded = call('studio_load_image', ['string'], [name]);
  if (loaded.fault) throw new Error(loaded.fault.message);
  clearFolder(kSourcesDir);
  const unpacked = call('studio_unpack', ['string'], ['.']);
  if (unpacked.fault) throw new Error(`${name}: ${unpacked.fault.message}`);
  return fromSources(bytesEntries(readFolder(kSourcesDir)));
}

// The work from the entries opened (or a zip's); `unused` gets each entry
// that is not taken, with why.
async function startFrom(entries, unused, where = 'the files', inFolders = false) {
  const others = (taken, why) => {
    for (const e of entries) if (!taken.has(e.name)) unused.push([inFolders ? `${where}: ${e.name}` : e.name, why]);
  };
  const zip = entries.find((e) => e.name.endsWith('.zip'));
  if (zip) {
    others(new Set([zip.name]), `${zip.name} is opened instead`);
    return startFrom(zipEntries(zip.name, await zip.read()), unused, zip.name, true);
  }
  const manifest = entries.find((e) => e.name.endsWith('.toml'));
  const image = entries.find((e) => e.name.endsWith('.img') || (e.size === bounds.image && !e.name.endsWith('.png')));
  if (!manifest && image) {
    others(new Set([image.name]), `${image.name} holds the whole intro`);
    return fromImage(image);
  }
  const used = new Set();
  const work = await fromSources(entries, where, inFolders, used);
  others(used, `${manifest.name} does not name it`);
  return work;
}

async function open(fileList) {
  const names = [...fileList].map((f) => f.name);
  const unused = [];
  try {
    work = await startFrom(fileEntries(fileList), unused);
  } catch (e) {
    const lonePng = names.length === 1 && names[0].endsWith('.png')
      ? ` (to use ${names[0]} as the picture or the font sheet, choose Replace… beside it)` : '';
    say(`${names.join(', ')} could not be opened: ${e.message}${lonePng}.`);
    return;
  }
  const taken = names.filter((n) => !unused.some(([u]) => u === n));
  say([`Opened ${taken.join(', ')}.`, ...unused.map(([n, why]) => `${n} is not used: ${why}.`)].join(' '));
  show();
  changedAt = performance.now();
  rebuild();
}

async function startAgain() {
  work = await fromSources(bytesEntries(await fetchShipped()));
  show();
  changedAt = performance.now();
  rebuild();
}

function say(text) {
  statusLine.textContent = text;
}

// --- the fields ---

function show() {
  for (const [key, value] of Object.entries(work.fields)) {
    const input = form.elements.namedItem(key);
    if (!input) continue;
    if (input.type === 'checkbox') input.checked = !!value;
    else input.value = value;
  }
  for (const key of kEffectKeys) {
    form.elements.namedItem(`${key}_byte`).hidden = work.fields[key] !== 'byte';
  }
  scrollText.value = work.scroll;
  drawGutter(0);
  for (const key of kOrderKeys) showOrder(key);
  showCells();
  showCycle();
  drawPictures();
  drawEndScreen();
}

function optionOf(select, value) {
  if (![...select.options].some((o) => o.value === value)) {
    select.add(new Option(value === '' ? '(not set)' : value, value), 0);
  }
  select.value = value;
}

function showOrder(key) {
  const box = document.querySelector(`[data-order="${key}"]`);
  const select = box.querySelector('select');
  const order = work.orders[key];
  optionOf(select, order.name);
  const table = box.querySelector('.tile-table');
  table.hidden = order.name !== 'table';
  table.replaceChildren();
  if (order.name !== 'table') return;
  order.codes.forEach((code, i) => {
    const input = document.createElement('input');
    input.className = 'tile';
    input.value = code;
    input.title = `${key}[${i}]`;
    input.addEventListener('input', () => {
      order.codes[i] = input.value;
      changed();
    });
    table.append(input);
  });
}

function rowEditor(tbody, rows, columns, make) {
  tbody.replaceChildren();
  rows.forEach((row, i) => {
    const tr = document.createElement('tr');
    for (const column of columns) {
      const td = document.createElement('td');
      const input = document.createElement('input');
      input.name = `${column}-${i}`;
      input.setAttribute('aria-label', `${column}, row ${i + 1}`);
      input.className = column === 'chars' ? 'wide' : 'number';
      input.value = make.get(row, column);
      input.addEventListener('input', () => {
        make.set(row, column, input.value);
        changed();
      });
      td.append(input);
      tr.append(td);
    }
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.addEventListener('click', () => {
      rows.splice(i, 1);
      make.redraw();
      changed();
    });
    const td = document.createElement('td');
    td.append(remove);
    tr.append(td);
    tbody.append(tr);
  });
}

// A row of glyph cells holds characters, or byte values where a number
// list is typed as "bytes: 0, 1".
function showCells() {
  rowEditor(document.querySelector('#glyph-cells tbody'), work.cells, ['x', 'y', 'chars'], {
    get: (c, k) => (k === 'chars' ? (c.bytes !== null ? `bytes: ${c.bytes}` : c.chars) : c[k]),
    set: (c, k, v) => {
      if (k !== 'chars') c[k] = v;
      else if (v.startsWith('bytes:')) c.bytes = v.slice(6).trim(), c.chars = '';
      else c.chars = v, c.bytes = null;
    },
    redraw: showCells,
  });
}

function showCycle() {
  rowEditor(document.querySelector('#cycle-stack tbody'), work.cycle, ['first', 'end', 'delay'], {
    get: (r, k) => r[k],
    set: (r, k, v) => { r[k] = v; },
    redraw: showCycle,
  });
}

// The pictures drawn for the eye, as intro-pack reads them (a palette
// font sheet through the picture's palette, as the intro shows it); what
// they hold for the intro is intro-pack's to say.
const kPreviewDir = '/preview';
const drawn = new Map();  // canvas -> { png, paletteFrom, picture }

function previewOf(png, paletteFrom) {
  const files = { 'a.png': png };
  if (paletteFrom) files['b.png'] = paletteFrom;
  writeFolder(kPreviewDir, files);
  const read = call('studio_png_picture', ['string', 'string'],
    [`${kPreviewDir}/a.png`, paletteFrom ? `${kPreviewDir}/b.png` : '']);
  clearFolder(kPreviewDir);
  if (read.fault) return null;  // the check beside it says why
  return new ImageData(new Uint8ClampedArray(toolBytes()), read.width, read.height);
}

function drawPicture(canvas, png, paletteFrom) {
  const context = canvas.getContext('2d');
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
  if (!png) return;
  let last = drawn.get(canvas);
  if (!last || last.png !== png || last.paletteFrom !== paletteFrom) {
    last = { png, paletteFrom, picture: previewOf(png, paletteFrom) };
    drawn.set(canvas, last);
  }
  if (last.picture) context.putImageData(last.picture, 0, 0);
}

function drawPictures() {
  drawPicture(document.getElementById('picture-view'), work.picture);
  const font = document.getElementById('font-view');
  drawPicture(font, work.font, work.picture);
  // Each glyph's place as the packed glyph map gives it.
  if (!glyphPlaces || !glyphPlaces.ok) return;
  const context = font.getContext('2d');
  context.strokeStyle = 'rgba(85, 255, 255, 0.8)';
  context.lineWidth = 1;
  for (const offset of glyphPlaces.offsets) {
    context.strokeRect((offset % 320) + 0.5, Math.floor(offset / 320) + 0.5,
      glyphPlaces.width - 1, glyphPlaces.height - 1);
  }
}

// --- the end screen, as the VGA shows it ---

const cursor = { row: 0, column: 0 };
const colours = { foreground: 7, background: 0, blink: false };
let textColours = [];

function endScreenLength() {
  const length = Number.parseInt(work.fields.end_screen_length, 10);
  return Number.isInteger(length) && length >= 0 && length <= kEndScreenBytes ? length : kEndScreenBytes;
}

// The player's module, which holds the VGA's text mode and its font (the
// tools module holds no font: see tools.cpp), once it has started.
function playerModule() {
  const p = window.pageHost && window.pageHost.player;
  return p && p.ready && p.module && p.module._intro_end_screen_picture ? p.module : null;
}

function whenPlayerReady() {
  return new Promise((resolve) => {
    const look = () => (playerModule() ? resolve(playerModule()) : setTimeout(look, 20));
    look();
  });
}

function drawEndScreen() {
  const context = endScreenCanvas.getContext('2d');
  const m = playerModule();
  if (!m) return;
  m.HEAPU8.set(work.endScreen || new Uint8Array(kEndScreenBytes), m._intro_end_screen_cells());
  const at = m._intro_end_screen_picture(work.endScreen ? endScreenLength() : 0, 0);
  context.putImageData(new ImageData(new Uint8ClampedArray(m.HEAPU8.slice(at, at + 720 * 400 * 4)), 720, 400), 0, 0);
  if (document.activeElement === endScreenCanvas) {
    context.strokeStyle = '#ff0';
    context.lineWidth = 1;
    context.strokeRect(cursor.column * 9 + 0.5, cursor.row * 16 + 0.5, 8, 15);
  }
}

function attribute() {
  return (colours.blink ? 0x80 : 0) | (colours.background << 4) | colours.foreground;
}

function screenCells() {
  if (!work.endScreen) {
    work.endScreen = new Uint8Array(kEndScreenBytes);
    for (let i = 0; i < kEndScreenBytes; i += 2) work.endScreen.set([0x20, 0x07], i);
    if (!work.fields.end_screen_length.trim()) work.fields.end_screen_length = String(kEndScreenBytes);
  }
  return work.endScreen;
}

function put(byte, colourOnly = false) {
  const cells = screenCells();
  const at = 2 * (cursor.row * 80 + cursor.column);
  if (!colourOnly) cells[at] = byte;
  cells[at + 1] = attribute();
  changed();
}

function moveCursor(dRow, dColumn) {
  let n = cursor.row * 80 + cursor.column + dRow * 80 + dColumn;
  n = Math.max(0, Math.min(kScreenCells - 1, n));
  cursor.row = Math.floor(n / 80);
  cursor.column = n % 80;
}

endScreenCanvas.addEventListener('pointerdown', (event) => {
  const box = endScreenCanvas.getBoundingClientRect();
  cursor.column = Math.min(79, Math.floor(((event.clientX - box.left) / box.width) * 80));
  cursor.row = Math.min(24, Math.floor(((event.clientY - box.top) / box.height) * 25));
  endScreenCanvas.focus();
  event.preventDefault();
  drawEndScreen();
});
endScreenCanvas.addEventListener('focus', drawEndScreen);
endScreenCanvas.addEventListener('blur', drawEndScreen);
endScreenCanvas.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const moves = { ArrowLeft: [0, -1], ArrowRight: [0, 1], ArrowUp: [-1, 0], ArrowDown: [1, 0] };
  if (moves[event.key]) {
    moveCursor(...moves[event.key]);
  } else if (event.key === 'Home') {
    cursor.column = 0;
  } else if (event.key === 'End') {
    cursor.column = 79;
  } else if (event.key === 'Enter') {
    cursor.column = 0;
    moveCursor(1, 0);
  } else if (event.key === 'Backspace') {
    moveCursor(0, -1);
    put(0x20);
  } else if (event.key.length === 1 || [...event.key].length === 1) {
    const byte = withTools((t) => t._studio_byte_of(event.key.codePointAt(0)));
    if (byte < 0) {
      say(`${event.key} is not a code page 437 character.`);
      return;
    }
    put(byte);
    moveCursor(0, 1);
  } else {
    return;
  }
  event.preventDefault();
  drawEndScreen();
});

function swatches(id, count, key) {
  const box = document.getElementById(id);
  for (let i = 0; i < count; ++i) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'swatch';
    b.title = `${key} ${i}`;
    const [r, g, bl] = textColours.slice(3 * i, 3 * i + 3);
    b.style.background = `rgb(${r}, ${g}, ${bl})`;
    b.setAttribute('aria-pressed', String(colours[key] === i));
    b.addEventListener('click', () => {
      colours[key] = i;
      for (const other of box.children) other.setAttribute('aria-pressed', String(other === b));
    });
    box.append(b);
  }
}

// --- wiring ---

function onInput(event) {
  const input = event.target;
  if (!input.name || input.closest('#glyph-cells, #cycle-stack, .tile-table')) return;
  if (input.name === 'scroll_text') {
    work.scroll = input.value;
    drawGutter(0);
  } else if (input.name === 'restart') {
    return;
  } else if (kOrderKeys.includes(input.name)) {
    const order = work.orders[input.name];
    order.name = input.value;
    if (order.name === 'table' && !order.codes) {
      const named = call('studio_tile_order', ['string'], ['zero']);
      order.codes = named.codes.map(String);
    }
    showOrder(input.name);
  } else if (input.name in work.fields) {
    work.fields[input.name] = input.type === 'checkbox' ? input.checked : input.value;
    if (kEffectKeys.includes(input.name)) {
      form.elements.namedItem(`${input.name}_byte`).hidden = input.value !== 'byte';
    }
    if (input.name === 'end_screen_length') drawEndScreen();
  } else {
    return;
  }
  changed();
}

async function replacePicture(key, input) {
  const file = input.files[0];
  if (!file) return;
  work[key] = new Uint8Array(await file.arrayBuffer());
  input.value = '';
  drawPictures();
  changedAt = performance.now();
  rebuild();
}

// A recording of the intro as it plays now, made by the player's module
// with the recorder pcrun's `record` uses, in virtual time.
function record() {
  const module = window.pageHost.player.module;
  if (fault || !module || !module._intro_record) {
    say('The player is not ready to record yet.');
    return;
  }
  // The recorder writes GIFs with the page's GIF library, WebPs with the
  // tools module's writer (pcrun's own, with libwebp).
  module.gifWriter = GifWriter;
  module.webpWriter = webpWriter;
  const webp = document.getElementById('record-format').value === 'webp';
  downloadRecording.disabled = true;
  say('Recording…');
  // A turn for the page to say so before the work begins.
  setTimeout(() => {
    const frames = Number.parseInt(document.getElementById('record-frames').value, 10);
    const size = module._intro_record(Number.isInteger(frames) ? frames : -1, webp ? 1 : 0);
    updateDownloads();
    if (size < 0) {
      const at = module._intro_record_error();
      const end = module.HEAPU8.indexOf(0, at);
      say(`No recording: ${new TextDecoder().decode(module.HEAPU8.subarray(at, end))}`);
      return;
    }
    const at = module._intro_recorded();
    lastRecording = module.HEAPU8.slice(at, at + size);
    say(`Recorded ${frames} frames: ${size.toLocaleString('en')} bytes.`);
    if (webp) download(lastRecording, 'intro.webp', 'image/webp');
    else download(lastRecording, 'intro.gif', 'image/gif');
  }, 20);
}

// The WebP encoder lent to the player's module (see webp_library.js).
const webpWriter = {
  begin(width, height) {
    if (!abilities.webp) return 'this studio was built without libwebp: choose GIF';
    return webpCall(() => withTools((t) => t._studio_webp_begin(width, height)));
  },
  frame(pixels, durationMs) {
    return webpCall(() => withHeap(pixels, (at) => withTools((t) => t.ccall('studio_webp_frame', 'string',
      ['number', 'number', 'number'], [at, pixels.length / 4, durationMs]))));
  },
  end() {
    let bytes = null;
    const error = webpCall(() => {
      const why = withTools((t) => t.ccall('studio_webp_end', 'string', [], []));
      if (!why) bytes = toolBytes();
      return why;
    });
    return error ? { error } : { bytes };
  },
};

// A call of the WebP writer's: its reason, or null; never a throw, which
// would pass through the player's module.
function webpCall(call) {
  try {
    return call() || null;
  } catch (e) {
    return e && e.message ? e.message : String(e);
  }
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function wire() {
  form.addEventListener('input', onInput);
  form.addEventListener('change', (event) => {
    if (event.target.type === 'checkbox' || event.target.tagName === 'SELECT') onInput(event);
  });
  form.addEventListener('submit', (event) => event.preventDefault());
  scrollText.addEventListener('scroll', () => { scrollGutter.scrollTop = scrollText.scrollTop; });
  document.getElementById('add-cell').addEventListener('click', () => {
    work.cells.push({ x: '0', y: '0', chars: '', bytes: null });
    showCells();
    changed();
  });
  document.getElementById('add-range').addEventListener('click', () => {
    work.cycle.push({ first: '', end: '', delay: '' });
    showCycle();
    changed();
  });
  document.getElementById('picture-file').addEventListener('change', (e) => replacePicture('picture', e.target));
  document.getElementById('font-file').addEventListener('change', (e) => replacePicture('font', e.target));
  document.getElementById('open').addEventListener('change', (e) => {
    // Emptied, so that choosing the same file again opens it again.
    const files = [...e.target.files];
    e.target.value = '';
    open(files);
  });
  document.getElementById('start-again').addEventListener('click', () => {
    if (window.confirm('Start again from the shipped intro? Your work here is replaced.')) startAgain();
  });
  document.getElementById('restart').addEventListener('click', () => play());
  for (const radio of document.querySelectorAll('input[name="restart"]')) {
    radio.addEventListener('change', () => play());
  }
  document.getElementById('blink').addEventListener('change', (e) => { colours.blink = e.target.checked; });
  document.getElementById('paint').addEventListener('click', () => {
    put(0, true);
    drawEndScreen();
  });
  document.getElementById('clear-screen').addEventListener('click', () => {
    work.endScreen = null;
    screenCells();
    drawEndScreen();
    changed();
  });
  downloadImage.addEventListener('click', () => {
    settle();
    if (!fault && lastGood) download(lastGood.image, 'intro.img', 'application/octet-stream');
  });
  downloadRecording.addEventListener('click', () => {
    settle();
    record();
  });
  downloadSources.addEventListener('click', () => {
    settle();
    if (!fault && lastGood) download(zipSync(lastGood.sources), 'intro-sources.zip', 'application/zip');
  });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer.files.length) open(e.dataTransfer.files);
  });
}

// What tests and measurements read of the studio.
window.studioState = () => ({
  ready: !!tools,
  fault: fault && { message: fault.message, field: fault.field,
    shown: messageBeside(fault.field).textContent },
  warnings,
  imageSize: lastGood ? lastGood.image.length : 0,
  canDownload: !downloadImage.disabled,
  ...timings,
  player: player.state(),
});
window.studioImage = () => lastGood && base64(lastGood.image);
window.studioSourcesZip = () => lastGood && base64(zipSync(lastGood.sources));
window.studioRecording = () => lastRecording && base64(lastRecording);
window.studioLastSourcesZip = () => lastSources && base64(zipSync(lastSources));
window.studioWebpWriter = webpWriter;

async function main() {
  say('Loading the studio…');
  // Without its script the page has named that already (load_check.js).
  if (typeof window.create_studio_tools !== 'function') {
    say('The studio cannot start: a file of it is missing.');
    return;
  }
  try {
    await startTools();
  } catch (e) {
    console.warn(e);
    say('studio-tools.wasm could not be loaded or started: the studio cannot work without it. ' +
      'It should lie beside this page; reloading may help.');
    return;
  }
  abilities = call('studio_abilities');
  const missing = [];
  if (!abilities.quantiser) missing.push('map truecolour PNGs (it has no libimagequant): give palette PNGs');
  if (!abilities.webp) missing.push('record WebP (it has no libwebp): it records GIFs');
  if (missing.length) {
    const line = document.getElementById('abilities');
    line.textContent = `This build of the studio cannot ${missing.join('; nor can it ')}.`;
    line.hidden = false;
  }
  if (!abilities.webp) document.getElementById('record-format').value = 'gif';
  const pc = await whenPlayerReady();
  const coloursAt = pc._intro_text_colours();
  textColours = [...pc.HEAPU8.slice(coloursAt, coloursAt + 48)];
  swatches('foreground', 16, 'foreground');
  swatches('background', 8, 'background');
  wire();
  const stored = kept();
  if (stored) {
    work = stored;
    try {
      show();
      say('Your work from last time.');
      changedAt = performance.now();
      rebuild();
      return;
    } catch (e) {
      // Of the right shape and still not usable: set aside like any other.
      setAside(localStorage.getItem(kStoreKey));
    }
  }
  try {
    work = await fromSources(bytesEntries(await fetchShipped()));
  } catch (e) {
    say(`The shipped intro could not be loaded (${e.message}).`);
    return;
  }
  say('The shipped intro, Last Call.');
  show();
  changedAt = performance.now();
  rebuild();
}

main();

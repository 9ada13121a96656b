// The page around the programs: the choice of program, loading each one's
// module from this folder, and the tab each module talks to (library.js):
// the screen, the keys, the sound and the state a test can read.
'use strict';

const kEventKeyDown = 1;
const kEventKeyUp = 2;
const kEventBlur = 3;
const kEventStop = 4;
const kEventStart = 5;
const kEventClose = 6;
const kCtrl = 0x10;
const kAlt = 0x20;
const kShift = 0x40;
const kRepeat = 0x80;

// The bell as the window host plays it: a square wave at this share of
// full scale, never more than this far ahead of what is playing.
const kBeepGain = 6000 / 32768;
const kMaxQueuedSeconds = 2;
// An audio context left running costs the browser an audio thread.
const kAudioIdleMs = 2000;
const kHintMs = 4000;

const stage = document.getElementById('stage');
const canvas = document.getElementById('screen');
// Desynchronized: the canvas's pictures go to the screen without waiting
// for the page's own painting, which costs the tab less than half as much
// as the usual way where the browser offers it (Chromium).
const context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
const notice = document.getElementById('notice');
const noticeText = document.getElementById('notice-text');
const runAgain = document.getElementById('run-again');
const statusLine = document.getElementById('status');
const fullScreenButton = document.getElementById('full-screen');
const fullScreenHint = document.getElementById('full-screen-hint');

const builtPrograms = typeof kBuiltPrograms === 'undefined' ? [] : kBuiltPrograms;
const tabs = {};
let current = null;

function say(text) {
  statusLine.textContent = text;
}

function showNotice(text, { error = false, again = false } = {}) {
  noticeText.textContent = text;
  notice.classList.toggle('error', error);
  runAgain.hidden = !again;
  notice.hidden = false;
}

function hideNotice() {
  notice.hidden = true;
}

// The canvas holds the picture at the size the VGA sends it; on the page it
// is shown at 4:3, the way a VGA monitor shows every mode, as large as the
// stage allows. When the stage is large enough, its height is a whole
// number of device pixels for every scan line (and no column is lost), so
// the lines keep one height; otherwise it fills the stage.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const box = stage.getBoundingClientRect();
  const roomWidth = Math.floor(box.width * ratio);
  const roomHeight = Math.floor(box.height * ratio);
  let width = roomWidth;
  let height = Math.floor((roomWidth * 3) / 4);
  if (height > roomHeight) {
    height = roomHeight;
    width = Math.floor((roomHeight * 4) / 3);
  }
  const lines = Math.floor(height / canvas.height);
  if (lines >= 1 && Math.floor((lines * canvas.height * 4) / 3) >= canvas.width) {
    height = lines * canvas.height;
    width = Math.floor((height * 4) / 3);
  }
  canvas.style.width = `${width / ratio}px`;
  canvas.style.height = `${height / ratio}px`;
}

function clearScreen() {
  context2d.fillStyle = '#000';
  context2d.fillRect(0, 0, canvas.width, canvas.height);
}

const sound = {
  context: null,
  end: 0,
  idleTimer: 0,
  // Browsers let a page make sound only after a gesture: the first key.
  unlock() {
    if (this.context) return;
    const AudioContext = window.AudioContext || window.webkitAudioContext;
    if (!AudioContext) return;
    try {
      this.context = new AudioContext();
    } catch (e) {
      return;
    }
    this.quietLater();
  },
  beep(frequencyHz, durationMs) {
    const audio = this.context;
    if (!audio) return;  // no key yet: the browser would not play it
    if (audio.state === 'suspended') audio.resume();
    const now = audio.currentTime;
    const start = Math.max(now, this.end);
    if (start - now > kMaxQueuedSeconds) return;
    const oscillator = audio.createOscillator();
    oscillator.type = 'square';
    oscillator.frequency.value = frequencyHz;
    const gain = audio.createGain();
    gain.gain.value = kBeepGain;
    oscillator.connect(gain);
    gain.connect(audio.destination);
    oscillator.start(start);
    this.end = start + durationMs / 1000;
    oscillator.stop(this.end);
    this.quietLater();
  },
  quietLater() {
    clearTimeout(this.idleTimer);
    const audio = this.context;
    const left = Math.max(0, this.end - audio.currentTime) * 1000;
    this.idleTimer = setTimeout(() => audio.suspend(), left + kAudioIdleMs);
  },
};

// One program's module and what it sees of the page.
class Tab {
  constructor(name) {
    this.name = name;
    this.events = [];
    this.wakeUp = null;
    this.timer = 0;
    this.wakeQueued = false;
    this.keys = new Set();
    this.active = false;
    this.stopping = false;
    // loading, running, waiting (for a key, all taken, picture shown),
    // ended, stopped, failed
    this.state = 'loading';
    this.frames = 0;  // frames drawn
    this.frame = -1;  // the display frame last drawn
    this.beeps = 0;
    this.firstFrameMs = null;
  }

  // --- the module's calls (library.js) ---

  sleep(ms, wakeUp) {
    this.wakeUp = wakeUp;
    if (this.events.length) {
      this.queueWake();
    } else if (ms >= 0) {
      this.timer = setTimeout(() => this.wake(), Math.ceil(ms));
    }
  }

  nextEvent() {
    return this.events.shift();
  }

  draw(width, height, buffer, address, firstRow, rows, frame) {
    if (!this.active) return;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      fit();
    }
    const pixels = new Uint8ClampedArray(buffer, address, width * height * 4);
    context2d.putImageData(new ImageData(pixels, width, height), 0, 0, 0, firstRow, width, rows);
    if (this.firstFrameMs === null) this.firstFrameMs = performance.now();
    if (frame !== this.frame) ++this.frames;
    this.frame = frame;
  }

  waiting(waitingForKey) {
    if (this.state !== 'running' && this.state !== 'waiting') return;
    this.state = waitingForKey && !this.events.length ? 'waiting' : 'running';
  }

  beep(frequencyHz, durationMs) {
    ++this.beeps;
    if (this.active) sound.beep(frequencyHz, durationMs);
  }

  ended(exitCode) {
    if (this.stopping || !this.active) {
      this.stopping = false;
      // Chosen again before the stop came through: the start sent then
      // runs it anew.
      this.state = this.active ? 'running' : 'stopped';
      return;
    }
    this.state = 'ended';
    showNotice(`${this.name} has ended` + (exitCode ? ` (exit code ${exitCode}).` : '.'),
      { again: true });
  }

  takeKeys(codes) {
    this.keys = new Set(codes);
  }

  fetchFile(name) {
    return fetch(name)
      .then((response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        return response.arrayBuffer();
      })
      .then((bytes) => new Uint8Array(bytes))
      .catch((error) => {
        say(`${name} could not be loaded (${error.message}): ${this.name} runs without it.`);
        throw error;
      });
  }

  // --- the page's side ---

  send(packed, code = '') {
    this.events.push({ packed, code });
    if (this.state === 'waiting') this.state = 'running';
    if (this.wakeUp) this.queueWake();
  }

  // Woken after the event handler that queued the event has returned, so
  // the program runs outside it.
  queueWake() {
    if (this.wakeQueued) return;
    this.wakeQueued = true;
    queueMicrotask(() => {
      this.wakeQueued = false;
      this.wake();
    });
  }

  wake() {
    const wakeUp = this.wakeUp;
    if (!wakeUp) return;
    this.wakeUp = null;
    clearTimeout(this.timer);
    try {
      wakeUp();
    } catch (error) {
      this.fail(`${this.name} stopped: ${error}`);
    }
  }

  start() {
    this.state = 'running';
    this.send(kEventStart);
  }

  stop() {
    if (this.state === 'ended' || this.state === 'stopped' || this.state === 'failed') return;
    this.stopping = true;
    this.send(kEventStop);
  }

  fail(text) {
    this.state = 'failed';
    if (this.active) showNotice(text, { error: true });
    say(text);
  }
}

function whereToServe() {
  return location.protocol === 'file:'
    ? ' A page opened from a file cannot load it: serve this folder with a web server (`make serve` does).'
    : ' It should lie beside this page.';
}

// Loads NAME.js and NAME.wasm from the page's folder and starts the
// program; anything that goes wrong is said on the screen.
function load(tab) {
  say(`Loading ${tab.name}…`);
  const script = document.createElement('script');
  script.src = `${tab.name}.js`;
  script.onerror = () => tab.fail(`${tab.name}.js could not be loaded.${whereToServe()}`);
  script.onload = () => {
    const create = window[`create_${tab.name}`];
    if (typeof create !== 'function') {
      tab.fail(`${tab.name}.js is not a program of this page.`);
      return;
    }
    const wasm = `${tab.name}.wasm`;
    // The module's exports come onto this object, for a page that talks
    // to the program itself (the studio).
    tab.module = {
      tab,
      instantiateWasm(imports, receive) {
        fetch(wasm)
          .then((response) => {
            if (!response.ok) throw new Error(`HTTP ${response.status}`);
            const copy = response.clone();
            return WebAssembly.instantiateStreaming(response, imports).catch(() =>
              copy.arrayBuffer().then((bytes) => WebAssembly.instantiate(bytes, imports)));
          })
          .then((result) => {
            tab.state = 'running';
            say('');
            receive(result.instance, result.module);
          }, (error) => tab.fail(`${wasm} could not be loaded (${error.message}).${whereToServe()}`));
        return {};
      },
      print: (text) => console.log(`${tab.name}: ${text}`),
      printErr: (text) => console.warn(`${tab.name}: ${text}`),
      onAbort: (what) => tab.fail(`${tab.name} stopped: ${what}`),
    };
    create(tab.module);
  };
  document.head.appendChild(script);
}

function choose(name) {
  if (name === current) return;
  const previous = current && tabs[current];
  if (previous) {
    previous.active = false;
    previous.stop();
  }
  current = name;
  for (const button of document.querySelectorAll('#programs button')) {
    button.setAttribute('aria-pressed', String(button.dataset.program === name));
  }
  for (const about of document.querySelectorAll('[data-about]')) {
    about.hidden = about.dataset.about !== name;
  }
  if (location.hash !== `#${name}`) history.replaceState(null, '', `#${name}`);
  hideNotice();
  clearScreen();
  let tab = tabs[name];
  if (!tab) {
    tab = tabs[name] = new Tab(name);
    tab.active = true;
    load(tab);
  } else {
    tab.active = true;
    if (tab.state === 'failed') {
      tab.fail(statusLine.textContent || `${name} could not be started.`);
    } else if (tab.state === 'ended' || tab.state === 'stopped' || tab.stopping) {
      tab.start();
    }
  }
  canvas.focus();
}

function currentTab() {
  return current ? tabs[current] : null;
}

function onKey(event, down) {
  const tab = currentTab();
  if (down) sound.unlock();
  if (!tab || (tab.state !== 'running' && tab.state !== 'waiting')) return;
  // While the program runs, the browser's own meaning of its keys is held
  // back from the screen; combinations with the system key stay the
  // system's.
  if (tab.keys.has(event.code) && !event.metaKey) event.preventDefault();
  let packed = down ? kEventKeyDown : kEventKeyUp;
  if (event.ctrlKey) packed |= kCtrl;
  if (event.altKey) packed |= kAlt;
  if (event.shiftKey) packed |= kShift;
  if (event.repeat) packed |= kRepeat;
  tab.send(packed, event.code);
}

canvas.addEventListener('keydown', (event) => onKey(event, true));
canvas.addEventListener('keyup', (event) => onKey(event, false));
canvas.addEventListener('blur', () => {
  const tab = currentTab();
  if (tab && (tab.state === 'running' || tab.state === 'waiting')) tab.send(kEventBlur);
});
canvas.addEventListener('pointerdown', () => canvas.focus());

runAgain.addEventListener('click', () => {
  const tab = currentTab();
  if (!tab || tab.state !== 'ended') return;
  hideNotice();
  tab.start();
  canvas.focus();
});

for (const button of document.querySelectorAll('#programs button')) {
  const name = button.dataset.program;
  if (!builtPrograms.includes(name)) {
    button.disabled = true;
    button.title = `${name} is not in this build`;
  }
  button.addEventListener('click', () => choose(name));
}

// In full screen the browser keeps Esc to leave it, unless the page takes
// Esc with the Keyboard Lock API (Chromium-based browsers, on pages served
// from this machine or over HTTPS): then a short press goes to the program
// and holding it leaves full screen.
let hintTimer = 0;
function hint(text) {
  fullScreenHint.textContent = text;
  fullScreenHint.hidden = false;
  clearTimeout(hintTimer);
  hintTimer = setTimeout(() => { fullScreenHint.hidden = true; }, kHintMs);
}

fullScreenButton.addEventListener('click', async () => {
  if (document.fullscreenElement) {
    await document.exitFullscreen();
    return;
  }
  try {
    await stage.requestFullscreen({ navigationUI: 'hide' });
  } catch (error) {
    say(`Full screen is not allowed here (${error.message}).`);
    return;
  }
  let escapeTaken = false;
  if (navigator.keyboard && navigator.keyboard.lock) {
    try {
      await navigator.keyboard.lock(['Escape']);
      escapeTaken = true;
    } catch (error) {
      // Not offered here: the browser keeps Esc.
    }
  }
  stage.dataset.escapeTaken = String(escapeTaken);
  hint(escapeTaken ? 'Hold Esc to leave full screen'
    : 'Esc leaves full screen; the program does not get it here');
  canvas.focus();
});

document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement) {
    fullScreenHint.hidden = true;
    delete stage.dataset.escapeTaken;
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  }
  fit();
});

window.addEventListener('resize', fit);
window.addEventListener('pagehide', (event) => {
  if (event.persisted) return;
  for (const tab of Object.values(tabs)) tab.send(kEventClose);
});

// What tests and measurements read of the page: the program shown, or
// the one named.
window.pageState = (name) => {
  const tab = name ? tabs[name] : currentTab();
  return tab && {
    program: tab.name,
    state: tab.state,
    frames: tab.frames,
    frame: tab.frame,
    beeps: tab.beeps,
    firstFrameMs: tab.firstFrameMs,
    width: canvas.width,
    height: canvas.height,
    notice: notice.hidden ? '' : noticeText.textContent,
  };
};

// For another page of this folder that shows a program on its own screen
// (the studio): the programs and the choice of one.
window.pageHost = { tabs, choose, currentTab };

canvas.width = 720;
canvas.height = 400;
fit();
clearScreen();
const wanted = location.hash.slice(1);
const first = builtPrograms.includes(wanted) ? wanted : builtPrograms[0];
if (document.body.dataset.choose === 'later') {
  // That page chooses when it is ready.
} else if (first) {
  choose(first);
} else {
  showNotice('This build has no program to run.', { error: true });
}

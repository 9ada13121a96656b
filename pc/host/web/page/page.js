// The page around the programs: the choice of program, the screen's size,
// the keys from the keyboard and from the on-screen keys, full screen, the
// word at a program's end, and the service worker that keeps the page for
// use offline. The machine itself is the player's (player.js). Another page
// of this folder with the same screen (the studio) uses this too, and starts
// its program itself (data-choose="later" on its body; see pageHost).
'use strict';

// The full-screen hint lies over the picture, so it goes soon.
const kHintMs = 2000;

// The part that goes full screen: the screen with its keys, or the screen.
const machine = document.getElementById('machine') || document.getElementById('stage');
const stage = document.getElementById('stage');
const canvas = document.getElementById('screen');
const notice = document.getElementById('notice');
const noticeText = document.getElementById('notice-text');
const runAgain = document.getElementById('run-again');
const reloadButton = document.getElementById('reload');
const statusLine = document.getElementById('status');
const fullScreenButton = document.getElementById('full-screen');
const fullScreenHint = document.getElementById('full-screen-hint');
const keysButton = document.getElementById('show-keys');
const motionOffer = document.getElementById('motion-offer');

const builtPrograms = typeof kBuiltPrograms === 'undefined' ? [] : kBuiltPrograms;
let current = null;

function say(text) {
  statusLine.textContent = text;
}

// kind: 'end' (under the last screen), 'cover' (under a last screen with
// nothing on it), 'error'. The notice lies under the picture: the stage
// may give up its height for it, which fit() follows.
function showNotice(text, { kind = 'end', again = false, offer = false, reload = false } = {}) {
  noticeText.textContent = text;
  notice.className = kind;
  runAgain.hidden = !again;
  if (reloadButton) reloadButton.hidden = !reload;
  if (motionOffer) motionOffer.hidden = !offer;
  notice.hidden = false;
}

function hideNotice() {
  notice.hidden = true;
}

function whereToServe() {
  return location.protocol === 'file:'
    ? ' A page opened from a file cannot load it: serve this folder with a web server (`make serve` does).'
    : ' It should lie beside this page.';
}

// Someone who asks for less motion chooses, before a program that moves
// plays, between its whole show and its end screen alone: the program then
// gets Esc at once, its picture veiled, and shows itself once it has ended.
const kMoving = { intro: 'This intro moves and cycles its colours.' };
const lessMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
let skipping = '';  // '', 'starting', 'pending' (Esc not yet sent), 'sent'

function offerStill(name) {
  showNotice(`${kMoving[name]} You asked for less motion.`, { kind: 'cover', offer: true });
  document.getElementById('motion-skip').focus();
}

function skipWhenRunning() {
  if (skipping !== 'pending' || !player.running()) return;
  skipping = 'sent';
  player.key(true, 'Escape');
  player.key(false, 'Escape');
}

function offersStill(name, image) {
  return kMoving[name] && lessMotion.matches && !image && motionOffer &&
    document.body.dataset.choose !== 'later';
}

function onChange(s) {
  if (s.state === 'running') skipWhenRunning();
  if (s.state === 'ended' || s.state === 'failed' || s.state === 'stopped') skipping = '';
  stage.classList.toggle('veiled', skipping !== '');
  if (String(s.width) !== canvas.dataset.width || String(s.height) !== canvas.dataset.height) fit();
  if (s.why && s.state !== 'failed') say(s.why);
  if (s.state === 'ended') {
    const text = `${s.program} has ended` + (s.exitCode ? ` (exit code ${s.exitCode}).` : '.');
    showNotice(text, { kind: s.blank ? 'cover' : 'end', again: true });
  } else if (s.state === 'failed') {
    const text = s.why || `${s.program} could not be started.`;
    showNotice(/could not be loaded\.$|could not be loaded \(/.test(text) ? text + whereToServe() : text,
      { kind: 'error', reload: s.reload });
    say(text);
  } else if (s.state === 'running' && statusLine.textContent.startsWith('Loading')) {
    say('');
  }
  touchKeys.show(s.state === 'running' || s.state === 'waiting' ? s.program : null);
  if (share) share.onChange(s);
}

let share = null;
const player = new PcPlayer({ canvas, onChange });
// Runs shared as links (share.js), where the page has them.
if (typeof PageShare !== 'undefined') {
  share = PageShare.install({
    player,
    choose,
    programs: builtPrograms,
    tell: (text) => {
      showNotice(text, { kind: 'error' });
      say(text);
    },
  });
}

// The canvas holds the picture at the size the VGA sends it, or a pixel
// for each block of pixels the VGA repeats (status().width and height are
// the picture's); on the page it is shown at 4:3, the way a VGA monitor
// shows every mode, as large as the stage allows. When the stage is large
// enough, its height is a whole number of device pixels for every scan
// line (and no column is lost), so the lines keep one height; otherwise it
// fills the stage.
function fit() {
  const picture = player.status();
  canvas.dataset.width = picture.width;
  canvas.dataset.height = picture.height;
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
  const lines = Math.floor(height / picture.height);
  if (lines >= 1 && Math.floor((lines * picture.height * 4) / 3) >= picture.width) {
    height = lines * picture.height;
    width = Math.floor((height * 4) / 3);
  }
  canvas.style.width = `${width / ratio}px`;
  canvas.style.height = `${height / ratio}px`;
}

function clearScreen() {
  const context2d = canvas.getContext('2d', { alpha: false });
  context2d.fillStyle = '#000';
  context2d.fillRect(0, 0, canvas.width, canvas.height);
}

const touchKeys = new TouchKeys({
  container: document.getElementById('touch-keys') || document.createElement('div'),
  send: (down, code, modifiers) => player.key(down, code, modifiers),
});

// On a touch screen without a mouse the keys are there from the start;
// anywhere else the button brings them.
const coarse = window.matchMedia('(pointer: coarse)');
function showKeysFor(touch) {
  document.body.classList.toggle('touch', touch);
  if (keysButton) keysButton.setAttribute('aria-pressed', String(touch));
  fit();
}
coarse.addEventListener('change', () => showKeysFor(coarse.matches));
if (keysButton) {
  keysButton.addEventListener('click', () => showKeysFor(!document.body.classList.contains('touch')));
}

// Runs NAME (playing `image`'s bytes, for a program that plays a file;
// replaying `run`, the text of a shared run, before the keyboard counts).
function choose(name, { image = null, run = null } = {}) {
  if (name === current && player.state !== 'stopped' && !image && run === null) return;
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
  if (run === null && offersStill(name, image)) {
    player.stop();
    offerStill(name);
    return;
  }
  if (!player.ready) say(`Loading ${name}…`);
  player.start(name, { image, run });
  if (!document.body.classList.contains('touch') && document.body.dataset.choose !== 'later') {
    canvas.focus();
  }
}

function onKey(event, down) {
  if (!player.running()) {
    if (down) player.key(true, '');  // the first key still unlocks the sound
    return;
  }
  // While the program runs, the browser's own meaning of its keys is held
  // back from the screen; combinations with the system key stay the
  // system's.
  if (player.takes(event.code) && !event.metaKey) event.preventDefault();
  player.key(down, event.code, {
    ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey, repeat: event.repeat,
  });
}

canvas.addEventListener('keydown', (event) => onKey(event, true));
canvas.addEventListener('keyup', (event) => onKey(event, false));
canvas.addEventListener('blur', () => player.letGo());
// A tap or click on the screen gives it the keyboard's focus, and is no key.
canvas.addEventListener('pointerdown', () => canvas.focus());

if (reloadButton) reloadButton.addEventListener('click', () => location.reload());

runAgain.addEventListener('click', () => {
  if (player.state !== 'ended') return;
  if (offersStill(current, null)) {
    offerStill(current);
    return;
  }
  hideNotice();
  player.start(current);
  if (!document.body.classList.contains('touch')) canvas.focus();
});

if (motionOffer) {
  document.getElementById('motion-skip').addEventListener('click', () => {
    showNotice('Skipping to the end screen…', { kind: 'cover' });
    skipping = 'starting';
    stage.classList.add('veiled');
    player.start(current);
    skipping = 'pending';
    skipWhenRunning();
    canvas.focus();
  });
  document.getElementById('motion-play').addEventListener('click', () => {
    hideNotice();
    player.start(current);
    canvas.focus();
  });
}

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
// and holding it leaves full screen. The on-screen keys come along.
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
    await machine.requestFullscreen({ navigationUI: 'hide' });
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
  if (!document.body.classList.contains('touch')) canvas.focus();
});

document.addEventListener('fullscreenchange', () => {
  fullScreenButton.setAttribute('aria-pressed', String(!!document.fullscreenElement));
  if (!document.fullscreenElement) {
    fullScreenHint.hidden = true;
    delete stage.dataset.escapeTaken;
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  }
  fit();
});

window.addEventListener('resize', fit);
// The stage's room changes with the notice under it, the keys and the
// window alike.
if (typeof ResizeObserver === 'function') new ResizeObserver(() => fit()).observe(stage);
window.addEventListener('pagehide', (event) => {
  if (!event.persisted) player.close();
});

// The page's own files, kept by the service worker for use offline. A new
// build found on a visit is kept whole beside the old one; a tab moves to
// it at once when nothing has been typed in it yet, otherwise the next time
// it opens (until then the worker answers it from the old build's files),
// whichever tab found the new build.
let typed = false;
document.addEventListener('keydown', () => { typed = true; }, { capture: true });
document.addEventListener('pointerdown', () => { typed = true; }, { capture: true });
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  navigator.serviceWorker.register('service_worker.js').then((registration) => {
    const offer = (worker) => {
      if (!navigator.serviceWorker.controller) return;  // the first visit: nothing older
      if (!typed) {
        worker.postMessage('take over');
      } else {
        say('A newer version of this page is ready: it opens the next time you come.');
      }
    };
    if (registration.waiting) offer(registration.waiting);
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker.addEventListener('statechange', () => {
        if (worker.state === 'installed') offer(worker);
      });
    });
  }, () => {
    // Not offered here (a plain-HTTP page from another machine): the page
    // works, online only.
  });
  let reloading = false;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (reloading || !window.pageWasControlled) return;
    if (typed) {
      say('A newer version of this page is ready: it opens the next time you come.');
      return;
    }
    reloading = true;
    location.reload();
  });
  window.pageWasControlled = !!navigator.serviceWorker.controller;
}

// What tests and measurements read of the page.
window.pageState = () => {
  const s = player.status();
  return s.program && {
    ...s,
    notice: notice.hidden ? '' : noticeText.textContent,
  };
};
window.pagePlayer = player;
// For another page of this folder that shows a program on this screen (the
// studio): the player, and the choice of a program with an image.
window.pageHost = { player, choose };

canvas.width = 720;
canvas.height = 400;
showKeysFor(coarse.matches);
clearScreen();
const wanted = location.hash.slice(1);
const first = builtPrograms.includes(wanted) ? wanted : builtPrograms[0];
if (document.body.dataset.choose === 'later') {
  // That page chooses when it is ready.
} else if (share && share.openFromLink()) {
  // The link's run is on its way.
} else if (first) {
  choose(first);
} else {
  showNotice('This build has no program to run.', { kind: 'error' });
}

// The virtual PC in a page: the page's one module (pc.js and pc.wasm, with
// every program of the build in it) loaded once, and the tab it talks to
// (library.js): a canvas, the keys, the sound, and the state of the run.
// Any page of this folder can use it; see README.md beside the host's code.
'use strict';

const PcPlayer = (() => {
  const kEventKeyDown = 1;
  const kEventKeyUp = 2;
  const kEventBlur = 3;
  const kEventStop = 4;
  const kEventStart = 5;
  const kEventClose = 6;
  const kEventReplay = 7;
  const kEventSkip = 8;
  const kEventRunWanted = 9;
  const isStart = (e) => e.packed === kEventStart || e.packed === kEventReplay;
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
  // A sleep longer than this waits on a timer, and then for the next
  // display frame; a shorter one waits for display frames only.
  const kTimerAheadMs = 40;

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

  // The module is fetched and compiled once for every player of the page.
  // Its stamp (a custom section) must be the one its script carries
  // (createPc.build), both made by the build from the same link: a pc.wasm
  // of another build may well start, and then run wrong.
  const kStampSection = 'quaffmeter-build';
  const kMismatch = "The page's files do not match: pc.wasm is not the module of this pc.js. " +
    'Reload the page to fetch them again.';
  let compiled = null;
  // The module is built with WebAssembly SIMD and bulk memory; a browser
  // without them would refuse it with its compiler's words. Two modules
  // of one instruction each ask it first.
  const kFeatures = [
    [0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253,
      15, 253, 98, 11],
    [0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 2, 1, 0, 5, 3, 1, 0, 1, 10, 14, 1, 12, 0,
      65, 0, 65, 0, 65, 0, 252, 10, 0, 0, 11],
  ];
  const kTooOld = 'This browser cannot run the page: it lacks WebAssembly SIMD or bulk memory ' +
    '(Chromium 91, Firefox 89, Safari 16.4 and later have both).';
  function checkStamp(module) {
    const sections = WebAssembly.Module.customSections(module, kStampSection);
    const stamp = sections.length ? new TextDecoder().decode(sections[0]) : '';
    if (stamp !== (window.createPc.build || '')) {
      throw Object.assign(new Error(kMismatch), { reload: true });
    }
    return module;
  }
  function compile(folder) {
    if (!compiled) {
      compiled = new Promise((resolve, reject) => {
        if (!kFeatures.every((bytes) => WebAssembly.validate(new Uint8Array(bytes)))) {
          reject(new Error(kTooOld));
          return;
        }
        const script = document.createElement('script');
        script.src = `${folder}pc.js`;
        script.onerror = () => reject(new Error('pc.js could not be loaded.'));
        script.onload = () => {
          if (typeof window.createPc !== 'function') {
            reject(new Error('pc.js is not the module of this page.'));
            return;
          }
          fetch(`${folder}pc.wasm`)
            .then((response) => {
              if (!response.ok) throw new Error(`HTTP ${response.status}`);
              const copy = response.clone();
              return WebAssembly.compileStreaming(response).catch(() =>
                copy.arrayBuffer().then((bytes) => WebAssembly.compile(bytes)));
            })
            .catch((error) => {
              throw new Error(`pc.wasm could not be loaded (${error.message}).`);
            })
            .then(checkStamp)
            .then(resolve, reject);
        };
        document.head.appendChild(script);
      });
    }
    return compiled;
  }

  class Player {
    // canvas: where the screen goes. folder: the page folder's URL prefix
    // ('' for the page's own). onChange(status): called whenever status()
    // changes its state, and when the canvas changes its size.
    constructor({ canvas, folder = '', onChange = () => {} }) {
      this.canvas = canvas;
      // Desynchronized: the canvas's pictures go to the screen without
      // waiting for the page's own painting, which costs the tab less where
      // the browser offers it (Chromium).
      this.context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
      this.folder = folder;
      this.onChange = onChange;
      this.events = [];
      this.wakeUp = null;
      this.deadline = -1;  // of the machine's sleep, on performance.now()'s clock
      this.timer = 0;
      this.timerFired = false;
      this.wakeQueued = false;
      this.keys = new Set();
      // Starts sent that have not yet ended or been refused: an end that
      // comes while another start is on its way is the end of a run the
      // page has already replaced.
      this.pendingStarts = 0;
      this.program = null;
      // loading, running, waiting (for a key, all taken, picture shown),
      // ended, stopped, failed
      this.state = 'stopped';
      this.exitCode = null;
      this.blank = false;
      this.why = '';
      this.reload = false;
      this.frames = 0;  // machine frames shown
      this.frame = -1;  // the machine frame last shown
      this.beeps = 0;
      this.firstFrameMs = null;
      this.trace = null;  // an array to log each composite's frame into, for measurements
      // Called when the first picture of a run is on the canvas.
      this.onFirstPicture = null;
      this.firstPicture = false;
      // The newest finished picture in the module's memory, and the lines
      // of it changed since it was last put on the canvas.
      this.picture = null;
      this.dirty = null;
      this.pixels = null;  // an ImageData over the picture in the module's memory
      this.pixelsAt = 0;
      // Pixels of the VGA's picture to a pixel of the canvas.
      this.scaleX = 1;
      this.scaleY = 1;
      this.drawnFrame = -1;
      this.animation = 0;
      this.inFrame = false;
      this.compositeDue = false;
      this.ready = false;
      this.module = null;
      this.waitingForKey = false;
      // A run being replayed ('replaying', then 'over'; null for none), what
      // the replay says once, and the run as the machine last gave it.
      this.replayState = null;
      this.replayNote = '';
      this.run = '';
      this.runWanted = [];
      // The screen in words beside the canvas, where the page has it
      // (screen_text.js).
      this.words = typeof ScreenText === 'function' ? new ScreenText({ canvas }) : null;
      this.load();
    }

    // --- what a page does with it ---

    // Runs NAME (ending the run before, if any); a program that plays a
    // file gets `image`'s bytes (a Uint8Array) instead of its own. With
    // `run` (the text of a run, see pcrun's man page) the run is replayed
    // first, and the keyboard is the person's once it is over.
    start(name, { image = null, run = null } = {}) {
      // What was queued for the run being replaced will never matter.
      this.pendingStarts -= this.events.filter(isStart).length;
      this.events = [];
      ++this.pendingStarts;
      this.program = name;
      this.exitCode = null;
      this.blank = false;
      this.why = '';
      this.firstPicture = true;
      this.replayState = null;
      this.replayNote = '';
      this.run = '';
      if (this.dirty) this.dirty.fill(0);  // the replaced run's lines
      if (this.words) this.words.start(name);
      this.setState(this.ready ? 'running' : 'loading');
      if (run !== null) {
        this.send(kEventReplay, name, new TextEncoder().encode(run));
      } else {
        this.send(kEventStart, name, image);
      }
    }

    // The rest of the run being replayed, at once.
    skipReplay() {
      if (this.replayState === 'replaying' && this.running()) this.send(kEventSkip);
    }

    // A promise of the run so far (the whole run once the program has
    // ended), as a pcrun script.
    currentRun() {
      if (!this.running()) return Promise.resolve(this.run);
      return new Promise((resolve) => {
        this.runWanted.push(resolve);
        this.send(kEventRunWanted);
      });
    }

    // Ends the run, if any; its last picture stays on the canvas.
    stop() {
      if (this.state === 'ended' || this.state === 'stopped' || this.state === 'failed') return;
      const queued = this.events.filter(isStart).length;
      this.events = this.events.filter((e) => !isStart(e));
      this.pendingStarts -= queued;
      if (this.pendingStarts > 0) {
        this.send(kEventStop);
      } else {
        this.setState('stopped');
      }
    }

    // A key event as a keyboard gives it: `code` is KeyboardEvent.code.
    key(down, code, { ctrl = false, alt = false, shift = false, repeat = false } = {}) {
      if (down) sound.unlock();
      if (!this.running()) return;
      let packed = down ? kEventKeyDown : kEventKeyUp;
      if (ctrl) packed |= kCtrl;
      if (alt) packed |= kAlt;
      if (shift) packed |= kShift;
      if (repeat) packed |= kRepeat;
      this.send(packed, code);
    }

    // Every key held is let go (the keys lost the focus).
    letGo() {
      if (this.running()) this.send(kEventBlur);
    }

    // The page goes away.
    close() {
      this.send(kEventClose);
    }

    running() {
      return this.state === 'running' || this.state === 'waiting';
    }

    // Whether the program takes `code`, so the page holds back the
    // browser's own meaning of it.
    takes(code) {
      return this.keys.has(code);
    }

    status() {
      return {
        program: this.program,
        state: this.state,
        exitCode: this.exitCode,
        blank: this.blank,
        why: this.why,
        // A failure that a reload of the page may mend.
        reload: this.reload,
        frames: this.frames,
        frame: this.frame,
        beeps: this.beeps,
        firstFrameMs: this.firstFrameMs,
        replay: this.replayState,
        replayNote: this.replayNote,
        // The VGA's picture, as large as the screen shows it.
        width: this.canvas.width * this.scaleX,
        height: this.canvas.height * this.scaleY,
      };
    }

    // --- the module's calls (library.js) ---

    // The machine runs in the display's animation frames: one task a
    // display frame steps it through every frame due by then and puts the
    // last of them on the canvas, so it is never seen between frames.
    sleep(deadlineMs, wakeUp) {
      this.wakeUp = wakeUp;
      this.deadline = deadlineMs;
      clearTimeout(this.timer);
      this.timer = 0;
      this.timerFired = false;
      if (this.events.length) {
        this.queueWake();
        return;
      }
      if (deadlineMs < 0) return;
      const ahead = deadlineMs - performance.now();
      if (ahead > kTimerAheadMs) {
        this.timer = setTimeout(() => {
          this.timer = 0;
          this.timerFired = true;
          this.requestFrame();
        }, Math.ceil(ahead));
      } else {
        this.requestFrame();
      }
    }

    nextEvent() {
      return this.events.shift();
    }

    // A run of changed rows of the machine's newest picture: it goes onto
    // the canvas once a display frame, newest first, however often the
    // machine's 70 Hz draws. Each pixel stands for scaleX x scaleY pixels
    // of the VGA's picture (2 x 2 in mode 13h), which the page's CSS
    // scales up.
    draw(width, height, scaleX, scaleY, heap, address, firstRow, rows, frame) {
      const p = this.picture;
      if (!p || p.width !== width || p.height !== height || p.scaleX !== scaleX ||
          p.scaleY !== scaleY) {
        this.picture = { width, height, scaleX, scaleY, address, frame };
        this.dirty = new Uint8Array(height);
        this.dirty.fill(1);  // a new size: the canvas starts again
      }
      this.picture.address = address;
      this.picture.frame = frame;
      this.heap = heap;
      this.dirty.fill(1, firstRow, firstRow + rows);
      this.compositeDue = true;
      if (!this.inFrame) this.requestFrame();
    }

    waiting(waitingForKey) {
      this.waitingForKey = waitingForKey;
      this.showWaiting();
    }

    text(rows, graphics, cursorRow) {
      if (this.words) this.words.text(rows, graphics, cursorRow);
    }

    say(lines) {
      if (this.words) this.words.say(lines);
    }

    beep(frequencyHz, durationMs) {
      ++this.beeps;
      sound.beep(frequencyHz, durationMs);
    }

    ended(exitCode, stopped, blank) {
      if (--this.pendingStarts > 0) return;
      this.pendingStarts = 0;
      // The last picture is on the canvas as the end is said.
      if (this.compositeDue) this.composite();
      this.exitCode = exitCode;
      this.blank = blank;
      if (this.words && !stopped) this.words.end();
      this.setState(stopped ? 'stopped' : 'ended');
    }

    refused(why) {
      if (--this.pendingStarts > 0) return;
      this.pendingStarts = 0;
      this.why = why;
      this.setState('failed');
    }

    takeKeys(codes) {
      this.keys = new Set(codes);
    }

    replay(over, note) {
      this.replayState = over ? 'over' : 'replaying';
      if (note) this.replayNote = note;
      this.onChange(this.status());
    }

    runText(text) {
      this.run = text;
      for (const resolve of this.runWanted.splice(0)) resolve(text);
    }

    fetchFile(name) {
      return fetch(this.folder + name)
        .then((response) => {
          if (!response.ok) throw new Error(`HTTP ${response.status}`);
          return response.arrayBuffer();
        })
        .then((bytes) => new Uint8Array(bytes))
        .catch((error) => {
          this.why = `${name} could not be loaded (${error.message}): ${this.program} runs without it.`;
          this.onChange(this.status());
          throw error;
        });
    }

    // --- inside ---

    setState(state) {
      this.state = state;
      this.onChange(this.status());
    }

    requestFrame() {
      if (!this.animation) this.animation = requestAnimationFrame((time) => this.onFrame(time));
    }

    onFrame(time) {
      this.animation = 0;
      if (this.wakeUp && this.deadline >= 0) {
        // The frame's time can be a little before the timer that asked for it.
        const due = this.timerFired ? Math.max(time, this.deadline) : time;
        if (this.deadline <= due) {
          this.inFrame = true;
          this.wake(due);
          this.inFrame = false;
        } else if (!this.timer) {
          this.requestFrame();
        }
      }
      if (this.compositeDue) this.composite();
    }

    composite() {
      this.compositeDue = false;
      const p = this.picture;
      const heap = this.heap();
      const canvas = this.canvas;
      let resized = false;
      if (canvas.width !== p.width || canvas.height !== p.height || this.scaleX !== p.scaleX ||
          this.scaleY !== p.scaleY) {
        canvas.width = p.width;
        canvas.height = p.height;
        this.scaleX = p.scaleX;
        this.scaleY = p.scaleY;
        this.dirty.fill(1);
        resized = true;
      }
      // The module's picture itself, no copy: the view is made again only
      // when the picture moves or the memory grows (which leaves a view
      // of the old memory empty).
      let pixels = this.pixels;
      if (!pixels || pixels.data.buffer !== heap.buffer || this.pixelsAt !== p.address ||
          pixels.width !== p.width || pixels.height !== p.height) {
        pixels = new ImageData(
          new Uint8ClampedArray(heap.buffer, heap.byteOffset + p.address, p.width * p.height * 4),
          p.width, p.height);
        this.pixels = pixels;
        this.pixelsAt = p.address;
      }
      const dirty = this.dirty;
      for (let y = 0; y < p.height;) {
        if (!dirty[y]) {
          ++y;
          continue;
        }
        const first = y;
        while (y < p.height && dirty[y]) ++y;
        this.context2d.putImageData(pixels, 0, 0, 0, first, p.width, y - first);
      }
      dirty.fill(0);
      if (this.firstFrameMs === null) this.firstFrameMs = performance.now();
      if (p.frame !== this.frame) ++this.frames;
      this.frame = p.frame;
      if (this.trace) this.trace.push(p.frame);
      if (this.firstPicture) {
        this.firstPicture = false;
        if (this.onFirstPicture) this.onFirstPicture();
      }
      if (resized) this.onChange(this.status());
      // The picture the machine waits over may be on the screen now.
      this.showWaiting();
    }

    showWaiting() {
      if (!this.running()) return;
      const waiting = this.waitingForKey && !this.events.length && !this.compositeDue;
      if ((this.state === 'waiting') !== waiting) this.setState(waiting ? 'waiting' : 'running');
    }

    send(packed, code = '', bytes = null) {
      this.events.push({ packed, code, bytes });
      this.waitingForKey = false;
      if (this.state === 'waiting') this.setState('running');
      if (this.wakeUp) this.queueWake();
    }

    // Woken after the event handler that queued the event has returned, so
    // the program runs outside it.
    queueWake() {
      if (this.wakeQueued) return;
      this.wakeQueued = true;
      queueMicrotask(() => {
        this.wakeQueued = false;
        this.wake(performance.now());
      });
    }

    // `time`: how far the machine's clock may go before it sleeps again.
    wake(time) {
      const wakeUp = this.wakeUp;
      if (!wakeUp) return;
      this.wakeUp = null;
      this.deadline = -1;
      clearTimeout(this.timer);
      this.timer = 0;
      this.timerFired = false;
      try {
        wakeUp(time);
      } catch (error) {
        this.fail(`${this.program} stopped: ${error}`);
      }
    }

    fail(text, { reload = false } = {}) {
      this.why = text;
      this.reload = reload;
      this.setState('failed');
    }

    load() {
      compile(this.folder).then((module) => {
        // The module's exports come onto this object, for a page that
        // calls the programs' own functions (the studio's recording).
        this.module = {
          tab: this,
          instantiateWasm: (imports, receive) => {
            WebAssembly.instantiate(module, imports).then((instance) => {
              this.ready = true;
              if (this.state === 'loading') this.setState('running');
              receive(instance, module);
            }, (error) => this.fail(`pc.wasm could not be started (${error.message}).`));
            return {};
          },
          print: (text) => console.log(`pc: ${text}`),
          printErr: (text) => console.warn(`pc: ${text}`),
          onAbort: (what) => this.fail(`${this.program} stopped: ${what}`),
        };
        window.createPc(this.module);
      }, (error) => this.fail(error.message, { reload: !!error.reload }));
    }
  }

  return Player;
})();

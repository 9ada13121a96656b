// On-screen keys for a touch screen: each program's own keys, and a key
// that brings up the system's keyboard for any other character. Every key
// sends what a PC keyboard's key sends (its KeyboardEvent.code, with Shift
// where the character needs it), down when touched and up when let go.
'use strict';

const TouchKeys = (() => {
  // A held key repeats as a PC keyboard's typematic does by default.
  const kRepeatDelayMs = 500;
  const kRepeatMs = 1000 / 10.9;

  // [label, code, what it is called, repeats when held, extra class]
  const kLayouts = {
    drunk: [
      ['Escape', 'Escape', 'Escape', false, 'long'], ['↑', 'ArrowUp', 'Up arrow', true],
      ['⌫', 'Backspace', 'Backspace', true],
      ['7', 'Digit7'], ['8', 'Digit8'], ['9', 'Digit9'],
      ['y', 'KeyY', 'Y'], ['↓', 'ArrowDown', 'Down arrow', true], ['n', 'KeyN', 'N'],
      ['4', 'Digit4'], ['5', 'Digit5'], ['6', 'Digit6'],
      ['abc', null, 'Show system keyboard'], ['Enter', 'Enter', 'Enter', false, 'wide'],
      ['1', 'Digit1'], ['2', 'Digit2'], ['3', 'Digit3'],
      ['.', 'Period', 'Period', false, 'skip3'], ['0', 'Digit0', '0', false, 'wide'],
    ],
    intro: [['Escape', 'Escape', 'Escape', false, 'wide']],
  };

  // The US keyboard's characters: the key and whether Shift is held.
  const kShifted = '~!@#$%^&*()_+{}|:"<>?';
  const kPlain = '`1234567890-=[]\\;\',./';
  const kPunctuation = {
    '`': 'Backquote', '-': 'Minus', '=': 'Equal', '[': 'BracketLeft', ']': 'BracketRight',
    '\\': 'Backslash', ';': 'Semicolon', "'": 'Quote', ',': 'Comma', '.': 'Period', '/': 'Slash',
  };
  function keyOf(ch) {
    if (/^[a-z]$/.test(ch)) return { code: `Key${ch.toUpperCase()}`, shift: false };
    if (/^[A-Z]$/.test(ch)) return { code: `Key${ch}`, shift: true };
    if (/^[0-9]$/.test(ch)) return { code: `Digit${ch}`, shift: false };
    if (ch === ' ') return { code: 'Space', shift: false };
    let shift = false;
    let plain = ch;
    const at = kShifted.indexOf(ch);
    if (at >= 0) {
      shift = true;
      plain = kPlain[at];
    }
    if (/^[0-9]$/.test(plain)) return { code: `Digit${plain}`, shift };
    const code = kPunctuation[plain];
    return code ? { code, shift } : null;
  }

  class Keys {
    constructor({ container, send }) {
      this.container = container;
      this.send = send;
      this.program = null;
      this.held = new Map();  // pointerId -> { code, timer }
      // The system's keyboard comes up for a text field that has the focus:
      // what is typed into it goes on as key presses, and the field stays
      // empty.
      this.input = document.createElement('input');
      this.input.id = 'system-keys';
      this.input.setAttribute('aria-label', 'Type here');
      this.input.autocomplete = 'off';
      this.input.autocapitalize = 'off';
      this.input.spellcheck = false;
      this.input.addEventListener('beforeinput', (event) => this.typed(event));
      this.input.addEventListener('keydown', (event) => {
        // Keys a system keyboard sends as key events of their own.
        const named = { Enter: 'Enter', Backspace: 'Backspace', Escape: 'Escape' }[event.key];
        if (!named) return;
        event.preventDefault();
        this.tap(named, false);
      });
    }

    // The keys of `program`, or none.
    show(program) {
      if (program === this.program) return;
      this.letGoAll();
      this.program = program;
      this.container.replaceChildren();
      const layout = kLayouts[program];
      this.container.dataset.program = program || '';
      if (!layout) return;
      for (const [label, code, name, repeats, extra] of layout) {
        const key = document.createElement('button');
        key.type = 'button';
        key.textContent = label;
        key.setAttribute('aria-label', name || label);
        if (extra) key.classList.add(extra);
        if (code) {
          key.dataset.code = code;
          this.hold(key, code, repeats);
        } else {
          key.classList.add('system');
          key.addEventListener('click', () => this.input.focus());
        }
        this.container.appendChild(key);
      }
      this.container.appendChild(this.input);
    }

    hold(key, code, repeats) {
      key.addEventListener('pointerdown', (event) => {
        // The key takes no focus, so the screen keeps what it has.
        event.preventDefault();
        key.setPointerCapture(event.pointerId);
        key.classList.add('down');
        const state = { code, key, timer: 0 };
        this.held.set(event.pointerId, state);
        this.send(true, code, {});
        if (repeats) {
          state.timer = setTimeout(() => {
            state.timer = setInterval(() => this.send(true, code, { repeat: true }), kRepeatMs);
          }, kRepeatDelayMs);
        }
      });
      // Enter or Space on a key that has the focus: a click that no
      // pointer made. The focus stays on the key.
      key.addEventListener('click', (event) => {
        if (event.detail === 0) this.tap(code, false);
      });
      const up = (event) => this.letGo(event.pointerId);
      key.addEventListener('pointerup', up);
      key.addEventListener('pointercancel', up);
      key.addEventListener('lostpointercapture', up);
      key.addEventListener('contextmenu', (event) => event.preventDefault());
    }

    letGo(pointerId) {
      const state = this.held.get(pointerId);
      if (!state) return;
      this.held.delete(pointerId);
      clearTimeout(state.timer);
      clearInterval(state.timer);
      state.key.classList.remove('down');
      this.send(false, state.code, {});
    }

    letGoAll() {
      for (const id of [...this.held.keys()]) this.letGo(id);
    }

    tap(code, shift) {
      this.send(true, code, { shift });
      this.send(false, code, { shift });
    }

    typed(event) {
      event.preventDefault();
      if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
        this.tap('Enter', false);
      } else if (event.inputType === 'deleteContentBackward') {
        this.tap('Backspace', false);
      } else if (event.data) {
        for (const ch of event.data) {
          const k = keyOf(ch);
          if (k) this.tap(k.code, k.shift);
        }
      }
    }
  }

  return Keys;
})();

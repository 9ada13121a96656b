// The screen in words beside the canvas, for someone who hears the page
// rather than sees it: the screen's rows as lines of text (hidden from the
// eye, read by a screen reader), the cursor's row as the current line,
// what the program writes said once through a polite live region, and the
// canvas named for what it shows. The player (player.js) feeds it what the
// module reads of the screen; any page that loads this before player.js
// gets it on its screen.
'use strict';

const ScreenText = (() => {
  // Lines said that stay in the live region for a reader to go back to.
  const kKeptLines = 40;

  // What a program's graphics screen shows besides its words.
  const kPictures = {
    drunk: "drunk's gauge",
    intro: "intro's picture: a line of large letters runs along its foot while colours glow and cycle (Esc ends it)",
  };

  // Out of sight, not out of the accessibility tree.
  const kHidden = 'position:absolute;width:1px;height:1px;margin:-1px;padding:0;border:0;' +
    'overflow:hidden;clip-path:inset(50%);white-space:nowrap;';

  function element(tag, props = {}) {
    const e = document.createElement(tag);
    for (const [name, value] of Object.entries(props)) e.setAttribute(name, value);
    return e;
  }

  class Mirror {
    // canvas: the screen. The words go right after it.
    constructor({ canvas }) {
      this.canvas = canvas;
      this.program = null;
      this.rows = [];
      this.graphics = false;
      this.cursorRow = -1;
      this.ended = false;
      const id = canvas.id || 'screen';
      this.box = element('section', { id: `${id}-text`, 'aria-label': 'The screen as text', style: kHidden });
      this.current = element('p', { id: `${id}-current-line` });
      // A row a line; a blank row is an empty one, which a reader passes over.
      this.lines = element('div', { id: `${id}-lines` });
      this.said = element('div', { id: `${id}-said`, role: 'log', 'aria-live': 'polite', 'aria-label': 'What the program writes' });
      this.box.append(this.current, this.lines, this.said);
      canvas.insertAdjacentElement('afterend', this.box);
      const hint = element('p', { id: `${id}-hint`, style: kHidden });
      hint.textContent = 'Type on it; F6 leaves it.';
      this.box.append(hint);
      canvas.setAttribute('role', 'application');
      canvas.setAttribute('aria-roledescription', 'PC screen');
      canvas.setAttribute('aria-describedby', `${this.current.id} ${hint.id}`);
      this.label();
      // F6 is the page's, never the program's: with it the keyboard alone
      // leaves a screen that keeps Tab and Esc for the program.
      canvas.addEventListener('keydown', (event) => {
        if (event.code !== 'F6' || event.ctrlKey || event.altKey || event.metaKey) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        this.leave(event.shiftKey ? -1 : 1);
      }, { capture: true });
    }

    // A run of `program` begins.
    start(program) {
      this.program = program;
      this.ended = false;
      this.text([], false, -1);
    }

    // The screen's rows in words (blank rows empty), whether they lie over
    // a picture, and the cursor's row (-1 for none).
    text(rows, graphics, cursorRow) {
      this.rows = rows;
      this.graphics = graphics;
      this.cursorRow = cursorRow;
      const items = this.lines.children;
      while (items.length > rows.length) this.lines.lastChild.remove();
      while (items.length < rows.length) this.lines.append(element('div'));
      rows.forEach((row, i) => {
        if (items[i].textContent !== row) items[i].textContent = row;
      });
      const line = cursorRow >= 0 && cursorRow < rows.length ? rows[cursorRow] : '';
      this.current.textContent = line ? `Current line: ${line}` : '';
      this.label();
    }

    // Lines the program wrote, each said once.
    say(lines) {
      for (const line of lines) {
        const p = element('p');
        p.textContent = line;
        this.said.append(p);
      }
      while (this.said.children.length > kKeptLines) this.said.firstChild.remove();
    }

    // The run has ended; its last screen stays, and the end is said after
    // the last of what it wrote.
    end() {
      this.ended = true;
      this.label();
      this.say([`${this.program} has ended.`]);
    }

    words() {
      return this.rows.filter(Boolean).join(' ');
    }

    // The canvas's name: what it shows.
    label() {
      const p = this.program;
      let what;
      if (!p) {
        what = 'PC screen';
      } else if (this.graphics) {
        const picture = kPictures[p] || `${p}'s picture`;
        what = this.words() ? `${picture}: ${this.words()}` : picture;
      } else if (this.ended) {
        what = this.words() ? `${p}'s end screen: ${this.words()}` : `${p}'s screen, blank`;
      } else {
        what = `${p}'s text screen`;
      }
      if (this.canvas.getAttribute('aria-label') !== what) this.canvas.setAttribute('aria-label', what);
    }

    // Focus to the next (or previous) control of the page after the screen.
    leave(step) {
      const all = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]
        .filter((e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0);
      const at = all.indexOf(this.canvas);
      if (all.length < 2 || at < 0) return;
      all[(at + step + all.length) % all.length].focus();
    }
  }

  return Mirror;
})();

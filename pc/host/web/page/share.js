// Runs shared as links: "Share this run" gives a link that carries the
// keys the program got (the run, a pcrun script: see pcrun's man page)
// compressed in the URL's fragment, and the same run as a .pcrun file. A
// page opened with such a link replays the run at its own pace, with a
// control that skips to its end, and then gives the keyboard to the
// person. Nothing of a run leaves the page but by the link or the file.
'use strict';

const PageShare = (() => {
  const kPrefix = '#run=';
  // More than any run a person types, and the most a link may make the
  // page unpack (the module takes no more either).
  const kLongestRunBytes = 4 << 20;
  const kHeader = /^# (\S+) run, saved by /;

  function toBase64Url(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function fromBase64Url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('not base64url');
    const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
    return bytes;
  }

  async function readAll(stream, limit) {
    const reader = stream.getReader();
    const parts = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > limit) {
        reader.cancel();
        throw new Error('too long');
      }
      parts.push(value);
    }
    const all = new Uint8Array(length);
    let at = 0;
    for (const part of parts) {
      all.set(part, at);
      at += part.length;
    }
    return all;
  }

  async function pack(text) {
    const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return toBase64Url(await readAll(stream, Infinity));
  }

  // The run a fragment carries; throws with the one line to say when it
  // is cut short or damaged.
  async function unpack(fragment) {
    try {
      const bytes = fromBase64Url(fragment);
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
      return new TextDecoder('utf-8', { fatal: true }).decode(await readAll(stream, kLongestRunBytes));
    } catch (error) {
      throw new Error(error.message === 'too long'
        ? 'This link\'s run is longer than any run can be.'
        : 'This link\'s run is cut short or damaged: it cannot be read.');
    }
  }

  function element(tag, props = {}, children = []) {
    const e = document.createElement(tag);
    Object.assign(e, props);
    for (const child of children) e.append(child);
    return e;
  }

  // player: the page's PcPlayer. choose(name, {run}): runs a program.
  // programs: the names this build has. tell(text): the page's own line
  // for what goes wrong.
  function install({ player, choose, programs, tell }) {
    const machine = document.getElementById('machine') || document.getElementById('stage');

    const shareButton = element('button', {
      type: 'button', id: 'share-run', textContent: 'Share this run', hidden: true,
      title: 'A link that replays what was typed here, and the same run as a file',
    });

    const link = element('input', { id: 'share-link', type: 'text', readOnly: true });
    const copy = element('button', { type: 'button', id: 'share-copy', textContent: 'Copy the link' });
    const download = element('a', { id: 'share-download' });
    const size = element('p', { id: 'share-size', className: 'small' });
    const panel = element('section', { id: 'share', hidden: true, ariaLabel: 'Share this run' }, [
      element('label', { htmlFor: 'share-link', textContent: 'A link to this run: ' }), link, copy,
      element('p', {}, [download]), size,
    ]);
    const replayText = element('p', { id: 'replay-text' });
    const skip = element('button', { type: 'button', id: 'replay-skip', textContent: 'Skip to the end' });
    const replayBar = element('div', { id: 'replay', hidden: true, role: 'status' }, [replayText, skip]);
    // Beside the screen, above what the page says of the program.
    // (The header has no room for more on a phone.)
    const aside = document.querySelector('aside');
    if (aside) {
      aside.prepend(replayBar, shareButton, panel);
    } else {
      machine.after(replayBar, shareButton, panel);
    }

    let downloadUrl = null;
    let replayOver = false;

    shareButton.addEventListener('click', async () => {
      const program = player.status().program;
      const run = await player.currentRun();
      if (!run) return;
      const packed = await pack(run);
      link.value = `${location.origin}${location.pathname}${kPrefix}${packed}`;
      if (downloadUrl) URL.revokeObjectURL(downloadUrl);
      downloadUrl = URL.createObjectURL(new Blob([run], { type: 'text/plain' }));
      download.href = downloadUrl;
      download.download = `${program}.pcrun`;
      download.textContent = `Download the run as ${program}.pcrun`;
      const keys = run.split('\n').filter((line) => /^(key|press|release) /.test(line)).length;
      size.textContent = `${new Blob([run]).size} bytes as a file, ${link.value.length} characters ` +
        `as a link; ${keys} lines of keys. Replay the file with: pcrun --script ${program}.pcrun ${program}`;
      panel.hidden = false;
      link.focus({ preventScroll: true });
      link.select();
    });

    copy.addEventListener('click', async () => {
      link.select();
      try {
        await navigator.clipboard.writeText(link.value);
        copy.textContent = 'Copied';
      } catch (error) {
        copy.textContent = 'Press Ctrl+C to copy';
      }
      setTimeout(() => { copy.textContent = 'Copy the link'; }, 2000);
    });

    skip.addEventListener('click', () => {
      player.skipReplay();
      skip.disabled = true;
    });

    function onChange(s) {
      shareButton.hidden = !['running', 'waiting', 'ended'].includes(s.state) || s.replay === 'replaying';
      if (s.state === 'stopped' || s.state === 'failed' || s.state === 'loading') panel.hidden = true;
      if (s.replay === 'replaying' && s.state !== 'failed') {
        replayOver = false;
        replayBar.hidden = false;
        skip.hidden = false;
        skip.disabled = false;
        replayText.textContent = `Replaying a shared run of ${s.program}.` +
          (s.replayNote ? ` ${s.replayNote}` : '');
      } else if (s.replay === 'over' && !replayOver) {
        replayOver = true;
        skip.hidden = true;
        replayText.textContent = 'The run is over: the keyboard is yours.' +
          (s.replayNote ? ` ${s.replayNote}` : '');
        const canvas = document.getElementById('screen');
        if (canvas && !document.body.classList.contains('touch')) canvas.focus();
      } else if (!s.replay) {
        replayBar.hidden = true;
      }
    }

    // Replays the run of a link the page was opened with; false when the
    // page was opened with no run.
    function openFromLink() {
      if (!location.hash.startsWith(kPrefix)) return false;
      const fragment = location.hash.slice(kPrefix.length);
      unpack(fragment).then((run) => {
        const named = kHeader.exec(run);
        if (!named) throw new Error('This link\'s run cannot be replayed: it is no run of a program.');
        if (!programs.includes(named[1])) {
          throw new Error(`This link's run cannot be replayed: it is a run of '${named[1]}', ` +
            'which this page does not have.');
        }
        choose(named[1], { run });
      }).catch((error) => tell(error.message));
      return true;
    }

    return { onChange, openFromLink };
  }

  return { install, pack, unpack };
})();

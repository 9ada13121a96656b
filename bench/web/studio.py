#!/usr/bin/python3
"""Measures the intro studio in headless Chromium: how long a change takes
to be seen playing (from the input event of the change to the first frame
of the intro that shows it), how much of that is intro-pack's packing and
checking, the same for a new truecolour picture (mapped into its
registers by libimagequant), how long a recording of ten seconds takes to
make as WebP and as GIF, and what the studio's own files weigh.

bench/web/studio.py [PAGE_DIR]      (default: build-web/web)

CHANGES (default 15) is how many changes are timed, each in both restart
modes; the figures are their median and the slowest. PICTURES (default
10) is how many truecolour pictures are timed. The pictures are made by
ImageMagick's convert.
"""

import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'tests', 'web'))
import browser_test  # noqa: E402  (the page's server and the browser, as the tests start them)

CHANGES = int(os.environ.get('CHANGES', '15'))
PICTURES = int(os.environ.get('PICTURES', '10'))
FILES = ('studio.html', 'studio.js', 'studio.css', 'studio-tools.js', 'studio-tools.wasm',
         'studio-vendor.js')


def sizes(folder):
    raw = packed = 0
    for name in FILES:
        with open(os.path.join(folder, name), 'rb') as f:
            data = f.read()
        raw += len(data)
        packed += len(gzip.compress(data, 9))
    print(f'studio files ({", ".join(FILES)}): {raw / 1000:.1f} kB, gzip -9 {packed / 1000:.1f} kB')


def wait(driver, test, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        s = driver.execute_script('return window.studioState ? studioState() : null')
        if s and s['ready'] and test(s):
            return s
        time.sleep(0.005)
    raise RuntimeError(f'the studio stayed {s}')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'build-web/web'
    sizes(folder)
    server = browser_test.Server(folder)
    profile = tempfile.mkdtemp(prefix='studio-bench-')
    driver = browser_test.start_browser(profile)
    try:
        driver.get(server.url + 'studio-vendor-licences.txt')
        driver.execute_script('localStorage.clear()')
        driver.get(server.url + 'studio.html')
        wait(driver, lambda s: s['player'] and s['player']['runs'] >= 1)
        print('| restart | change to first frame: median | slowest | packing and checks: median |')
        print('|---|---|---|---|')
        for mode in ('top', 'loop'):
            driver.execute_script(f'document.querySelector(\'input[name="restart"][value="{mode}"]\').click()')
            seen, packing = [], []
            for i in range(CHANGES):
                runs = wait(driver, lambda s: True)['player']['runs']
                # One character typed into the scroll text, as a key press does it.
                driver.execute_script('''
                    const t = document.getElementById('scroll_text');
                    t.value = t.value.replace(/^(\\{[^}]*\\})*/, (m) => m + (arguments[0] % 2 ? 'A' : 'B'));
                    t.dispatchEvent(new Event('input', { bubbles: true }));''', i)
                s = wait(driver, lambda s, r=runs: s['player']['runs'] > r and s['lastChangeToFrameMs'] is not None)
                seen.append(s['lastChangeToFrameMs'])
                packing.append(s['packMs'])
                time.sleep(0.3)
            print(f'| {mode} | {statistics.median(seen):.0f} ms | {max(seen):.0f} ms | '
                  f'{statistics.median(packing):.0f} ms |')
        print('(each change waits 150 ms after the last input before it restarts, so typing does not restart every key)')
        # A recording of ten seconds, made by the player's module in virtual time.
        for kind in ('webp', 'gif'):
            took = []
            for _ in range(3):
                took.append(driver.execute_async_script('''
                    const done = arguments[1];
                    import('./studio-vendor.js').then(({ GifWriter }) => {
                      const m = pageHost.player.module;
                      m.gifWriter = GifWriter;
                      m.webpWriter = window.studioWebpWriter;
                      const t = performance.now();
                      const size = m._intro_record(700, arguments[0] === 'webp' ? 1 : 0);
                      done([performance.now() - t, size]);
                    });''', kind))
            print(f'recording 700 frames (10 s) as {kind.upper()}: median '
                  f'{statistics.median(t for t, _ in took):.0f} ms, {took[0][1] / 1000:.0f} kB')
        truecolour(driver, profile)
    finally:
        driver.quit()
        server.close()


def truecolour(driver, folder):
    """A new truecolour picture chosen, to the first frame that shows it:
    two photos of 320x200 in turn, mapped into registers 0 to 127."""
    photos = []
    for i, hue in enumerate(('100', '150')):
        path = os.path.join(folder, f'photo{i}.png')
        subprocess.run(['convert', 'rose:', '-resize', '320x200!', '-modulate', f'100,100,{hue}',
                        'PNG24:' + path], check=True, timeout=60)
        photos.append(path)
    driver.execute_script('document.querySelector(\'input[name="restart"][value="top"]\').click()')
    field = driver.find_element('name', 'picture_colours')
    field.send_keys('[0, 127]')
    wait(driver, lambda s: not s['fault'])
    seen, packing = [], []
    for i in range(PICTURES + 1):
        runs = wait(driver, lambda s: True)['player']['runs']
        driver.find_element('id', 'picture-file').send_keys(photos[i % 2])
        s = wait(driver, lambda s, r=runs: not s['fault'] and s['player']['runs'] > r and
                 s['lastChangeToFrameMs'] is not None)
        if i:  # the first also brings libimagequant's code in
            seen.append(s['lastChangeToFrameMs'])
            packing.append(s['packMs'])
        time.sleep(0.3)
    print(f'a new truecolour picture to its first frame ({PICTURES} pictures, restart from the top): '
          f'min {min(seen):.0f} ms, median {statistics.median(seen):.0f} ms, max {max(seen):.0f} ms; '
          f'packing and checks median {statistics.median(packing):.0f} ms')


if __name__ == '__main__':
    main()

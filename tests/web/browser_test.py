#!/usr/bin/python3
"""The page in headless Chromium, as a user meets it.

browser_test.py --page DIR --pcrun PCRUN --work DIR

Serves the page's folder DIR on 127.0.0.1 (Python's http.server, started
here), drives Debian's Chromium through chromedriver with Selenium, types
real key events into the screen and compares what the canvas shows, pixel
for pixel, with the native PCRUN's screenshots of the same moments of the
same scripts. WORK keeps the screenshots and, for a failure, the canvas as
a PNG beside them.
"""

import argparse
import base64
import functools
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

from selenium import webdriver
from selenium.common.exceptions import JavascriptException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ARGS = None
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
E2E = os.path.join(ROOT, 'tests', 'e2e')

# The cursor blinks every 8 frames and blinking characters every 16, so
# these four frames show every look a text screen can have.
BLINK_FRAMES = (0, 8, 16, 24)
WAIT_SECONDS = 20


# --- PNG, as the native pcrun writes it (8-bit RGB or RGBA, not interlaced) ---

def read_png(path):
    """Returns (width, height, rgb bytes)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(f'{path} is not a PNG')
    pos, idat, width = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f'{path}: only 8-bit RGB(A) without interlace is read here')
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    rgb = b''.join(rows)
    if channels == 4:
        rgb = bytes(b for i, b in enumerate(rgb) if i % 4 != 3)
    return width, height, rgb


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF))
    stride = width * 3
    raw = b''.join(b'\0' + rgb[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' +
                chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


# --- scripts: the native references, and the same keys in the browser ---

def script_steps(case):
    """The key and capture lines of an end-to-end case's script, as
    ('keys', [names]) / ('type', text) / ('capture', name) steps."""
    steps = []
    with open(os.path.join(E2E, case, 'script.pcrun'), encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            command, _, rest = line.partition(' ')
            if command == 'key':
                steps.append(('keys', rest.split()))
            elif command == 'type':
                steps.append(('type', rest))
            elif command in ('text', 'attrs', 'cursor', 'shot', 'vram', 'dac', 'crtc'):
                steps.append(('capture', os.path.splitext(os.path.basename(rest))[0]))
            elif command == 'idle':
                continue
            else:
                raise ValueError(f'{case}: {command} has no counterpart in a browser')
    return steps


def native_references(case, steps, work):
    """Runs the native pcrun through the steps, with a screenshot at every
    blink phase of every capture; returns {capture: [(w, h, rgb)...]} and
    the number of beeps."""
    folder = os.path.join(work, case)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    lines = []
    for kind, value in steps:
        if kind == 'keys':
            lines.append('key ' + ' '.join(value))
        elif kind == 'type':
            lines.append('type ' + value)
        else:
            for i, frames in enumerate(BLINK_FRAMES):
                if i:
                    lines.append(f'frames {frames - BLINK_FRAMES[i - 1]}')
                lines.append(f'shot {value}-{frames}.png')
    script = os.path.join(folder, 'references.pcrun')
    with open(script, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')
    with open(os.path.join(E2E, case, 'program'), encoding='utf-8') as f:
        program = f.read().strip()
    run = subprocess.run([ARGS.pcrun, '--script', script, program], cwd=folder,
                         capture_output=True, text=True, timeout=120)
    if run.returncode not in (0, 3):
        raise RuntimeError(f'pcrun failed for {case}: {run.stderr}')
    beeps = int(run.stdout.split()[-3])  # "exit CODE beeps N frames N"
    return {value: [read_png(os.path.join(folder, f'{value}-{frames}.png'))
                    for frames in BLINK_FRAMES]
            for kind, value in steps if kind == 'capture'}, beeps


SELENIUM_KEYS = {
    'Space': Keys.SPACE, 'Enter': Keys.RETURN, 'Esc': Keys.ESCAPE, 'Tab': Keys.TAB,
    'Backspace': Keys.BACKSPACE, 'Up': Keys.ARROW_UP, 'Down': Keys.ARROW_DOWN,
    'Left': Keys.ARROW_LEFT, 'Right': Keys.ARROW_RIGHT, 'Home': Keys.HOME, 'End': Keys.END,
    'Ins': Keys.INSERT, 'Del': Keys.DELETE, 'PgUp': Keys.PAGE_UP, 'PgDn': Keys.PAGE_DOWN,
    **{f'F{n}': getattr(Keys, f'F{n}') for n in range(1, 13)},
}
MODIFIERS = {'Ctrl': Keys.CONTROL, 'Shift': Keys.SHIFT, 'Alt': Keys.ALT}


# --- the page ---

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server:
    """The page's folder on 127.0.0.1, on a port of its own."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.url = f'http://127.0.0.1:{self.httpd.server_address[1]}/'
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get('CHROMIUM') or shutil.which('chromium') or '/usr/bin/chromium'
    for flag in ('--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--disable-dev-shm-usage', '--window-size=1280,900',
                 f'--user-data-dir={profile}'):
        options.add_argument(flag)
    # Chromium will not start as root inside its sandbox; our users are not root.
    if hasattr(os, 'geteuid') and os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    driver_path = os.environ.get('CHROMEDRIVER') or shutil.which('chromedriver') or '/usr/bin/chromedriver'
    return webdriver.Chrome(service=Service(driver_path), options=options)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = ARGS.work
        os.makedirs(cls.work, exist_ok=True)
        cls.server = Server(ARGS.page)
        cls.profile = tempfile.mkdtemp(prefix='browser-test-profile-')
        cls.browser = start_browser(cls.profile)
        cls.browser.set_script_timeout(WAIT_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.close()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def open(self, program, server=None):
        # A new page each time, even where only the hash would differ.
        self.browser.get('about:blank')
        self.browser.get((server or self.server).url + '#' + program)

    def state(self, program=None):
        return self.browser.execute_script('return pageState(arguments[0])', program)

    def wait_for(self, states, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            s = self.state()
            if s and s['state'] in states:
                return s
            time.sleep(0.01)
        self.fail(f'{what}: the page stayed {self.state()}')

    def canvas(self, with_frame=False):
        """The canvas as (width, height, rgb); with the display frame it
        shows, read in the same turn of the page, when asked."""
        width, height, data, frame = self.browser.execute_script('''
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const rgb = new Uint8Array(c.width * c.height * 3);
            for (let i = 0, j = 0; i < d.length; i += 4, j += 3) {
              rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2];
            }
            let s = '';
            for (let i = 0; i < rgb.length; i += 0x8000) {
              s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
            }
            return [c.width, c.height, btoa(s), pageState().frame];''')
        picture = width, height, base64.b64decode(data)
        return (picture, frame) if with_frame else picture

    def focus_screen(self):
        self.browser.find_element(By.ID, 'screen').click()

    def press(self, names):
        actions = ActionChains(self.browser)
        for name in names:
            *mods, key = name.split('+') if len(name) > 1 else [name]
            key = SELENIUM_KEYS.get(key, key.lower() if len(key) == 1 else key)
            for m in mods:
                actions.key_down(MODIFIERS[m])
            actions.send_keys(key)
            for m in reversed(mods):
                actions.key_up(MODIFIERS[m])
        actions.perform()

    def type(self, text):
        ActionChains(self.browser).send_keys(text).perform()

    def expect_screen(self, case, capture, references):
        """The canvas shows what the native pcrun showed at that moment, in
        one of the blink phases."""
        seen = self.canvas()
        if seen in references:
            return
        path = os.path.join(self.work, case, f'{capture}-browser.png')
        write_png(path, *seen)
        w, h, rgb = references[0]
        differing = sum(1 for i in range(0, min(len(rgb), len(seen[2])), 3)
                        if rgb[i:i + 3] != seen[2][i:i + 3])
        self.fail(f'{case}, {capture}: the canvas ({seen[0]}x{seen[1]}, kept as {path}) is '
                  f'not what pcrun shows ({w}x{h}; {differing} pixels differ from its first phase)')

    def replay(self, case):
        """Types the case's script into the page and checks the screen at
        every capture; returns the page's state at the end."""
        steps = script_steps(case)
        references, beeps = native_references(case, steps, self.work)
        self.open(case.split('_')[0])
        self.wait_for({'waiting'}, f'{case}: the first prompt')
        self.focus_screen()
        for kind, value in steps:
            if kind == 'keys':
                self.press(value)
            elif kind == 'type':
                self.type(value)
            else:
                self.wait_for({'waiting', 'ended'}, f'{case}: {value}')
                self.expect_screen(case, value, references[value])
        end = self.state()
        self.assertEqual(end['beeps'], beeps, f'{case}: beeps')
        return end


class DrunkInTheBrowser(PageTest):
    def test_the_walk_through_looks_as_in_pcrun_at_title_menu_and_gauge(self):
        end = self.replay('drunk_walkthrough')
        self.assertEqual(end['state'], 'ended')
        self.assertEqual(end['notice'], 'drunk has ended.')

    def test_answers_edited_and_typed_in_every_form_look_as_in_pcrun(self):
        # The editing keys (Ins, Home, End, Del, Backspace, Tab, Esc, the
        # arrows, Ctrl+Left, Ctrl+End), keys that beep or are ignored
        # (Alt+A, F1, PgUp, Shift+Tab), capitals and punctuation.
        for case in ('drunk_qa_line_editing', 'drunk_qa_number_answers'):
            with self.subTest(case):
                self.replay(case)

    def test_esc_on_the_menu_ends_it_on_its_final_screen_and_it_runs_again(self):
        end = self.replay('drunk_esc_after_two')
        self.assertEqual(end['state'], 'ended')
        self.assertEqual(end['notice'], 'drunk has ended.')
        # The button runs it again from its title screen.
        again = self.browser.find_element(By.ID, 'run-again')
        self.assertTrue(again.is_displayed())
        again.click()
        self.wait_for({'waiting'}, 'the title after running again')
        references, _ = native_references('drunk_walkthrough',
                                          script_steps('drunk_walkthrough'), self.work)
        self.expect_screen('drunk_walkthrough', 'title', references['title'])
        self.assertFalse(again.is_displayed())

    def test_keys_the_browser_would_take_stay_with_the_program(self):
        self.open('drunk')
        self.wait_for({'waiting'}, 'the title')
        self.focus_screen()
        self.browser.execute_script('''
            window.keptKeys = [];
            document.addEventListener('keydown', (e) => {
              if (e.defaultPrevented) window.keptKeys.push(e.code);
            });''')
        # On the menu none of these does anything but Esc, which ends it.
        self.press(['Space'])
        self.wait_for({'waiting'}, 'the menu')
        self.press(['Tab', 'Backspace', 'F5', 'Up', 'Ctrl+c', 'F1'])
        self.wait_for({'waiting'}, 'the menu after the keys')
        # Tab did not move the focus off the screen, nor F5 reload the page.
        self.assertEqual(self.browser.switch_to.active_element.get_attribute('id'), 'screen')
        self.press(['Esc'])
        self.wait_for({'ended'}, 'Esc on the menu')
        self.assertEqual(self.browser.execute_script('return window.keptKeys'),
                         ['Space', 'Tab', 'Backspace', 'F5', 'ArrowUp', 'ControlLeft', 'KeyC',
                          'F1', 'Escape'])
        # Once it has ended, the keys are the browser's again.
        self.press(['Tab'])
        self.assertEqual(self.browser.execute_script('return window.keptKeys.length'), 9)

    def test_the_screen_is_4_to_3_and_whole_lines_tall_where_that_fits(self):
        self.open('drunk')
        self.wait_for({'waiting'}, 'the title')
        for width, height, whole in ((1280, 900, False), (1900, 1200, True), (700, 700, False)):
            self.browser.set_window_size(width, height)
            time.sleep(0.2)
            w, h = self.browser.execute_script('''
                const r = document.getElementById('screen').getBoundingClientRect();
                return [r.width * devicePixelRatio, r.height * devicePixelRatio];''')
            self.assertAlmostEqual(w / h, 4 / 3, delta=0.01, msg=f'{width}x{height}')
            self.assertEqual(round(h) % 400 == 0, whole, f'{width}x{height}: {w}x{h}')
            self.assertEqual(self.browser.execute_script(
                'return getComputedStyle(document.getElementById("screen")).imageRendering'),
                'pixelated')
        self.browser.set_window_size(1280, 900)

    def test_full_screen_keeps_esc_for_the_program_where_keyboard_lock_exists(self):
        self.open('drunk')
        self.wait_for({'waiting'}, 'the title')
        self.browser.find_element(By.ID, 'full-screen').click()
        deadline = time.monotonic() + WAIT_SECONDS
        while not self.browser.execute_script('return !!document.fullscreenElement'):
            self.assertLess(time.monotonic(), deadline, 'no full screen')
            time.sleep(0.01)
        taken = self.browser.execute_script(
            'return document.getElementById("stage").dataset.escapeTaken')
        has_lock = self.browser.execute_script('return !!(navigator.keyboard && navigator.keyboard.lock)')
        self.assertEqual(taken, 'true' if has_lock else 'false')
        hint = self.browser.find_element(By.ID, 'full-screen-hint').text
        self.assertEqual(hint, 'Hold Esc to leave full screen' if has_lock
                         else 'Esc leaves full screen; the program does not get it here')
        if has_lock:
            self.press(['Space'])
            self.wait_for({'waiting'}, 'the menu in full screen')
            self.press(['Esc'])
            self.wait_for({'ended'}, 'Esc on the menu in full screen')
        self.browser.execute_script('document.exitFullscreen()')


class BrokenPages(PageTest):
    def broken_copy(self, change):
        folder = tempfile.mkdtemp(prefix='broken-page-')
        shutil.copytree(ARGS.page, folder, dirs_exist_ok=True)
        change(folder)
        return folder

    def test_a_module_that_cannot_load_says_so_on_the_screen(self):
        def missing(folder):
            os.remove(os.path.join(folder, 'drunk.wasm'))

        def damaged(folder):
            with open(os.path.join(folder, 'drunk.wasm'), 'wb') as f:
                f.write(b'\0asm\1\0\0\0 not a module')

        def no_script(folder):
            os.remove(os.path.join(folder, 'drunk.js'))

        cases = ((missing, 'drunk.wasm could not be loaded (HTTP 404).'),
                 (damaged, 'drunk.wasm could not be loaded (WebAssembly.instantiate(): '),
                 (no_script, 'drunk.js could not be loaded.'))
        for change, message in cases:
            with self.subTest(change.__name__):
                folder = self.broken_copy(change)
                server = Server(folder)
                try:
                    self.open('drunk', server)
                    s = self.wait_for({'failed'}, change.__name__)
                    self.assertTrue(s['notice'].startswith(message), s['notice'])
                    self.assertTrue(self.browser.find_element(By.ID, 'notice').is_displayed())
                finally:
                    server.close()
                    shutil.rmtree(folder, ignore_errors=True)


class IntroInTheBrowser(PageTest):
    def pcrun(self, name, lines):
        """The native pcrun's intro through `lines`; returns the folder."""
        folder = os.path.join(self.work, 'intro', name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with open(os.path.join(folder, 'script.pcrun'), 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')
        run = subprocess.run([ARGS.pcrun, '--script', 'script.pcrun', 'intro'], cwd=folder,
                             capture_output=True, text=True, timeout=120)
        # 3: the script ran out while the intro still played, as meant.
        self.assertIn(run.returncode, (0, 3), run.stderr)
        return folder

    def test_its_picture_after_the_fade_in_ignores_other_keys_and_esc_ends_it(self):
        if not os.path.exists(os.path.join(ARGS.page, 'intro.wasm')):
            self.skipTest('intro is not in this build')
        self.open('intro')
        self.wait_for({'running'}, 'the intro')
        self.focus_screen()
        # Well after the picture has faded in, keys that are not Esc,
        # keypad minus or keypad plus change nothing.
        time.sleep(2.5)
        self.press(['Space', 'Enter', 'a', 'Up', 'F1', 'Tab', 'Backspace', '-', '+'])
        time.sleep(0.5)
        seen, frame = self.canvas(with_frame=True)
        self.assertEqual(self.state()['state'], 'running')
        self.assertGreater(frame, 140)
        # The page shows the picture of a frame's display period, drawing
        # done right after its retrace included: what pcrun's shot shows as
        # the next frame begins. The frames before it are there to tell a
        # tab that fell behind the clock from one that drew something else.
        back = 35
        lines = [f'frames {frame + 1 - back}']
        for i in range(back + 1):
            lines += [f'shot f{i}.png', 'frames 1']
        folder = self.pcrun('picture', lines)
        references = [read_png(os.path.join(folder, f'f{i}.png')) for i in range(back + 1)]
        if seen not in references:
            path = os.path.join(folder, 'browser.png')
            write_png(path, *seen)
            self.fail(f'the canvas at frame {frame} (kept as {path}) is none of pcrun\'s '
                      f'frames {frame + 1 - back} to {frame + 1}')
        self.assertEqual(back - references.index(seen), 0, 'frames behind the clock')

        self.press(['Esc'])
        end = self.wait_for({'ended'}, 'Esc')
        self.assertEqual(end['notice'], 'intro has ended.')
        # The end screen, whenever Esc came: in pcrun, with Esc at four
        # frames a blink phase apart, so the cursor is seen in each of them.
        ends = []
        for phase in BLINK_FRAMES:
            folder = self.pcrun(f'end{phase}', [f'frames {300 + phase}', 'key Esc', 'shot end.png'])
            ends.append(read_png(os.path.join(folder, 'end.png')))
        self.expect_screen('intro', 'end', ends)

    def test_choosing_the_other_program_stops_the_one_shown_and_choosing_it_again_starts_it(self):
        if not os.path.exists(os.path.join(ARGS.page, 'intro.wasm')):
            self.skipTest('intro is not in this build')
        self.open('drunk')
        self.wait_for({'waiting'}, 'drunk')
        self.browser.find_element(By.CSS_SELECTOR, '[data-program="intro"]').click()
        self.wait_for({'running'}, 'the intro')
        self.assertEqual(self.state('drunk')['state'], 'stopped')
        self.assertTrue(self.browser.current_url.endswith('#intro'))
        self.browser.find_element(By.CSS_SELECTOR, '[data-program="drunk"]').click()
        self.wait_for({'waiting'}, 'drunk again')
        self.assertEqual(self.state('intro')['state'], 'stopped')
        references, _ = native_references('drunk_walkthrough',
                                          script_steps('drunk_walkthrough'), self.work)
        self.expect_screen('drunk_walkthrough', 'title', references['title'])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--page', required=True)
    parser.add_argument('--pcrun', required=True)
    parser.add_argument('--work', required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.page, ARGS.pcrun, ARGS.work = (os.path.abspath(p) for p in (ARGS.page, ARGS.pcrun, ARGS.work))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""The page in headless Chromium, as a user meets it.

browser_test.py --page DIR --pcrun PCRUN --work DIR --native-build DIR

Serves the page's folder DIR on 127.0.0.1 (Python's http.server, started
here), drives Debian's Chromium through chromedriver with Selenium, types
real key events into the screen and compares what the canvas shows, pixel
for pixel, with the native PCRUN's screenshots of the same moments of the
same scripts. WORK keeps the screenshots and, for a failure, the canvas as
a PNG beside them. The native build's install (--native-build) is served
too, the page as the install lays it out.
"""

import argparse
import base64
import functools
import http.server
import os
import re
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
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
E2E = os.path.join(ROOT, 'tests', 'e2e')

# The cursor blinks every 8 frames and blinking characters every 16, so
# these four frames show every look a text screen can have.
BLINK_FRAMES = (0, 8, 16, 24)
WAIT_SECONDS = 20


# --- PNG, as the native pcrun writes it (8-bit RGB or RGBA, not interlaced) ---

# A script's function that gives the picture on a player's canvas as
# [width, height, base64 of its RGB bytes] at the size of the VGA's
# picture: the canvas may hold a pixel for each block of pixels the VGA
# repeats, and the screen shows it that large with no smoothing.
SCREEN_PICTURE = '''
    function screenPicture(player) {
      const c = player.canvas;
      const {width, height} = player.status();
      const shown = new OffscreenCanvas(width, height).getContext('2d');
      shown.imageSmoothingEnabled = false;
      shown.drawImage(c, 0, 0, width, height);
      const d = shown.getImageData(0, 0, width, height).data;
      const rgb = new Uint8Array(width * height * 3);
      for (let i = 0, j = 0; i < d.length; i += 4, j += 3) {
        rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2];
      }
      let s = '';
      for (let i = 0; i < rgb.length; i += 0x8000) {
        s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
      }
      return [width, height, btoa(s)];
    }
'''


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


def native_references(case, steps, work, program=None):
    """Runs the native pcrun through the steps, with a screenshot at every
    blink phase of every capture; returns {capture: [(w, h, rgb)...]} and
    the number of beeps. The program is the case's unless named."""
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
    if program is None:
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

    def state(self):
        return self.browser.execute_script('return window.pageState && pageState()')

    def need_intro(self):
        with open(os.path.join(ARGS.page, 'programs.js'), encoding='utf-8') as f:
            if '"intro"' not in f.read():
                self.skipTest('intro is not in this build')

    def notice(self):
        """How the end or a failure is said: its kind, whether it is shown,
        and whether its box lies over any of the picture's."""
        return self.browser.execute_script('''
            const n = document.getElementById('notice');
            const s = document.getElementById('screen').getBoundingClientRect();
            const r = n.getBoundingClientRect();
            return {kind: n.className, shown: !n.hidden,
                    over: r.left < s.right && s.left < r.right && r.top < s.bottom &&
                          s.top < r.bottom};''')

    def wait_for(self, states, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            s = self.state()
            if s and s['state'] in states:
                return s
            time.sleep(0.01)
        self.fail(f'{what}: the page stayed {self.state()}')

    def canvas(self, with_frame=False):
        """The screen as (width, height, rgb) at the size of the VGA's
        picture; with the display frame it shows, read in the same turn of
        the page, when asked."""
        width, height, data, frame = self.browser.execute_script(
            SCREEN_PICTURE + 'return [...screenPicture(pagePlayer), pageState().frame];')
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
        # drunk clears its screen as it ends: the page says so larger, under
        # the picture as always.
        self.assertTrue(end['blank'])
        self.assertEqual(self.notice(), {'kind': 'cover', 'shown': True, 'over': False})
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
        # The 1100x700 window comes after a larger one: the picture must
        # give the room back, not hold the stage at its old size.
        for width, height, whole in ((1280, 900, False), (1900, 1200, True), (1100, 700, False),
                                     (1200, 760, False), (700, 700, False)):
            self.browser.set_window_size(width, height)
            time.sleep(0.2)
            w, h, bottom, room, page = self.browser.execute_script('''
                const r = document.getElementById('screen').getBoundingClientRect();
                return [r.width * devicePixelRatio, r.height * devicePixelRatio, r.bottom,
                        innerHeight, document.documentElement.scrollHeight];''')
            self.assertAlmostEqual(w / h, 4 / 3, delta=0.01, msg=f'{width}x{height}')
            self.assertEqual(round(h) % 400 == 0, whole, f'{width}x{height}: {w}x{h}')
            if width > 900:
                # Beside the side column the whole picture is in sight, and
                # the page does not scroll.
                self.assertLessEqual(bottom, room, f'{width}x{height}')
                self.assertLessEqual(page, room, f'{width}x{height}')
            self.assertEqual(self.browser.execute_script(
                'return getComputedStyle(document.getElementById("screen")).imageRendering'),
                'pixelated')
        # No frame of the picture's own, out of line with the stage: the
        # keyboard's focus is drawn on the stage's edge.
        self.assertEqual(self.browser.execute_script('''
            const c = document.getElementById('screen');
            c.focus();
            return [c.matches(':focus-visible'), getComputedStyle(c).outlineStyle,
                    getComputedStyle(c.parentElement).outlineStyle];'''), [True, 'none', 'solid'])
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
        # It lies over the picture, so it is gone within two seconds.
        time.sleep(2.1)
        self.assertFalse(self.browser.find_element(By.ID, 'full-screen-hint').is_displayed())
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
            os.remove(os.path.join(folder, 'pc.wasm'))

        def damaged(folder):
            with open(os.path.join(folder, 'pc.wasm'), 'wb') as f:
                f.write(b'\0asm\1\0\0\0 not a module')

        def no_script(folder):
            os.remove(os.path.join(folder, 'pc.js'))

        def browser_too_old(folder):
            # A browser that validates no SIMD or bulk-memory module.
            path = os.path.join(folder, 'player.js')
            with open(path) as f:
                script = f.read()
            with open(path, 'w') as f:
                f.write('WebAssembly.validate = () => false;\n' + script)

        cases = ((missing, 'pc.wasm could not be loaded (HTTP 404).'),
                 (damaged, 'pc.wasm could not be loaded (WebAssembly.compile(): '),
                 (no_script, 'pc.js could not be loaded.'),
                 (browser_too_old, 'This browser cannot run the page: it lacks WebAssembly SIMD'))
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


    def test_a_first_visit_with_a_file_missing_names_it(self):
        # A folder half copied, on a first visit: nothing kept to fall back on.
        cases = (('index.html#drunk', 'player.js', 'files-missing', 'player.js could not be loaded'),
                 ('index.html#drunk', 'page.js', 'files-missing', 'page.js could not be loaded'),
                 ('studio.html', 'studio-vendor.js', 'files-missing',
                  'studio-vendor.js, studio.js could not be loaded'),
                 ('studio.html', 'page.js', 'files-missing', 'page.js could not be loaded'),
                 ('studio.html', 'studio-tools.wasm', 'status',
                  'studio-tools.wasm could not be loaded or started'))
        for page, name, line, words in cases:
            with self.subTest(page=page, missing=name):
                folder = self.broken_copy(lambda f: os.remove(os.path.join(f, name)))
                server = Server(folder)
                try:
                    self.browser.get(server.url + page)
                    deadline = time.monotonic() + WAIT_SECONDS
                    said = ''
                    while not said.startswith(words) and time.monotonic() < deadline:
                        time.sleep(0.05)
                        element = self.browser.find_element(By.ID, line)
                        said = element.text if element.is_displayed() else ''
                    self.assertTrue(said.startswith(words), f'{line}: {said!r}')
                    self.assertIn('It should lie beside this page', said)
                finally:
                    server.close()
                    shutil.rmtree(folder, ignore_errors=True)

    def test_a_module_of_another_build_is_said_with_a_reload_and_not_run(self):
        folder = self.broken_copy(lambda f: None)
        wasm = os.path.join(folder, 'pc.wasm')
        with open(wasm, 'rb') as f:
            own = f.read()
        # The same module with another build's stamp: it would start.
        with open(wasm, 'wb') as f:
            f.write(own[:-16] + b'0123456789abcdef')
        server = Server(folder)
        try:
            self.open('drunk', server)
            s = self.wait_for({'failed'}, 'another build\'s module')
            self.assertEqual(s['notice'], "The page's files do not match: pc.wasm is not the module "
                             'of this pc.js. Reload the page to fetch them again.')
            self.assertEqual(s['frames'], 0)
            reload = self.browser.find_element(By.ID, 'reload')
            self.assertTrue(reload.is_displayed())
            # Once the folder holds the matching files, the button mends it.
            with open(wasm, 'wb') as f:
                f.write(own)
            reload.click()
            self.wait_for({'waiting'}, 'drunk after the reload')
            self.assertFalse(self.browser.find_element(By.ID, 'reload').is_displayed())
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
        self.need_intro()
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
        # Its end screen stays in sight, the word of the end at its foot.
        self.assertFalse(end['blank'])
        self.assertEqual(self.notice(), {'kind': 'end', 'shown': True, 'over': False})
        # The end screen, whenever Esc came: in pcrun, with Esc at four
        # frames a blink phase apart, so the cursor is seen in each of them.
        ends = []
        for phase in BLINK_FRAMES:
            folder = self.pcrun(f'end{phase}', [f'frames {300 + phase}', 'key Esc', 'shot end.png'])
            ends.append(read_png(os.path.join(folder, 'end.png')))
        self.expect_screen('intro', 'end', ends)

    def test_choosing_the_other_program_stops_the_one_shown_and_choosing_it_again_starts_it(self):
        self.need_intro()
        self.open('drunk')
        self.wait_for({'waiting'}, 'drunk')
        self.browser.find_element(By.CSS_SELECTOR, '[data-program="intro"]').click()
        s = self.wait_for({'running'}, 'the intro')
        self.assertEqual(s['program'], 'intro')
        self.assertTrue(self.browser.current_url.endswith('#intro'))
        self.browser.find_element(By.CSS_SELECTOR, '[data-program="drunk"]').click()
        s = self.wait_for({'waiting'}, 'drunk again')
        self.assertEqual(s['program'], 'drunk')
        references, _ = native_references('drunk_walkthrough',
                                          script_steps('drunk_walkthrough'), self.work)
        self.expect_screen('drunk_walkthrough', 'title', references['title'])

    def test_an_image_the_intro_refuses_is_said_and_the_built_in_one_plays_after(self):
        self.need_intro()
        self.open('intro')
        self.wait_for({'running'}, 'the intro')
        self.browser.execute_script("pagePlayer.start('intro', {image: new Uint8Array(100)})")
        s = self.wait_for({'failed'}, 'a short image')
        self.assertIn('100 bytes', s['why'])
        self.assertEqual(self.notice()['kind'], 'error')
        self.browser.execute_script("pagePlayer.start('intro')")
        self.wait_for({'running'}, 'the built-in intro')

    def test_the_last_program_chosen_runs_whatever_the_pace_of_the_clicks(self):
        self.need_intro()
        references, _ = native_references('drunk_walkthrough',
                                          script_steps('drunk_walkthrough'), self.work)
        # Ten clicks, alternating, in one task of the page, a few frames
        # apart, and far enough apart that each program has started.
        for pause_ms in (0, 30, 400):
            for last in ('drunk', 'intro'):
                with self.subTest(pause_ms=pause_ms, last=last):
                    other = 'intro' if last == 'drunk' else 'drunk'
                    self.open(other)
                    self.wait_for({'running', 'waiting'}, other)
                    self.browser.execute_async_script('''
                        const [order, pause, done] = arguments;
                        const click = (name) =>
                          document.querySelector(`[data-program="${name}"]`).click();
                        if (!pause) {
                          for (const name of order) click(name);
                          done();
                          return;
                        }
                        let i = 0;
                        const next = () => {
                          click(order[i++]);
                          if (i < order.length) setTimeout(next, pause); else done();
                        };
                        next();''', [other, last] * 5, pause_ms)
                    s = self.wait_for({'running', 'waiting'}, f'{last} after the clicks')
                    self.assertEqual(s['program'], last)
                    # It goes on running: no stop left over ends it.
                    time.sleep(0.5)
                    s = self.state()
                    self.assertEqual((s['program'], s['state'] in ('running', 'waiting')),
                                     (last, True), s)
                    self.assertEqual(s['notice'], '')
                    if last == 'drunk':
                        self.wait_for({'waiting'}, 'drunk\'s title')
                        self.expect_screen('drunk_walkthrough', 'title', references['title'])


# --- a phone: its viewport, touch instead of a mouse, no keyboard ---

PHONES = ((320, 568), (390, 844), (768, 1024))


def run_link(url, text):
    """A share link carrying TEXT as the page packs a run."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(text.encode('utf-8')) + packer.flush()
    return url + '#run=' + base64.urlsafe_b64encode(packed).decode('ascii').rstrip('=')


class SharedRuns(PageTest):
    def pcrun_shot(self, name, run):
        """What pcrun shows at the end of RUN, as (width, height, rgb)."""
        folder = os.path.join(self.work, 'shared_runs')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f'{name}.pcrun'), 'w', encoding='utf-8') as f:
            f.write(run + f'shot {name}.png\n')
        done = subprocess.run([ARGS.pcrun, '--script', f'{name}.pcrun', 'drunk'], cwd=folder,
                              capture_output=True, text=True, timeout=120)
        self.assertIn(done.returncode, (0, 3), done.stderr)
        return read_png(os.path.join(folder, f'{name}.png'))

    def replayed(self, browser, skip):
        """Waits for the replay of the link BROWSER opened to end and the
        program to wait for the person; returns the canvas then."""
        if skip:
            WebDriverWait(browser, WAIT_SECONDS).until(
                lambda b: b.find_element(By.ID, 'replay-skip').is_displayed())
            browser.find_element(By.ID, 'replay-skip').click()
        WebDriverWait(browser, WAIT_SECONDS * 3).until(lambda b: b.execute_script(
            'const s = pageState(); return s && s.replay === "over" && s.state === "waiting";'))
        width, height, data = browser.execute_script(
            SCREEN_PICTURE + 'return screenPicture(pagePlayer);')
        return width, height, base64.b64decode(data)

    def test_a_shared_link_replays_in_a_fresh_profile_to_what_pcrun_gives_for_its_file(self):
        self.open('drunk')
        self.wait_for({'waiting'}, 'the title')
        self.focus_screen()
        for keys in (['Space'], ['Down', 'Down', 'Down', 'Enter'], '1', ['Enter'], 'n', ['Enter'],
                     '160', ['Enter', 'Enter']):
            if isinstance(keys, str):
                self.type(keys)
            else:
                self.press(keys)
            self.wait_for({'waiting'}, f'after {keys}')
        at_gauge = self.canvas()
        self.browser.find_element(By.ID, 'share-run').click()
        WebDriverWait(self.browser, WAIT_SECONDS).until(
            lambda b: b.find_element(By.ID, 'share-link').get_attribute('value'))
        link = self.browser.find_element(By.ID, 'share-link').get_attribute('value')
        self.assertTrue(link.startswith(self.server.url + '#run='), link)
        name, run = self.browser.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'const a = document.getElementById("share-download");'
            'fetch(a.href).then((r) => r.text()).then((t) => done([a.download, t]));')
        self.assertEqual(name, 'drunk.pcrun')
        self.assertTrue(run.startswith('# drunk run, saved by quaffmeter '), run)
        expected = self.pcrun_shot('gauge', run)
        self.assertEqual(at_gauge, expected, 'the gauge in the page is not what pcrun shows')

        profile = tempfile.mkdtemp(prefix='browser-test-fresh-')
        fresh = start_browser(profile)
        try:
            fresh.set_script_timeout(WAIT_SECONDS)
            for skip in (False, True):
                fresh.get('about:blank')
                fresh.get(link)
                self.assertEqual(self.replayed(fresh, skip), expected,
                                 f'the replayed gauge (skip {skip}) is not what pcrun shows')
            # Then the keyboard is the person's: a key ends the gauge.
            fresh.find_element(By.ID, 'screen').click()
            ActionChains(fresh).send_keys(Keys.SPACE).perform()
            WebDriverWait(fresh, WAIT_SECONDS).until(lambda b: b.execute_script(
                SCREEN_PICTURE + 'return screenPicture(pagePlayer)[0]') == 720)
        finally:
            fresh.quit()
            shutil.rmtree(profile, ignore_errors=True)

    def test_a_damaged_link_is_refused_with_one_line_and_nothing_runs(self):
        head = '# drunk run, saved by quaffmeter 0.1.0\n'
        whole = run_link(self.server.url, head + 'frames 70\nkey Space\nframes 10\n')
        unreadable = "This link's run is cut short or damaged: it cannot be read."
        cases = [
            (whole[:len(whole) - 12], unreadable),
            (self.server.url + '#run=***', unreadable),
            (run_link(self.server.url, 'frames 3\n'),
             "This link's run cannot be replayed: it is no run of a program."),
            (run_link(self.server.url, '# drnk run, saved by quaffmeter 0.1.0\nkey a\n'),
             "This link's run cannot be replayed: it is a run of 'drnk', which this page does "
             'not have.'),
            (run_link(self.server.url, head + 'frames 3\npress Hyper\n'),
             "This run cannot be replayed: script line 3: press: unknown key 'Hyper'."),
            (run_link(self.server.url, head + 'frames 10000000\nframes 1\n'),
             "This run cannot be replayed: the run lasts 10000001 frames, more than a run's "
             '10000000 (40 hours).'),
        ]
        for url, line in cases:
            with self.subTest(line=line):
                self.browser.get('about:blank')
                self.browser.get(url)
                WebDriverWait(self.browser, WAIT_SECONDS).until(
                    lambda b: b.find_element(By.ID, 'notice').is_displayed())
                self.assertEqual(self.browser.find_element(By.ID, 'notice-text').text, line)
                self.assertEqual(self.notice()['kind'], 'error')
                state = self.state()
                self.assertTrue(state is None or state['state'] in ('failed', 'stopped'), state)


class PageOnAPhone(PageTest):
    def phone(self, width, height):
        self.browser.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height, 'deviceScaleFactor': 3, 'mobile': True})
        self.browser.execute_cdp_cmd('Emulation.setTouchEmulationEnabled',
                                     {'enabled': True, 'maxTouchPoints': 5})

    def tearDown(self):
        self.browser.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        self.browser.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})

    def centre(self, selector):
        x, y = self.browser.execute_script('''
            const r = document.querySelector(arguments[0]).getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];''', selector)
        return x, y

    def touch(self, selector, hold_seconds=0.0):
        x, y = self.centre(selector)
        self.browser.execute_cdp_cmd('Input.dispatchTouchEvent', {
            'type': 'touchStart', 'touchPoints': [{'x': x, 'y': y}]})
        if hold_seconds:
            time.sleep(hold_seconds)
        self.browser.execute_cdp_cmd('Input.dispatchTouchEvent', {
            'type': 'touchEnd', 'touchPoints': []})

    def tap_keys(self, codes):
        for code in codes:
            self.touch(f'#touch-keys [data-code="{code}"]')

    def layout(self):
        return self.browser.execute_script('''
            const box = (id) => {
              const r = document.getElementById(id).getBoundingClientRect();
              return {left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                      width: r.width, height: r.height};
            };
            return {scrollWidth: document.documentElement.scrollWidth, width: innerWidth,
                    screen: box('screen'), keys: box('touch-keys'),
                    full: box('full-screen'), drunk: box('programs'),
                    keysShown: document.body.classList.contains('touch')};''')

    def test_keys_below_the_screen_upright_beside_it_sideways_and_nothing_scrolls_sideways(self):
        for width, height in PHONES:
            for w, h in ((width, height), (height, width)):
                with self.subTest(f'{w}x{h}'):
                    self.phone(w, h)
                    self.open('drunk')
                    self.wait_for({'waiting'}, 'the title')
                    time.sleep(0.1)
                    a = self.layout()
                    self.assertTrue(a['keysShown'])
                    self.assertLessEqual(a['scrollWidth'], a['width'])
                    for part in ('screen', 'keys', 'full', 'drunk'):
                        self.assertGreaterEqual(a[part]['left'], 0, part)
                        self.assertLessEqual(a[part]['right'], a['width'] + 0.5, part)
                    screen, keys = a['screen'], a['keys']
                    self.assertAlmostEqual(screen['width'] / screen['height'], 4 / 3, delta=0.02)
                    if w < h:
                        # The screen takes the phone's width, the keys below it.
                        self.assertGreater(screen['width'], 0.9 * w)
                        self.assertGreaterEqual(keys['top'], screen['bottom'])
                    else:
                        # The screen takes the height, the keys beside it.
                        self.assertGreaterEqual(keys['left'], screen['right'])
                        self.assertLessEqual(screen['bottom'], h)
                    self.assertLessEqual(keys['bottom'], max(h, screen['bottom']) + 1000)

    def test_upright_every_key_is_in_sight_and_the_header_takes_two_rows_at_most(self):
        for w, h in ((320, 568), (360, 640), (390, 844)):
            with self.subTest(f'{w}x{h}'):
                self.phone(w, h)
                self.open('drunk')
                self.wait_for({'waiting'}, 'the title')
                time.sleep(0.1)
                seen = self.browser.execute_script('''
                    const keys = [...document.querySelectorAll('#touch-keys button')];
                    const rows = new Set([...document.querySelectorAll('header > *')]
                        .map((e) => { const r = e.getBoundingClientRect(); return Math.round((r.top + r.bottom) / 2); }));
                    return {scrollY, rows: rows.size, keys: keys.length, outside: keys
                        .map((k) => [k.textContent, k.getBoundingClientRect()])
                        .filter(([, r]) => r.top < 0 || r.left < 0 || r.bottom > innerHeight ||
                                           r.right > innerWidth)
                        .map(([t]) => t)};''')
                self.assertGreater(seen['keys'], 0)
                self.assertEqual((seen['scrollY'], seen['outside']), (0, []))
                self.assertLessEqual(seen['rows'], 2)

    def test_the_end_is_said_under_the_picture_and_never_over_it(self):
        self.need_intro()
        for w, h in ((320, 568), (360, 640), (390, 844), (844, 390), (568, 320), (None, None)):
            with self.subTest(f'{w}x{h}' if w else 'desktop'):
                if w:
                    self.phone(w, h)
                else:
                    self.tearDown()
                for program, blank in (('intro', False), ('drunk', True)):
                    self.open(program)
                    self.wait_for({'running', 'waiting'}, program)
                    time.sleep(0.3)
                    keys = ['Space', 'Escape'] if program == 'drunk' else ['Escape']
                    for code in keys:
                        self.wait_for({'running', 'waiting'}, f'{program} before {code}')
                        self.browser.execute_script(
                            'pagePlayer.key(true, arguments[0]); pagePlayer.key(false, arguments[0])',
                            code)
                        time.sleep(0.2)
                    end = self.wait_for({'ended'}, f'{program}: the end')
                    self.assertEqual(end['blank'], blank)
                    time.sleep(0.1)
                    screen, notice = self.browser.execute_script('''
                        const box = (id) => {
                          const r = document.getElementById(id).getBoundingClientRect();
                          return [r.left, r.top, r.right, r.bottom];
                        };
                        return [box('screen'), box('notice')];''')
                    self.assertEqual(self.notice()['over'], False)
                    self.assertTrue(self.notice()['shown'])
                    self.assertGreaterEqual(notice[1], screen[3] - 0.5,
                                            f'{program}: the notice {notice} over the picture {screen}')
                    if w:
                        # A phone: the button is in sight without scrolling.
                        self.assertLessEqual(notice[3], h + 0.5, f'{program}: the notice {notice}')

    def test_drunk_by_touch_alone_from_its_title_to_the_gauge_and_its_end(self):
        # The walk-through's answers, with the on-screen Enter for "any key".
        steps = [('keys', ['Enter']), ('keys', ['Down', 'Down', 'Down']), ('keys', ['Enter']),
                 ('type', '1'), ('keys', ['Enter']), ('type', 'n'), ('keys', ['Enter']),
                 ('type', '160'), ('keys', ['Enter']), ('keys', ['Enter']),
                 ('capture', 'gauge')]
        references, _ = native_references('drunk_touch', steps, self.work, program='drunk')
        self.phone(390, 844)
        self.open('drunk')
        title = self.wait_for({'waiting'}, 'the title')
        before = self.canvas()
        # A tap on the screen is no key.
        self.touch('#screen')
        time.sleep(0.3)
        self.assertEqual(self.state()['state'], 'waiting')
        self.assertEqual(self.canvas(), before)
        codes = {'Enter': 'Enter', 'Down': 'ArrowDown'}
        for kind, value in steps:
            if kind == 'keys':
                self.tap_keys([codes[k] for k in value])
            elif kind == 'type':
                self.tap_keys(['KeyN' if c == 'n' else f'Digit{c}' for c in value])
            else:
                self.wait_for({'waiting'}, value)
                self.expect_screen('drunk_touch', value, references[value])
        self.tap_keys(['Enter', 'Enter'])
        end = self.wait_for({'ended'}, 'the end')
        self.assertEqual(end['notice'], 'drunk has ended.')
        self.assertGreater(end['frames'], title['frames'])
        # Run again, by touch too.
        self.touch('#run-again')
        self.wait_for({'waiting'}, 'the title again')
        self.assertEqual(self.canvas(), before)

    def test_a_held_arrow_repeats_and_the_intro_ends_by_the_on_screen_esc(self):
        self.phone(390, 844)
        self.open('drunk')
        self.wait_for({'waiting'}, 'the title')
        self.tap_keys(['Enter'])
        self.wait_for({'waiting'}, 'the menu')
        self.browser.execute_script('''
            window.sent = [];
            const key = pagePlayer.key.bind(pagePlayer);
            pagePlayer.key = (down, code, m) => {
              sent.push([down, code, !!(m && m.repeat), !!(m && m.shift)]);
              key(down, code, m);
            };''')
        self.touch('#touch-keys [data-code="ArrowDown"]', hold_seconds=1.0)
        sent = self.browser.execute_script('return window.sent')
        self.assertEqual(sent[0], [True, 'ArrowDown', False, False])
        self.assertEqual(sent[-1], [False, 'ArrowDown', False, False])
        repeats = sent[1:-1]
        self.assertGreaterEqual(len(repeats), 2)
        self.assertEqual({tuple(r) for r in repeats}, {(True, 'ArrowDown', True, False)})
        # abc brings up the system's keyboard: what it types goes on as the
        # keys of a US keyboard, Shift with it where the character needs it.
        self.browser.execute_script('window.sent = []')
        self.touch('#touch-keys .system')
        self.assertEqual(self.browser.switch_to.active_element.get_attribute('id'), 'system-keys')
        self.browser.execute_cdp_cmd('Input.insertText', {'text': 'Y7?'})
        self.assertEqual(self.browser.execute_script('return window.sent'), [
            [True, 'KeyY', False, True], [False, 'KeyY', False, True],
            [True, 'Digit7', False, False], [False, 'Digit7', False, False],
            [True, 'Slash', False, True], [False, 'Slash', False, True]])
        self.assertEqual(self.browser.find_element(By.ID, 'system-keys').get_attribute('value'), '')
        self.need_intro()
        self.touch('[data-program="intro"]')
        self.wait_for({'running'}, 'the intro')
        self.assertEqual(self.browser.execute_script(
            'return [...document.querySelectorAll("#touch-keys button")].map(b => b.dataset.code)'),
            ['Escape'])
        time.sleep(1)
        self.tap_keys(['Escape'])
        end = self.wait_for({'ended'}, 'the on-screen Esc')
        self.assertEqual(end['notice'], 'intro has ended.')


# --- kept for use offline, and moved to a new build whole ---

class PageKeptOffline(PageTest):
    def copy_of_the_page(self):
        folder = tempfile.mkdtemp(prefix='page-copy-', dir=self.work)
        shutil.copytree(ARGS.page, folder, dirs_exist_ok=True)
        return folder

    def wait_until_kept(self):
        """Until the service worker controls the page and has kept a
        version; returns the names of the caches."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            caches = self.browser.execute_async_script('''
                const done = arguments[0];
                if (!navigator.serviceWorker.controller) { done(null); return; }
                caches.keys().then(done, () => done(null));''')
            if caches:
                return caches
            time.sleep(0.05)
        self.fail('the page was not kept')

    def runs_both(self, what):
        self.wait_for({'waiting'}, f'{what}: drunk')
        self.need_intro()
        self.browser.find_element(By.CSS_SELECTOR, '[data-program="intro"]').click()
        s = self.wait_for({'running'}, f'{what}: the intro')
        self.assertEqual(s['program'], 'intro')
        time.sleep(0.5)
        self.assertGreater(self.state()['frames'], s['frames'])

    def test_after_one_visit_the_page_runs_both_programs_with_its_server_gone(self):
        folder = self.copy_of_the_page()
        server = Server(folder)
        self.open('drunk', server)
        self.wait_for({'waiting'}, 'drunk')
        self.wait_until_kept()
        server.close()
        self.open('drunk', server)
        self.runs_both('offline')
        # drunk's picture came from what was kept too: the gauge is drawn.
        self.browser.find_element(By.CSS_SELECTOR, '[data-program="drunk"]').click()
        s = self.wait_for({'waiting'}, 'drunk again')
        self.assertEqual(s['why'], '')

    def next_build(self, folder):
        """The next build in FOLDER: other page code and another module,
        and the service worker the build makes for them."""
        with open(os.path.join(folder, 'page.js'), 'a', encoding='utf-8') as f:
            f.write("\nwindow.pageBuild = 'next';\n")
        with open(os.path.join(folder, 'pc.js'), 'a', encoding='utf-8') as f:
            f.write("\nwindow.moduleBuild = 'next';\n")
        with open(os.path.join(folder, 'service_worker.js'), encoding='utf-8') as f:
            listed = re.findall(r"^  '([^']+)': '[0-9a-f]+',$", f.read(), re.M)
        subprocess.run(['cmake', '-DFILES=' + '|'.join(os.path.join(folder, n) for n in listed),
                        '-DTEMPLATE=' + os.path.join(ROOT, 'pc', 'host', 'web', 'page',
                                                     'service_worker.js'),
                        '-DOUT=' + os.path.join(folder, 'service_worker.js'),
                        '-P', os.path.join(ROOT, 'cmake', 'web_service_worker.cmake')],
                       check=True)

    def builds(self):
        return self.browser.execute_script(
            'return [window.pageBuild || "", window.moduleBuild || ""]')

    def versions(self):
        return sorted(c for c in self.wait_until_kept() if c != 'quaffmeter-tabs')

    def test_a_new_build_replaces_the_kept_files_whole_and_spares_a_tab_typed_in(self):
        folder = self.copy_of_the_page()
        server = Server(folder)
        first = self.browser.current_window_handle
        try:
            self.open('drunk', server)
            self.wait_for({'waiting'}, 'drunk')
            old = self.versions()
            self.assertEqual(len(old), 1)
            # Typed in: past the title, on the drink menu.
            self.focus_screen()
            self.press(['Space'])
            typed = self.wait_for({'waiting'}, 'the menu')
            self.browser.execute_script('window.stillHere = true')
            self.next_build(folder)
            # Another tab, untouched, finds the new build, keeps it, and
            # moves to it.
            self.browser.switch_to.new_window('tab')
            self.open('drunk', server)
            deadline = time.monotonic() + WAIT_SECONDS
            while self.builds() != ['next', 'next'] and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(self.builds(), ['next', 'next'])
            # The tab typed in is where it was, on the old build, and what
            # it fetches from now on is the old build's too.
            self.browser.switch_to.window(first)
            self.assertTrue(self.browser.execute_script('return window.stillHere === true'))
            self.assertEqual(self.builds(), ['', ''])
            s = self.state()
            self.assertEqual((s['program'], s['state']), ('drunk', 'waiting'))
            self.assertGreaterEqual(s['frames'], typed['frames'])
            self.assertNotIn('pageBuild', self.browser.execute_async_script('''
                const done = arguments[0];
                fetch('page.js').then((r) => r.text()).then(done, (e) => done(String(e)));'''))
            self.assertIn('newer version', self.browser.find_element(By.ID, 'status').text)
            self.press(['Esc'])
            self.wait_for({'ended'}, 'Esc on the old build')
            # Once it is closed, the next page that opens lets the old build go.
            self.browser.close()
            self.browser.switch_to.window(self.browser.window_handles[0])
            first = self.browser.current_window_handle
            self.open('drunk', server)
            new = self.versions()
            deadline = time.monotonic() + WAIT_SECONDS
            while len(new) > 1 and time.monotonic() < deadline:
                time.sleep(0.1)
                new = self.versions()
            self.assertEqual(len(new), 1)
            self.assertNotEqual(new, old)
            self.assertEqual(self.builds(), ['next', 'next'])
            self.runs_both('the new build')
        finally:
            server.close()
            for handle in self.browser.window_handles:
                if handle != first:
                    self.browser.switch_to.window(handle)
                    self.browser.close()
            self.browser.switch_to.window(first)


class InstalledPage(PageTest):
    wait_until_kept = PageKeptOffline.wait_until_kept
    runs_both = PageKeptOffline.runs_both

    def test_the_installed_page_runs_from_a_folder_below_the_root_and_online_and_offline(self):
        # As `make install` puts it, served from the data folder's parent,
        # so that the page lies at /quaffmeter/web/ and not at the root.
        prefix = tempfile.mkdtemp(prefix='installed-', dir=self.work)
        subprocess.run(['cmake', '--install', ARGS.native_build, '--prefix', prefix],
                       check=True, capture_output=True)
        share = os.path.join(prefix, 'share')
        web = os.path.join(share, 'quaffmeter', 'web')
        for folder, _, names in os.walk(ARGS.page):
            for name in names:
                built = os.path.join(folder, name)
                with open(built, 'rb') as a, open(os.path.join(web, os.path.relpath(built, ARGS.page)),
                                                  'rb') as b:
                    self.assertEqual(a.read(), b.read(), os.path.relpath(built, ARGS.page))
        with open(os.path.join(web, 'other.html'), 'w', encoding='utf-8') as f:
            f.write('<title>another page</title><p>not the player')
        server = Server(share)
        server.url += 'quaffmeter/web/'
        try:
            self.open('drunk', server)
            self.runs_both('installed')
            self.wait_until_kept()
            # Kept and in control: what the worker lists comes from it, any
            # other address of its folder from the server as it stands.
            for path, title in (('', 'Quaffmeter'), ('index.html?from=menu', 'Quaffmeter'),
                                ('studio.html', 'Intro studio'), ('other.html', 'another page'),
                                ('nothing.html', 'Error response')):
                with self.subTest(path):
                    self.browser.get(server.url + path)
                    self.assertEqual(self.browser.title, title)
            self.assertEqual(self.browser.execute_async_script('''
                const done = arguments[0];
                Promise.all(['nothing.js', 'last-call/nothing.png', 'drunk.dat'].map((n) =>
                  fetch(n).then((r) => r.status))).then(done);'''), [404, 404, 200])
        finally:
            server.close()
        # With the server gone, from what was kept at that path.
        self.open('drunk', server)
        self.runs_both('installed, offline')


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--page', required=True)
    parser.add_argument('--pcrun', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--native-build', required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.page, ARGS.pcrun, ARGS.work, ARGS.native_build = (
        os.path.abspath(p) for p in (ARGS.page, ARGS.pcrun, ARGS.work, ARGS.native_build))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""The intro studio in headless Chromium, against the native tools.

studio_test.py --page DIR --pack INTRO_PACK --pcrun PCRUN --work DIR

Serves the page's folder DIR on 127.0.0.1, edits the shipped intro in
studio.html as an author would (typing into its fields, choosing files),
and holds what it makes against the native intro-pack and pcrun: the image
byte for byte, the sources it downloads, each refusal's message, and the
playing picture frame for frame. WORK keeps the native runs' folders.
"""

import argparse
import base64
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import SCREEN_PICTURE, Server, read_png, start_browser, write_png  # noqa: E402

ARGS = None
WAIT_SECONDS = 30
SHORT_TEXT = 'HI THERE! {faster}CHEERS.  {slower}'


def palette_png(width, height):
    """A palette PNG of two colours, every pixel index 1."""
    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b''.join(b'\0' + b'\1' * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 3, 0, 0, 0)) +
            chunk(b'PLTE', bytes([0, 0, 0, 255, 255, 255])) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


class StudioPage(unittest.TestCase):
    """The browser and the page's server, and what the tests do with them."""

    @classmethod
    def setUpClass(cls):
        cls.work = ARGS.work
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.server = Server(ARGS.page)
        cls.profile = tempfile.mkdtemp(prefix='studio-test-profile-')
        cls.browser = start_browser(cls.profile)
        cls.browser.set_script_timeout(WAIT_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.close()
        shutil.rmtree(cls.profile, ignore_errors=True)

    # --- the page ---

    def state(self):
        return self.browser.execute_script('return window.studioState ? studioState() : null')

    def wait_for(self, test, what):
        deadline = time.monotonic() + WAIT_SECONDS
        s = None
        while time.monotonic() < deadline:
            s = self.state()
            if s and s['ready'] and test(s):
                return s
            time.sleep(0.02)
        self.fail(f'{what}: the studio stayed {s}')

    def runs(self):
        return self.state()['player']['runs']

    def set_field(self, name, text):
        """Replaces a field's text as typing does."""
        field = self.browser.find_element(By.NAME, name)
        field.send_keys(Keys.CONTROL, 'a')
        field.send_keys(Keys.DELETE)
        if len(text) > 200:
            # Typing thousands of keys proves nothing more than one input event.
            self.browser.execute_script('''
                arguments[0].value = arguments[1];
                arguments[0].dispatchEvent(new Event('input', { bubbles: true }));''', field, text)
        else:
            field.send_keys(text)

    def edit_and_wait(self, name, text):
        before = self.runs()
        self.set_field(name, text)
        return self.wait_for(lambda s: not s['fault'] and s['player']['runs'] > before,
                             f'{name} changed and playing')

    def edit_and_refuse(self, name, text):
        self.set_field(name, text)
        return self.wait_for(lambda s: s['fault'], f'{name} refused')

    def zip_files(self, script):
        data = base64.b64decode(self.browser.execute_script(f'return {script}()'))
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            return {n: z.read(n) for n in z.namelist()}

    def message_beside(self, field):
        p = self.browser.find_element(By.CSS_SELECTOR, f'[data-message-for~="{field}"]')
        return p.text if p.is_displayed() else None

    # --- the native tools ---

    def native_pack(self, name, files):
        """intro-pack run on `files` in a folder of their own: (status,
        message, image bytes)."""
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for n, data in files.items():
            with open(os.path.join(folder, n), 'wb') as f:
                f.write(data)
        run = subprocess.run([ARGS.pack, 'intro.toml', 'intro.img'], cwd=folder,
                             capture_output=True, text=True, timeout=60)
        image = None
        if run.returncode == 0:
            with open(os.path.join(folder, 'intro.img'), 'rb') as f:
                image = f.read()
        return run.returncode, run.stderr.strip().removeprefix('intro-pack: '), image, folder

class StudioTest(StudioPage):
    def setUp(self):
        # Each test starts from the shipped intro, with nothing kept: the
        # storage is cleared from a file of the page's folder that is no page.
        self.browser.get(self.server.url + 'studio-vendor-licences.txt')
        self.browser.execute_script('localStorage.clear()')
        self.browser.get(self.server.url + 'studio.html')
        self.wait_for(lambda s: s['imageSize'] and s['player'] and s['player']['runs'] >= 1,
                      'the shipped intro playing')


    def test_the_shipped_intro_packs_byte_for_byte_as_intro_pack_packs_it_and_its_zip_too(self):
        image = base64.b64decode(self.browser.execute_script('return studioImage()'))
        with open(ARGS.shipped, 'rb') as f:
            self.assertEqual(image, f.read())
        # The downloaded sources pack to the same image.
        status, message, packed, _ = self.native_pack('zip', self.zip_files('studioSourcesZip'))
        self.assertEqual(status, 0, message)
        self.assertEqual(packed, image)
        self.assertTrue(self.state()['canDownload'])

    def test_a_short_scroll_text_plays_as_pcrun_plays_intro_packs_image_of_the_same_sources(self):
        self.edit_and_wait('scroll_text', SHORT_TEXT)
        status, message, image, folder = self.native_pack('short', self.zip_files('studioSourcesZip'))
        self.assertEqual(status, 0, message)
        self.assertEqual(base64.b64decode(self.browser.execute_script('return studioImage()')), image)
        # Well into the frame loop, after the fade in.
        self.wait_for(lambda s: s['player']['frame'] > 220, 'the text scrolling')
        width, height, data, frame = self.browser.execute_script(
            SCREEN_PICTURE +
            'return [...screenPicture(pageHost.player), studioState().player.frame];')
        seen = (width, height, base64.b64decode(data))
        # pcrun's shot as the next frame begins shows what the page drew in
        # a frame; a few before it allow for a tab behind the clock.
        back = 35
        lines = [f'frames {frame + 1 - back}']
        for i in range(back + 1):
            lines += [f'shot f{i}.png', 'frames 1']
        with open(os.path.join(folder, 'script.pcrun'), 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')
        run = subprocess.run([ARGS.pcrun, '--script', 'script.pcrun', '--image', 'intro.img', 'intro'],
                             cwd=folder, capture_output=True, text=True, timeout=120)
        self.assertIn(run.returncode, (0, 3), run.stderr)
        references = [read_png(os.path.join(folder, f'f{i}.png')) for i in range(back + 1)]
        if seen not in references:
            write_png(os.path.join(folder, 'browser.png'), *seen)
            self.fail(f'the studio\'s picture at frame {frame} (kept in {folder}) is none of pcrun\'s')
        # The band holds glyphs: rows 160 to 183 of the picture (doubled) are not all black.
        band = seen[2][320 * 2 * 3 * 160 * 2:320 * 2 * 3 * 184 * 2]
        self.assertTrue(any(band))

    def test_each_refusal_shows_intro_packs_message_beside_its_field_and_blocks_the_downloads(self):
        good_cells = self.browser.find_element(By.NAME, 'x-0').get_attribute('value')
        cases = (
            ('a text over 4,000 bytes', 'scroll_text',
             lambda: self.edit_and_refuse('scroll_text', 'A' * 4001), 'scroll_text'),
            ('a glyph outside the sheet', 'glyph_map',
             lambda: self.edit_and_refuse('x-0', '310'), 'glyph_map'),
            ('a picture of the wrong size', 'picture', self.replace_picture, 'picture'),
        )
        for what, field, make, restore in cases:
            with self.subTest(what):
                s = make()
                self.assertEqual(s['fault']['field'], field)
                self.assertFalse(s['canDownload'])
                for button in ('download-image', 'download-sources', 'download-recording'):
                    self.assertFalse(self.browser.find_element(By.ID, button).is_enabled())
                status, message, _, _ = self.native_pack(field, self.zip_files('studioLastSourcesZip'))
                self.assertEqual(status, 1)
                self.assertEqual(s['fault']['message'], message)
                self.assertEqual(self.message_beside(field), message)
                # Mended, it packs and plays again.
                if restore == 'scroll_text':
                    self.edit_and_wait('scroll_text', SHORT_TEXT)
                elif restore == 'glyph_map':
                    self.edit_and_wait('x-0', good_cells)
                else:
                    self.browser.find_element(By.ID, 'start-again').click()
                    self.browser.switch_to.alert.accept()
                    self.wait_for(lambda st: not st['fault'], 'the shipped intro again')
                self.assertTrue(self.state()['canDownload'])
                self.assertIsNone(self.message_beside(field))

    def replace_picture(self):
        path = os.path.join(self.work, 'small.png')
        with open(path, 'wb') as f:
            f.write(palette_png(100, 50))
        self.browser.find_element(By.ID, 'picture-file').send_keys(path)
        return self.wait_for(lambda s: s['fault'], 'the small picture refused')

    def test_an_image_file_or_a_zip_of_sources_opened_gives_the_same_image_again(self):
        # An edit first, so that the opened file has something to replace.
        self.edit_and_wait('scroll_text', SHORT_TEXT)
        zipped = os.path.join(self.work, 'shipped.zip')
        with zipfile.ZipFile(zipped, 'w') as z:
            for name in ('intro.toml', 'scroll.txt', 'end_screen.txt', 'end_screen.colours',
                         'picture.png', 'font.png'):
                z.write(os.path.join(ARGS.page, 'last-call', name), name)
        with open(ARGS.shipped, 'rb') as f:
            shipped = f.read()
        for what, path in (('the image file', ARGS.shipped), ('a zip of sources', zipped)):
            with self.subTest(what):
                self.edit_and_wait('scroll_text', SHORT_TEXT + what.upper())
                self.browser.find_element(By.ID, 'open').send_keys(path)
                self.wait_for(lambda s: not s['fault'] and self.browser.find_element(
                    By.NAME, 'scroll_text').get_attribute('value').startswith('{push 31 39 6}'),
                    f'{what} opened')
                self.assertEqual(base64.b64decode(self.browser.execute_script('return studioImage()')),
                                 shipped)

    def gif_frames(self, data):
        """Each frame of a GIF as the browser decodes it: (duration in
        microseconds, a digest of its pixels)."""
        return self.browser.execute_async_script('''
            const done = arguments[arguments.length - 1];
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const decoder = new ImageDecoder({ data: bytes, type: 'image/gif' });
            (async () => {
              await decoder.tracks.ready;
              const frames = [];
              for (let i = 0; i < decoder.tracks.selectedTrack.frameCount; ++i) {
                const { image } = await decoder.decode({ frameIndex: i });
                const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
                const context = canvas.getContext('2d');
                context.drawImage(image, 0, 0);
                const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
                const digest = await crypto.subtle.digest('SHA-256', pixels);
                frames.push([image.duration, btoa(String.fromCharCode(...new Uint8Array(digest)))]);
                image.close();
              }
              done(frames);
            })().catch((e) => done(String(e)));''', base64.b64encode(data).decode())

    def test_the_recording_is_pcruns_record_of_the_same_image_frame_for_frame(self):
        self.edit_and_wait('scroll_text', SHORT_TEXT)
        frames = self.browser.find_element(By.ID, 'record-frames')
        frames.clear()
        frames.send_keys('150')
        self.browser.find_element(By.ID, 'download-recording').click()
        deadline = time.monotonic() + WAIT_SECONDS
        while not self.browser.execute_script('return studioRecording()'):
            self.assertLess(time.monotonic(), deadline, self.browser.find_element(By.ID, 'status').text)
            time.sleep(0.05)
        recording = base64.b64decode(self.browser.execute_script('return studioRecording()'))
        _, _, image, folder = self.native_pack('recorded', self.zip_files('studioSourcesZip'))
        with open(os.path.join(folder, 'script.pcrun'), 'w', encoding='utf-8') as f:
            f.write('record native.gif 150\nframes 151\n')
        run = subprocess.run([ARGS.pcrun, '--script', 'script.pcrun', '--image', 'intro.img', 'intro'],
                             cwd=folder, capture_output=True, text=True, timeout=120)
        self.assertIn(run.returncode, (0, 3), run.stderr)
        with open(os.path.join(folder, 'native.gif'), 'rb') as f:
            native = f.read()
        seen, expected = self.gif_frames(recording), self.gif_frames(native)
        self.assertIsInstance(seen, list, seen)
        self.assertGreater(len(expected), 50)
        self.assertEqual(seen, expected)

    def test_a_reload_keeps_the_edits(self):
        self.edit_and_wait('scroll_text', SHORT_TEXT)
        self.edit_and_wait('scroll_speed', '2')
        image = self.browser.execute_script('return studioImage()')
        self.browser.refresh()
        self.wait_for(lambda s: s['imageSize'] and s['player']['runs'] >= 1, 'the reloaded studio')
        self.assertEqual(self.browser.find_element(By.NAME, 'scroll_text').get_attribute('value'), SHORT_TEXT)
        self.assertEqual(self.browser.find_element(By.NAME, 'scroll_speed').get_attribute('value'), '2')
        self.assertEqual(self.browser.execute_script('return studioImage()'), image)
        # And starting again brings the shipped intro back.
        self.browser.find_element(By.ID, 'start-again').click()
        self.browser.switch_to.alert.accept()
        self.wait_for(lambda s: not s['fault'] and self.browser.find_element(
            By.NAME, 'scroll_speed').get_attribute('value') == '3', 'the shipped intro again')
        with open(ARGS.shipped, 'rb') as f:
            self.assertEqual(base64.b64decode(self.browser.execute_script('return studioImage()')), f.read())


class StudioOnAPhone(StudioPage):
    def tearDown(self):
        self.browser.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        self.browser.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})

    def test_one_column_no_sideways_scroll_the_player_on_top_and_its_end_said_under_it(self):
        for width in (320, 390):
            with self.subTest(width=width):
                self.browser.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                    'width': width, 'height': 844, 'deviceScaleFactor': 3, 'mobile': True})
                self.browser.execute_cdp_cmd('Emulation.setTouchEmulationEnabled',
                                             {'enabled': True, 'maxTouchPoints': 5})
                self.browser.get('about:blank')
                self.browser.get(self.server.url + 'studio.html')
                self.wait_for(lambda s: s['player'] and s['player']['runs'] >= 1, 'the studio')
                seen = self.browser.execute_script('''
                    const box = (e) => e.getBoundingClientRect();
                    const fields = [...document.querySelectorAll('#editor fieldset')].map(box);
                    return {innerWidth, scrollWidth: document.documentElement.scrollWidth,
                            lefts: [...new Set(fields.map((r) => Math.round(r.left)))],
                            widest: Math.max(...[...document.querySelectorAll('body *')]
                                .map((e) => box(e).right)),
                            play: box(document.getElementById('play')).bottom,
                            editor: box(document.getElementById('editor')).top};''')
                self.assertEqual(seen['innerWidth'], width)
                self.assertLessEqual(seen['scrollWidth'], width)
                self.assertLessEqual(seen['widest'], width + 0.5)
                self.assertEqual(len(seen['lefts']), 1, seen['lefts'])
                self.assertLessEqual(seen['play'], seen['editor'])
                time.sleep(0.5)
                self.browser.execute_script(
                    "pageHost.player.key(true, 'Escape'); pageHost.player.key(false, 'Escape')")
                self.wait_for(lambda s: s['player']['state'] == 'ended', 'the end')
                screen, notice, shown = self.browser.execute_script('''
                    const box = (id) => {
                      const r = document.getElementById(id).getBoundingClientRect();
                      return [r.left, r.top, r.right, r.bottom];
                    };
                    return [box('screen'), box('notice'), !document.getElementById('notice').hidden];''')
                self.assertTrue(shown)
                self.assertGreaterEqual(notice[1], screen[3] - 0.5, f'the notice {notice} over {screen}')


class StudioOffline(StudioPage):
    def test_after_one_visit_the_studio_starts_from_the_shipped_intro_with_its_server_gone(self):
        folder = tempfile.mkdtemp(prefix='studio-copy-', dir=self.work)
        shutil.copytree(ARGS.page, folder, dirs_exist_ok=True)
        server = Server(folder)
        try:
            self.browser.get(server.url + 'studio.html')
            self.wait_for(lambda s: s['imageSize'] and s['player'] and s['player']['runs'] >= 1,
                          'the studio')
            deadline = time.monotonic() + WAIT_SECONDS
            while not self.browser.execute_async_script('''
                    const done = arguments[0];
                    if (!navigator.serviceWorker.controller) { done(false); return; }
                    caches.keys().then((k) => done(k.length > 0), () => done(false));'''):
                self.assertLess(time.monotonic(), deadline, 'the studio was not kept')
                time.sleep(0.05)
        finally:
            server.close()
        # Nothing kept of the work either: the shipped sources come from the kept files.
        self.browser.execute_script('localStorage.clear()')
        self.browser.get(server.url + 'studio.html')
        self.wait_for(lambda s: s['imageSize'] and s['player'] and s['player']['runs'] >= 1,
                      'the studio offline')
        with open(ARGS.shipped, 'rb') as f:
            self.assertEqual(base64.b64decode(self.browser.execute_script('return studioImage()')), f.read())
        self.edit_and_wait('scroll_text', SHORT_TEXT)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ('--page', '--pack', '--pcrun', '--shipped', '--work'):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ('page', 'pack', 'pcrun', 'shipped', 'work'):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()

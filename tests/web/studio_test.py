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
import re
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
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import SCREEN_PICTURE, Server, read_png, start_browser, write_png  # noqa: E402

ARGS = None
WAIT_SECONDS = 30
SHORT_TEXT = 'HI THERE! {faster}CHEERS.  {slower}'
# Where an image file keeps its picture block: the palette (six-bit), then the pixels.
PICTURE_BLOCK = 159097 - 768 - 64000


def chunk(kind, body):
    return (struct.pack('>I', len(body)) + kind + body +
            struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF))


def png_chunks(data):
    """The chunks of a PNG: (kind, body, offset of the chunk)."""
    chunks, at = [], 8
    while at + 8 <= len(data):
        length, = struct.unpack('>I', data[at:at + 4])
        chunks.append((data[at + 4:at + 8], data[at + 8:at + 8 + length], at))
        at += 12 + length
    return chunks


def with_chunk(data, kind, body):
    """The PNG with its chunk `kind` replaced by one holding `body`."""
    out = data[:8]
    for k, b, _ in png_chunks(data):
        out += chunk(k, body if k == kind else b)
    return out


def reason_of(message):
    """intro-pack's message without the file, line and column before it."""
    return re.sub(r'^[^ :]+(:\d+)*: ', '', message)


def warnings_of(stderr):
    """intro-pack's warnings, each without its file."""
    return [reason_of(line.removeprefix('intro-pack: ').removeprefix('warning: '))
            for line in stderr.splitlines()]


def palette_png(width, height):
    """A palette PNG of two colours, every pixel index 1."""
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
                # Beside the field, intro-pack's words naming the field, not a file's line.
                beside = self.message_beside(field)
                self.assertEqual(beside, s['fault']['shown'])
                self.assertTrue(beside.endswith(reason_of(message)), beside)
                self.assertNotRegex(beside, r'^[a-z_.]+\.(toml|txt|png):')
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

    # --- pictures of the author's own ---

    def convert(self, name, *args):
        """A file made by ImageMagick's convert in the work folder, the
        last of `args` the output's format."""
        path = os.path.join(self.work, name)
        subprocess.run(['convert', *args[:-1], args[-1] + path], check=True, timeout=60)
        return path

    def replace(self, which, path):
        before = self.runs()
        self.browser.find_element(By.ID, f'{which}-file').send_keys(path)
        return before

    def image(self):
        return base64.b64decode(self.browser.execute_script('return studioImage()'))

    def test_a_truecolour_photo_and_font_sheet_pack_as_intro_pack_packs_them_and_play(self):
        photo = self.convert('rose.png', 'rose:', '-resize', '320x200!', 'PNG24:')
        font = self.convert('font-rgb.png', os.path.join(ARGS.page, 'last-call', 'font.png'), 'PNG24:')
        self.edit_and_wait('picture_colours', '[0, 127]')
        self.edit_and_wait('font_colours', '[129, 143]')
        self.replace('picture', photo)
        self.wait_for(lambda s: not s['fault'] and self.image()[PICTURE_BLOCK + 768:] != b'', 'the photo packed')
        before = self.replace('font', font)
        s = self.wait_for(lambda s: not s['fault'] and s['player']['runs'] > before, 'the RGB font sheet packed')
        self.assertEqual(s['warnings'], [])
        status, message, native, _ = self.native_pack('truecolour', self.zip_files('studioSourcesZip'))
        self.assertEqual(status, 0, message)
        image = self.image()
        self.assertEqual(image, native)
        pixels = image[PICTURE_BLOCK + 768:]
        self.assertLessEqual(max(pixels), 127)
        self.assertGreater(len(set(pixels)), 100)
        self.wait_for(lambda s: s['player']['frame'] > 100 and s['player']['state'] == 'running', 'the photo playing')

    def shipped_palette(self, name):
        with open(os.path.join(ARGS.page, 'last-call', name), 'rb') as f:
            data = f.read()
        return data, next(b for k, b, _ in png_chunks(data) if k == b'PLTE')

    def test_a_128_colour_picture_lends_the_font_its_sheets_colours_and_a_font_like_its_background_is_warned_of(self):
        picture = self.convert('picture-128.png', 'rose:', '-resize', '320x200!', '-colors', '128', 'PNG8:')
        before = self.replace('picture', picture)
        s = self.wait_for(lambda s: not s['fault'] and s['player']['runs'] > before, 'the 128-colour picture')
        self.assertEqual(s['warnings'], [])
        image = self.image()
        status, message, native, folder = self.native_pack('picture-128', self.zip_files('studioSourcesZip'))
        self.assertEqual((status, message), (0, ''))
        self.assertEqual(image, native)
        # The glyphs' registers hold the font sheet's colours.
        _, plte = self.shipped_palette('font.png')
        glyphs = set(image[:64000][320 * 1 + 1:320 * 24])
        palette = image[PICTURE_BLOCK:PICTURE_BLOCK + 768]
        for r in glyphs:
            self.assertEqual(tuple(palette[3 * r:3 * r + 3]),
                             tuple((v * 63 + 127) // 255 for v in plte[3 * r:3 * r + 3]), r)
        # And the letters show: the band is more than one colour.
        with open(os.path.join(folder, 'shot.pcrun'), 'w', encoding='utf-8') as f:
            f.write('frames 400\nshot band.png\n')
        run = subprocess.run([ARGS.pcrun, '--script', 'shot.pcrun', '--image', 'intro.img', 'intro'],
                             cwd=folder, capture_output=True, text=True, timeout=120)
        self.assertIn(run.returncode, (0, 3), run.stderr)
        width, _, rgb = read_png(os.path.join(folder, 'band.png'))
        band = {rgb[3 * (y * width + x):3 * (y * width + x) + 3]
                for y in range(2 * 160, 2 * 184) for x in range(width)}
        self.assertGreater(len(band), 2)

        # A font sheet whose every colour is black: black letters on black.
        data, plte = self.shipped_palette('font.png')
        dark = os.path.join(self.work, 'dark-font.png')
        with open(dark, 'wb') as f:
            f.write(with_chunk(data, b'PLTE', bytes(len(plte))))
        self.replace('font', dark)
        s = self.wait_for(lambda s: not s['fault'] and s['warnings'], 'the dark font warned of')
        status, message, _, _ = self.native_pack('dark-font', self.zip_files('studioSourcesZip'))
        self.assertEqual(status, 0)
        self.assertRegex(message, r'^warning: font\.png: the glyphs\' colours .* under 1\.5')
        self.assertEqual([w['field'] for w in s['warnings']], ['font_sheet'])
        self.assertEqual(self.message_beside('font_sheet'), 'Warning: font_sheet: ' + warnings_of(message)[0])

    def test_a_speed_that_leaves_gaps_is_warned_of_beside_its_field_in_intro_packs_words(self):
        s = self.edit_and_wait('scroll_speed', '30')
        _, message, _, _ = self.native_pack('gaps', self.zip_files('studioSourcesZip'))
        self.assertIn('a gap of 5 columns after every glyph', message)
        said = warnings_of(message)
        self.assertEqual(self.message_beside('scroll_speed'),
                         '\n'.join('Warning: scroll_speed: ' + w for w in said))
        self.assertEqual([w['field'] for w in s['warnings']], ['scroll_speed'] * len(said))
        self.edit_and_wait('scroll_speed', '3')
        self.assertIsNone(self.message_beside('scroll_speed'))

    def test_a_number_out_of_its_fields_range_is_told_that_range(self):
        for field, typed, said in (
                ('scroll_speed', '-2', 'scroll_speed must be a whole number from 0 to 255'),
                ('slide_in_speed', 'x', 'slide_in_speed must be a whole number from 1 to 400'),
                ('glyph_width', '70000', 'glyph_width must be a whole number from 1 to 255'),
                ('end_screen_length', '-1', 'end_screen_length must be a whole number from 0 to 4000')):
            with self.subTest(field):
                shipped = self.browser.find_element(By.NAME, field).get_attribute('value')
                s = self.edit_and_refuse(field, typed)
                status, message, _, _ = self.native_pack(field, self.zip_files('studioLastSourcesZip'))
                self.assertEqual((status, reason_of(message)), (1, said))
                self.assertRegex(s['fault']['message'], r'^intro\.toml:\d+: ')
                self.assertEqual(self.message_beside(s['fault']['field']), said)
                self.edit_and_wait(field, shipped)

    def test_each_damaged_png_is_refused_as_intro_pack_refuses_it(self):
        with open(os.path.join(ARGS.page, 'last-call', 'picture.png'), 'rb') as f:
            good = f.read()
        chunks = png_chunks(good)
        idat = next(c for c in chunks if c[0] == b'IDAT')
        ihdr = next(c for c in chunks if c[0] == b'IHDR')

        def flipped(at):
            return good[:at] + bytes([good[at] ^ 0xFF]) + good[at + 1:]
        # The zlib stream's own checksum (its last four bytes) wrong, the chunk's CRC right.
        bad_adler = idat[1][:-1] + bytes([idat[1][-1] ^ 0xFF])
        cases = (
            ('a CRC error in the header', flipped(ihdr[2] + 8 + 13)),
            ('a CRC error in the pixels', flipped(idat[2] + 8 + len(idat[1]))),
            ('a zlib checksum error', with_chunk(good, b'IDAT', bad_adler)),
            ('257 palette entries', with_chunk(good, b'PLTE', bytes(257 * 3))),
            ('no palette', b''.join([good[:8]] + [good[o:o + 12 + len(b)] for k, b, o in chunks if k != b'PLTE'])),
            ('cut short', good[:len(good) // 2]),
            ('not a PNG', b'GIF89a' + good[6:]),
        )
        for what, data in cases:
            with self.subTest(what):
                path = os.path.join(self.work, 'damaged.png')
                with open(path, 'wb') as f:
                    f.write(data)
                self.replace('picture', path)
                s = self.wait_for(lambda s: s['fault'], f'{what} refused')
                files = self.zip_files('studioLastSourcesZip')
                self.assertEqual(files['picture.png'], data)
                status, message, _, _ = self.native_pack('damaged', files)
                self.assertEqual(status, 1, message)
                self.assertEqual(s['fault']['message'], message)
                self.assertEqual(s['fault']['field'], 'picture')
                self.assertEqual(self.message_beside('picture'), 'picture: ' + reason_of(message))

    def test_open_names_each_file_it_does_not_use_and_why(self):
        lone = os.path.join(self.work, 'mine.png')
        shutil.copy(os.path.join(ARGS.page, 'last-call', 'picture.png'), lone)
        status = self.browser.find_element(By.ID, 'status')
        self.browser.find_element(By.ID, 'open').send_keys(lone)
        deadline = time.monotonic() + WAIT_SECONDS
        while 'mine.png' not in status.text:
            self.assertLess(time.monotonic(), deadline, status.text)
            time.sleep(0.05)
        self.assertEqual(status.text, 'mine.png could not be opened: no manifest (.toml) or image (.img) '
                         'among the files (to use mine.png as the picture or the font sheet, choose '
                         'Replace… beside it).')
        self.browser.find_element(By.ID, 'open').send_keys('\n'.join([ARGS.shipped, lone]))
        deadline = time.monotonic() + WAIT_SECONDS
        while 'not used' not in status.text:
            self.assertLess(time.monotonic(), deadline, status.text)
            time.sleep(0.05)
        self.assertEqual(status.text, f'Opened {os.path.basename(ARGS.shipped)}. mine.png is not used: '
                         f'{os.path.basename(ARGS.shipped)} holds the whole intro.')

    def animation_frames(self, data, kind):
        """Each frame of an animation as the browser decodes it: (duration
        in microseconds, a digest of its pixels)."""
        return self.browser.execute_async_script('''
            const done = arguments[arguments.length - 1];
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const decoder = new ImageDecoder({ data: bytes, type: arguments[1] });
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
            })().catch((e) => done(String(e)));''', base64.b64encode(data).decode(), kind)

    def record(self, kind, frames):
        """The studio's recording of `frames` frames as `kind`, and pcrun's
        of intro-pack's image of the same sources."""
        Select(self.browser.find_element(By.ID, 'record-format')).select_by_value(kind)
        field = self.browser.find_element(By.ID, 'record-frames')
        field.clear()
        field.send_keys(str(frames))
        before = self.browser.execute_script('return studioRecording()')
        self.browser.find_element(By.ID, 'download-recording').click()
        deadline = time.monotonic() + WAIT_SECONDS
        while self.browser.execute_script('return studioRecording()') in (None, before):
            self.assertLess(time.monotonic(), deadline, self.browser.find_element(By.ID, 'status').text)
            time.sleep(0.05)
        recording = base64.b64decode(self.browser.execute_script('return studioRecording()'))
        _, _, image, folder = self.native_pack('recorded', self.zip_files('studioSourcesZip'))
        with open(os.path.join(folder, 'script.pcrun'), 'w', encoding='utf-8') as f:
            f.write(f'record native.{kind} {frames}\nframes {frames + 1}\n')
        run = subprocess.run([ARGS.pcrun, '--script', 'script.pcrun', '--image', 'intro.img', 'intro'],
                             cwd=folder, capture_output=True, text=True, timeout=120)
        self.assertIn(run.returncode, (0, 3), run.stderr)
        with open(os.path.join(folder, f'native.{kind}'), 'rb') as f:
            return recording, f.read()

    def test_the_recording_is_pcruns_record_of_the_same_image_a_webp_byte_for_byte_or_a_gif(self):
        self.edit_and_wait('scroll_text', SHORT_TEXT)
        # Past the fade in, so that the frames differ.
        webp, native = self.record('webp', 300)
        self.assertEqual(webp[:4] + webp[8:12], b'RIFFWEBP')
        frames = self.animation_frames(webp, 'image/webp')
        self.assertIsInstance(frames, list, frames)
        self.assertEqual(frames, self.animation_frames(native, 'image/webp'))
        self.assertGreater(len(frames), 200)
        # 70.086 frames a second, each to its millisecond: 300 frames last 4,280 ms.
        self.assertEqual(sum(d for d, _ in frames) // 1000, 4280)
        self.assertEqual(webp, native)
        # GIF, the second choice, as pcrun's frame for frame.
        gif, native = self.record('gif', 150)
        seen, expected = self.animation_frames(gif, 'image/gif'), self.animation_frames(native, 'image/gif')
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


class StudioLicence(unittest.TestCase):
    def test_the_tools_module_holds_libimagequant_and_none_of_the_fonts_glyphs(self):
        """studio-tools.wasm is under the GPL version 3 or later for its
        libimagequant, so it must not carry the GPL-2 glyphs (the player's
        module draws text)."""
        with open(ARGS.fonts, encoding='utf-8') as f:
            tables = f.read()
        glyphs = re.search(r'kFont8x16\[[^\]]*\]\s*=\s*\{(.*?)\};', tables, re.S).group(1)
        font = bytes(int(v, 16) for v in re.findall(r'0x([0-9a-fA-F]+)', glyphs))
        self.assertEqual(len(font), 4096)
        with open(os.path.join(ARGS.page, 'pc.wasm'), 'rb') as f:
            self.assertIn(font[16 * 0x41:16 * 0x45], f.read())
        with open(os.path.join(ARGS.page, 'studio-tools.wasm'), 'rb') as f:
            tools = f.read()
        for at in range(0, 4096, 64):
            if any(font[at:at + 64]):
                self.assertNotIn(font[at:at + 64], tools, at)
        with open(os.path.join(ARGS.page, 'studio-vendor-licences.txt'), encoding='utf-8') as f:
            licences = f.read()
        self.assertIn('passed on\nunder the terms of the GPL version 3 or later', licences)
        for library in ('libimagequant_2.17', 'libwebp_', 'libpng1.6_', 'zlib_'):
            self.assertIn(f'== {library}', licences)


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
    for option in ('--page', '--pack', '--pcrun', '--shipped', '--fonts', '--work'):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ('page', 'pack', 'pcrun', 'shipped', 'fonts', 'work'):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()

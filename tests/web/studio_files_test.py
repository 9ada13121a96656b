#!/usr/bin/python3
"""The intro studio handed hostile files and storage, in headless Chromium.

studio_files_test.py --page DIR --pack INTRO_PACK --pcrun PCRUN --work DIR

Opens zips and files that a careless or hostile author might hand it
(huge entries in small zips, keys named after JavaScript's own, folders
and two manifests), starts over stored work of another shape, fails its
tools module under it and downloads within the pause after typing; each
case with the line the studio must say, held against the native intro-pack
where intro-pack has a word for it.
"""

import argparse
import base64
import io
import os
import re
import struct
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_test  # noqa: E402
from studio_test import SHORT_TEXT, WAIT_SECONDS, StudioPage, palette_png  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

ARGS = None
SOURCES = ('intro.toml', 'scroll.txt', 'end_screen.txt', 'end_screen.colours', 'picture.png', 'font.png')
SET_ASIDE = 'your saved work could not be read; it is kept as a download'


def shipped_sources():
    sources = {}
    for name in SOURCES:
        with open(os.path.join(ARGS.page, 'last-call', name), 'rb') as f:
            sources[name] = f.read()
    return sources


def with_manifest(change):
    """The shipped sources with the manifest's text changed by `change`."""
    sources = shipped_sources()
    sources['intro.toml'] = change(sources['intro.toml'].decode()).encode()
    return sources


def first_cell(key):
    return lambda m: m.replace('{ x = 1, y = 1,', '{ x = 1, y = 1, ' + key + ' = 1,', 1)


class Studio(StudioPage):
    """The studio from the shipped intro, nothing kept, and what the tests do with it."""

    def setUp(self):
        self.browser.get(self.server.url + 'studio-vendor-licences.txt')
        self.browser.execute_script('localStorage.clear()')
        self.load()

    def load(self):
        self.browser.get(self.server.url + 'studio.html')
        self.wait_for(lambda s: s['imageSize'] and s['player'] and s['player']['runs'] >= 1,
                      'the studio playing')

    def status(self):
        return self.browser.find_element(By.ID, 'status').text

    def kept_line(self):
        return self.browser.find_element(By.ID, 'kept').text

    def image(self):
        return base64.b64decode(self.browser.execute_script('return studioImage()'))

    def shipped_image(self):
        with open(ARGS.shipped, 'rb') as f:
            return f.read()

    def open_zip(self, name, entries, stated=None):
        """Opens a zip of `entries`, whose directory and local headers say
        the sizes in `stated` (by entry) in place of the true ones."""
        path = os.path.join(self.work, name)
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            for entry, data in entries.items():
                z.writestr(entry, data)
        if stated:
            with open(path, 'rb') as f:
                data = bytearray(f.read())
            with zipfile.ZipFile(path) as z:
                infos = {i.filename: i for i in z.infolist()}
                central = z.start_dir
            for entry, size in stated.items():
                struct.pack_into('<I', data, infos[entry].header_offset + 22, size)
                at = central
                while data[at + 46:at + 46 + len(entry.encode())] != entry.encode():
                    at = data.index(b'PK\x01\x02', at + 4)
                struct.pack_into('<I', data, at + 24, size)
            with open(path, 'wb') as f:
                f.write(data)
        self.browser.execute_script("document.getElementById('status').textContent = ''")
        self.browser.find_element(By.ID, 'open').send_keys(path)
        deadline = time.monotonic() + WAIT_SECONDS
        while not self.status():
            self.assertLess(time.monotonic(), deadline, f'{name} was not opened or refused')
            time.sleep(0.02)
        return self.status()


class StudioFiles(Studio):
    # --- what a zip holds ---

    def test_a_zip_is_read_from_its_directory_with_intro_packs_bounds_and_words(self):
        refused = 'sources.zip could not be opened: '
        # (what, the zip's entries, the sources intro-pack is given for its
        # word, or None for the studio's own line)
        cases = (
            ('an end screen of 100 MB in a small zip',
             dict(shipped_sources(), **{'end_screen.txt': b' ' * (100 << 20)}),
             dict(shipped_sources(), **{'end_screen.txt': b' ' * (70 << 10)}), None),
            ('a picture of 5 MiB',
             dict(shipped_sources(), **{'picture.png': b'\x89PNG\r\n\x1a\n' + bytes(5 << 20)}),
             dict(shipped_sources(), **{'picture.png': b'\x89PNG\r\n\x1a\n' + bytes(5 << 20)}), None),
            ('a manifest of 70 KiB',
             with_manifest(lambda m: m + '#' * (70 << 10) + '\n'),
             with_manifest(lambda m: m + '#' * (70 << 10) + '\n'), None),
            ('a key named constructor',
             with_manifest(lambda m: 'constructor = 1\n' + m),
             with_manifest(lambda m: 'constructor = 1\n' + m), None),
            ('a key named __proto__',
             with_manifest(lambda m: '__proto__ = "picture.png"\n' + m),
             with_manifest(lambda m: '__proto__ = "picture.png"\n' + m), None),
            ('a glyph cell key named __proto__',
             with_manifest(first_cell('__proto__')), with_manifest(first_cell('__proto__')), None),
            ('a key with escape sequences in it',
             with_manifest(lambda m: '"\\u001b]0;owned\\u0007" = 1\n' + m),
             with_manifest(lambda m: '"\\u001b]0;owned\\u0007" = 1\n' + m), None),
            ('an end screen of 100 MB that says it has 100 bytes',
             dict(shipped_sources(), **{'end_screen.txt': b' ' * (100 << 20)}),
             dict(shipped_sources(), **{'end_screen.txt': b' ' * (70 << 10)}), None,
             {'end_screen.txt': 100}),
            ('two manifests',
             {**{f'a/{n}': d for n, d in shipped_sources().items()},
              **{f'b/{n}': d for n, d in shipped_sources().items()}},
             None, 'sources.zip: more than one manifest (a/intro.toml, b/intro.toml); open one at a time'),
        )
        for what, entries, native, line, *stated in cases:
            with self.subTest(what):
                self.edit_and_wait('scroll_text', SHORT_TEXT)
                image = self.image()
                if native is not None:
                    status, message, _, _ = self.native_pack(what.replace(' ', '_'), native)
                    self.assertEqual(status, 1)
                    line = message
                self.assertEqual(self.open_zip('sources.zip', entries, *stated), refused + line + '.')
                # Nothing of it taken: the work from before plays on, and takes edits.
                self.assertEqual(self.image(), image)
                self.assertEqual(self.browser.find_element(By.NAME, 'scroll_text').get_attribute('value'),
                                 SHORT_TEXT)
                self.edit_and_wait('scroll_speed', '2')

    def test_a_zip_gives_the_sources_of_its_manifests_folder_and_names_no_prototype(self):
        other_picture = palette_png(320, 200)
        cases = (
            ('the manifest in a folder, other pictures beside it',
             {**{f'mine/{n}': d for n, d in shipped_sources().items()},
              'other/picture.png': other_picture, 'picture.png': other_picture},
             shipped_sources(),
             ' sources.zip: other/picture.png is not used: mine/intro.toml does not name it.'
             ' sources.zip: picture.png is not used: mine/intro.toml does not name it.'),
            ('a scroll text named __proto__',
             {**with_manifest(lambda m: m.replace('"scroll.txt"', '"__proto__"')),
              '__proto__': SHORT_TEXT.encode()},
             {**with_manifest(lambda m: m.replace('"scroll.txt"', '"__proto__"')),
              '__proto__': SHORT_TEXT.encode()},
             ' sources.zip: scroll.txt is not used: intro.toml does not name it.'),
            ('a picture named constructor, found in the folder above',
             {**{f'in/{n}': d for n, d in
                 with_manifest(lambda m: m.replace('"picture.png"', '"../constructor"')).items()
                 if n != 'picture.png'},
              'constructor': shipped_sources()['picture.png']},
             None, ''),
        )
        for what, entries, native, unused in cases:
            with self.subTest(what):
                self.edit_and_wait('scroll_text', SHORT_TEXT + re.sub('[^A-Z ]', '', what.upper()))
                # Each entry not taken named, with why.
                self.assertEqual(self.open_zip('sources.zip', entries), 'Opened sources.zip.' + unused)
                self.wait_for(lambda s: not s['fault'] and self.image() != b'' and
                              s['player']['runs'] >= 1, f'{what} packed')
                expected = self.shipped_image()
                if native is not None:
                    status, message, expected, _ = self.native_pack(what.replace(' ', '_'), native)
                    self.assertEqual(status, 0, message)
                self.assertEqual(self.image(), expected)

    # --- what the fields show is what downloads ---

    def test_a_download_within_the_pause_after_typing_packs_what_the_fields_show(self):
        capture = '''
            const [name, text, button, done] = arguments;
            const blobs = [];
            const create = URL.createObjectURL;
            URL.createObjectURL = (blob) => { blobs.push(blob); return create.call(URL, blob); };
            const field = document.getElementsByName(name)[0];
            field.value = text;
            field.dispatchEvent(new Event('input', { bubbles: true }));
            document.getElementById(button).click();
            URL.createObjectURL = create;
            if (!blobs.length) { done(null); return; }
            blobs[0].arrayBuffer().then((b) => {
              let s = '';
              for (const c of new Uint8Array(b)) s += String.fromCharCode(c);
              done(btoa(s));
            });'''
        cases = (
            ('the image, a new scroll text', 'scroll_text', SHORT_TEXT, 'download-image', True),
            ('the image, a new speed', 'scroll_speed', '2', 'download-image', True),
            ('the sources, a new speed', 'scroll_speed', '1', 'download-sources', True),
            ('the image, a speed that breaks a rule', 'scroll_speed', 'x', 'download-image', False),
        )
        for what, field, text, button, packs in cases:
            with self.subTest(what):
                self.load()
                got = self.browser.execute_async_script(capture, field, text, button)
                status, message, image, _ = self.native_pack(
                    field, self.zip_files('studioLastSourcesZip'))
                if not packs:
                    self.assertIsNone(got)
                    self.assertEqual(status, 1)
                    self.assertEqual(self.state()['fault']['message'], message)
                    continue
                self.assertEqual(status, 0, message)
                data = base64.b64decode(got)
                if button == 'download-sources':
                    with zipfile.ZipFile(io.BytesIO(data)) as z:
                        status, message, data, _ = self.native_pack(
                            'downloaded', {n: z.read(n) for n in z.namelist()})
                self.assertEqual(data, image)

    # --- stored work ---

    def test_stored_work_of_another_shape_is_set_aside_and_the_shipped_intro_starts(self):
        self.edit_and_wait('scroll_text', SHORT_TEXT)
        good = self.browser.execute_script("return localStorage.getItem('intro-studio.work')")
        self.assertIn('"cells"', good)

        def changed(change):
            import json
            work = json.loads(good)
            change(work)
            return json.dumps(work)

        cases = (
            ('not JSON', good[:len(good) // 2]),
            ('a list', '[1, 2, 3]'),
            ('cells not a list', changed(lambda w: w.update(cells='A'))),
            ('a field stored as a number', changed(lambda w: w['fields'].update(scroll_speed=3))),
            ('a row without its fields', changed(lambda w: w['cycle'].append({'first': '1'}))),
            ('an order without its codes', changed(lambda w: w['orders'].update(
                wipe_order={'name': 'table', 'codes': None}))),
            ('a picture in bad base64', changed(lambda w: w.update(picture='not base64!'))),
            ('an end screen of 3 bytes', changed(lambda w: w.update(endScreen='AAAA'))),
            ('no fields', changed(lambda w: w.pop('fields'))),
        )
        for what, stored in cases:
            with self.subTest(what):
                self.browser.execute_script("localStorage.setItem('intro-studio.work', arguments[0])", stored)
                self.load()
                self.assertEqual(self.kept_line(), SET_ASIDE)
                link = self.browser.find_element(By.CSS_SELECTOR, '#kept a[download]')
                self.assertEqual(link.text, 'download')
                kept = self.browser.execute_async_script('''
                    const done = arguments[arguments.length - 1];
                    fetch(document.querySelector('#kept a').href).then((r) => r.text()).then(done);''')
                self.assertEqual(kept, stored)
                self.assertEqual(self.browser.execute_script(
                    "return localStorage.getItem('intro-studio.unreadable-work')"), stored)
                self.assertEqual(self.image(), self.shipped_image())
                # And the studio works: an edit packs, plays and is kept.
                self.edit_and_wait('scroll_speed', '2')
                self.load()
                self.assertEqual(self.browser.find_element(By.NAME, 'scroll_speed').get_attribute('value'), '2')
                self.assertNotEqual(self.kept_line(), SET_ASIDE)


# A module that fails as an aborted one does: the call named in
# window.breakStudioTools throws, and every call after it too.
BREAK_TOOLS = '''
(() => {
  let real;
  Object.defineProperty(window, 'create_studio_tools', {
    configurable: true,
    set(f) { real = f; },
    get() {
      return real && (async (options) => {
        const module = await real(options);
        const ccall = module.ccall;
        let dead = false;
        module.ccall = (name, ...rest) => {
          if (dead || window.breakStudioTools === name) {
            dead = true;
            window.breakStudioTools = null;
            throw new WebAssembly.RuntimeError('unreachable');
          }
          return ccall.call(module, name, ...rest);
        };
        return module;
      });
    },
  });
})();'''


class StudioToolsFail(Studio):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.browser.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': BREAK_TOOLS})

    def test_a_failure_in_the_tools_module_starts_it_again_and_keeps_the_work(self):
        self.edit_and_wait('scroll_text', SHORT_TEXT)
        image = self.image()
        for call, act in (
                ('studio_read_manifest', lambda: self.open_zip('shipped.zip', shipped_sources())),
                ('studio_pack', lambda: self.set_field('scroll_speed', '2') or self.wait_for(
                    lambda s: 'tools failed' in self.status(), 'the failure said'))):
            with self.subTest(call):
                runs = self.runs()
                self.browser.execute_script('window.breakStudioTools = arguments[0]', call)
                act()
                self.assertRegex(self.status(), re.escape("the studio's tools failed (unreachable) and are "
                                                          'starting again'))
                # A new module packs the work as it stands and plays it.
                self.wait_for(lambda s: not s['fault'] and s['player']['runs'] > runs, 'the work again')
                self.assertEqual(self.browser.find_element(By.NAME, 'scroll_text').get_attribute('value'),
                                 SHORT_TEXT)
                if call == 'studio_read_manifest':
                    self.assertEqual(self.image(), image)
                # Everything works again: opening the zip takes the shipped intro.
                self.assertEqual(self.open_zip('shipped.zip', shipped_sources()), 'Opened shipped.zip.')
                self.wait_for(lambda s: not s['fault'] and self.browser.find_element(
                    By.NAME, 'scroll_text').get_attribute('value') != SHORT_TEXT, 'the zip opened')
                self.assertEqual(self.image(), self.shipped_image())
                self.edit_and_wait('scroll_text', SHORT_TEXT)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ('--page', '--pack', '--pcrun', '--shipped', '--work'):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ('page', 'pack', 'pcrun', 'shipped', 'work'):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    studio_test.ARGS = ARGS
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""The page and the studio as a screen reader and the keyboard alone meet them.

a11y_test.py --page DIR --pcrun PCRUN --axe AXE_JS --work DIR

Reads what Chromium's accessibility tree holds (the DevTools protocol's
Accessibility.getFullAXTree) while drunk is walked to its result by keys
alone, holds the result against the native PCRUN's text capture, watches
the live region, walks every control with Tab, and runs the axe-core audit
(AXE_JS, the copy the build installed from the pinned lock file) on the
page and the studio. WORK keeps the tree as read at the first question
and at the result.
"""

import argparse
import os
import subprocess
import sys
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402
from browser_test import PageTest  # noqa: E402

ARGS = None
WAIT_SECONDS = 20

# Box drawing, shades and blocks, and the blanks that are not 20h, as
# pcrun's text capture writes them (code page 437 as Unicode).
DRAWN = {chr(c) for c in range(0x2500, 0x25A1)} | {'\u00a0'}

# The touch keys' names, in their order on the screen.
DRUNK_KEYS = ['Escape', 'Up arrow', 'Backspace', '7', '8', '9', 'Y', 'Down arrow', 'N',
              '4', '5', '6', 'Show system keyboard', 'Enter', '1', '2', '3', 'Period', '0']

# Roles a person acts on: each needs a name.
CONTROL_ROLES = {'button', 'link', 'textbox', 'application', 'checkbox', 'combobox',
                 'listbox', 'menuitem', 'radio', 'slider', 'spinbutton', 'switch', 'tab'}


def spoken(line):
    """A captured row as the page says it."""
    return ' '.join(''.join(' ' if c in DRAWN else c for c in line).split())


class Tree:
    """The accessibility tree as Chromium holds it at one moment."""

    def __init__(self, browser):
        browser.execute_cdp_cmd('Accessibility.enable', {})
        nodes = browser.execute_cdp_cmd('Accessibility.getFullAXTree', {})['nodes']
        self.nodes = [n for n in nodes if not n.get('ignored')]

    @staticmethod
    def value(node, key):
        return (node.get(key) or {}).get('value', '')

    def of_role(self, role):
        return [n for n in self.nodes if self.value(n, 'role') == role]

    def texts(self):
        return [self.value(n, 'name') for n in self.of_role('StaticText')]

    def screen(self):
        """The PC screen's node: (name, description)."""
        [node] = self.of_role('application')
        return self.value(node, 'name'), self.value(node, 'description')

    def current_line(self):
        lines = [t for t in self.texts() if t.startswith('Current line: ')]
        return lines[0].removeprefix('Current line: ') if lines else ''

    def controls(self):
        """Every node a person acts on: (role, name, properties)."""
        out = []
        for n in self.nodes:
            props = {p['name']: p['value'].get('value') for p in n.get('properties', [])}
            if self.value(n, 'role') in CONTROL_ROLES or props.get('focusable') and \
                    self.value(n, 'role') not in ('RootWebArea',):
                out.append((self.value(n, 'role'), self.value(n, 'name'), props))
        return out

    def excerpt(self):
        """The screen's node and the text beside it, as a person hears them."""
        name, description = self.screen()
        lines = [f'application "{name}"', f'  description: "{description}"']
        lines += [f'  StaticText "{t}"' for t in self.texts()
                  if t.startswith('Current line: ')]
        said = [self.value(n, 'name') for n in self.of_role('log')]
        lines.append(f'log "{said[0]}" (polite), its last lines:' if said else 'no log')
        return lines


class ScreenReaderPage(PageTest):
    def tree(self):
        return Tree(self.browser)

    def said_log(self):
        """Every line the live region has been given since the page was
        opened (kept by a watcher on it), in order."""
        return self.browser.execute_script('return window.saidLines.slice()')

    def said_now(self):
        """The lines the live region holds now."""
        return self.browser.execute_script(
            'return [...document.getElementById("screen-said").children].map((p) => p.textContent)')

    def watch_said(self):
        self.browser.execute_script('''
            window.saidLines = [];
            new MutationObserver((changes) => {
              for (const c of changes)
                for (const n of c.addedNodes) window.saidLines.push(n.textContent);
            }).observe(document.getElementById('screen-said'), {childList: true});''')

    def open_waiting(self, program):
        self.open(program)
        self.wait_for({'waiting', 'running'}, program)

    def tab_to_screen(self):
        """The keyboard alone, from the top of the page to the screen."""
        self.browser.execute_script('document.activeElement.blur(); window.focus()')
        for _ in range(30):
            if self.browser.switch_to.active_element.get_attribute('id') == 'screen':
                return
            ActionChains(self.browser).send_keys(Keys.TAB).perform()
        self.fail('Tab never reached the screen')

    def pcrun_text(self, name, keys):
        """The native pcrun's text capture after `keys` (script lines)."""
        folder = os.path.join(self.work, 'a11y', name)
        os.makedirs(folder, exist_ok=True)
        script = os.path.join(folder, 'script.pcrun')
        with open(script, 'w', encoding='utf-8') as f:
            f.write('\n'.join(keys + ['text -']) + '\n')
        run = subprocess.run([ARGS.pcrun, '--script', script, 'drunk'], cwd=folder,
                             capture_output=True, text=True, timeout=120)
        self.assertIn(run.returncode, (0, 3), run.stderr)
        return [spoken(line) for line in run.stdout.splitlines()[:-1] if spoken(line)]

    def audit(self, what):
        """axe-core's violations of impact serious or critical."""
        with open(ARGS.axe, encoding='utf-8') as f:
            self.browser.execute_script(f.read())
        result = self.browser.execute_async_script('''
            const done = arguments[arguments.length - 1];
            axe.run(document, {resultTypes: ['violations']}).then(
              (r) => done(r.violations.map((v) => ({id: v.id, impact: v.impact,
                nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5)}))),
              (e) => done([{id: 'axe failed', impact: 'critical', nodes: [String(e)]}]));''')
        bad = [v for v in result if v['impact'] in ('serious', 'critical')]
        self.assertEqual(bad, [], f'{what}: {bad}')


class DrunkByEar(ScreenReaderPage):
    # The walk of one "12 oz. Beer", 160 pounds, just now: what is typed at
    # each question the tree shows at the cursor.
    WALK = [
        (['Space'], None),
        (['Down', 'Down', 'Down'], None),
        (['Enter'], 'How many drinks of 12 oz. Beer did you have?: ?'),
        (['1', 'Enter'], 'Did you drink anything else? [y/N]:'),
        (['n', 'Enter'], 'What is your weight in pounds:'),
        (['1', '6', '0', 'Enter'], 'How long ago in minutes did you have the drink (ENTER for none):'),
    ]

    def test_walked_to_its_result_by_keys_alone_each_question_and_the_level_read_from_the_tree(self):
        self.open_waiting('drunk')
        self.tab_to_screen()
        self.assertEqual(self.tree().screen()[0], "drunk's text screen")
        for keys, question in self.WALK:
            self.press(keys)
            self.wait_for({'waiting'}, ' '.join(keys))
            if question is None:
                continue
            tree = self.tree()
            self.assertEqual(tree.current_line(), question)
            name, description = tree.screen()
            self.assertTrue(description.startswith(f'Current line: {question}'), description)
            if question.startswith('How many drinks'):
                self.keep('tree-first-question.txt', tree)
            # The focus never left the screen.
            self.assertEqual(self.browser.switch_to.active_element.get_attribute('id'), 'screen')
        self.press(['Enter'])
        self.wait_for({'waiting'}, 'the gauge')
        tree = self.tree()
        self.keep('tree-result.txt', tree)
        name, _ = tree.screen()
        reference = self.pcrun_text('gauge', ['key Space', 'key Down Down Down', 'key Enter',
                                              'type 1', 'key Enter', 'type n', 'key Enter',
                                              'type 160', 'key Enter', 'key Enter'])
        self.assertEqual(reference, ['You are buzzed.', 'Your blood alcohol level is .02376'])
        self.assertEqual(name, "drunk's gauge: " + ' '.join(reference))
        # The rows beside the canvas hold the same words.
        texts = tree.texts()
        for line in reference:
            self.assertIn(line, texts)

    def keep(self, name, tree):
        lines = tree.excerpt()
        lines += [f'    "{t}"' for t in self.said_now()[-6:]]
        path = os.path.join(self.work, name)
        with open(path, 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')


    def test_the_live_region_says_each_new_line_once(self):
        self.open_waiting('drunk')
        self.focus_screen()
        self.watch_said()
        menu = self.pcrun_text('menu', ['key Space'])
        # (what, keys, the lines said for them)
        cases = [
            ('the menu', ['Space'], menu),
            ('the marker moved', ['Down'], ['* 12 oz. Light Beer']),
            ('a question', ['Down', 'Down', 'Enter'],
             ['* 12 oz. Imported Beer', '* 12 oz. Beer', 'How many drinks of 12 oz. Beer did you have?: ?']),
            ('its answer being typed', ['1'], []),
            ('the total and the next question', ['Enter'],
             ['You have absorbed .54 ounces of pure alcohol so far.',
              'Did you drink anything else? [y/N]:']),
            ('the result', ['n', 'Enter', '1', '6', '0', 'Enter', 'Enter'],
             ['What is your weight in pounds:',
              'How long ago in minutes did you have the drink (ENTER for none):',
              'You are buzzed.', 'Your blood alcohol level is .02376']),
        ]
        for what, keys, lines in cases:
            with self.subTest(what):
                before = len(self.said_log())
                # A key at a time, each awaited, as a person types.
                for key in keys:
                    self.press([key])
                    self.wait_for({'waiting'}, f'{what}: {key}')
                self.assertEqual(self.said_log()[before:], lines)


class ControlsByKeyboard(ScreenReaderPage):
    def show_keys(self):
        self.browser.find_element(By.ID, 'show-keys').click()
        self.assertEqual(self.browser.find_element(By.ID, 'show-keys').get_attribute('aria-pressed'),
                         'true')

    def test_every_control_has_a_name_a_role_and_says_its_state(self):
        self.open_waiting('drunk')
        self.show_keys()
        tree = self.tree()
        controls = tree.controls()
        for role, name, props in controls:
            self.assertTrue(role and name.strip(), f'{role} "{name}" {props}')
        buttons = {name: props for role, name, props in controls if role == 'button'}
        self.assertEqual([name for name in buttons if name in DRUNK_KEYS], DRUNK_KEYS)
        for name, pressed in (('drunk', 'true'), ('intro', 'false'), ('Keys', 'true'),
                              ('Full screen', 'false')):
            self.assertEqual(buttons[name].get('pressed'), pressed, name)
        self.assertIn(('textbox', 'Type here'), [(r, n) for r, n, _ in controls])

    def test_the_keyboard_alone_reaches_every_control_with_the_focus_in_sight(self):
        self.open_waiting('drunk')
        self.show_keys()
        wanted = set(self.browser.execute_script('''
            return [...document.querySelectorAll('a[href], button, input, [tabindex]')]
              .filter((e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length)
              .map((e) => e.id || e.getAttribute('aria-label') || e.textContent)'''))
        self.browser.execute_script('document.activeElement.blur(); window.focus()')
        reached, order = set(), []
        for _ in range(3 * len(wanted)):
            active = self.browser.switch_to.active_element
            key = Keys.TAB
            if active.tag_name != 'body':
                # The screen's focus is drawn on the edge of its stage.
                seen = self.browser.execute_script('''
                    const e = document.activeElement;
                    const s = getComputedStyle(e.id === 'screen' ? e.parentElement : e);
                    return [e.id || e.getAttribute('aria-label') || e.textContent,
                            e.matches(':focus-visible'), s.outlineStyle, s.outlineWidth];''')
                self.assertTrue(seen[1], f'{seen[0]}: not :focus-visible')
                self.assertNotEqual(seen[2], 'none', f'{seen[0]}: no outline')
                if seen[0] not in reached:
                    order.append(seen[0])
                reached.add(seen[0])
                # The screen keeps Tab for the program; F6 leaves it.
                if seen[0] == 'screen':
                    key = Keys.F6
            if reached == wanted:
                break
            ActionChains(self.browser).send_keys(key).perform()
        self.assertEqual(reached, wanted, f'reached in order: {order}')
        # In page order, wherever the walk began: the header, the screen,
        # the keys under it.
        top = order.index('drunk')
        order = order[top:] + order[:top]
        self.assertLess(order.index('drunk'), order.index('screen'))
        self.assertLess(order.index('screen'), order.index('Escape'))
        # A touch key pressed from the keyboard types for the program and
        # keeps the focus.
        enter = self.browser.find_element(By.CSS_SELECTOR, '#touch-keys [aria-label="Enter"]')
        enter.send_keys(Keys.ENTER)
        deadline = time.monotonic() + WAIT_SECONDS
        menu = 'Please select a drink using the cursor keys or ESC to quit.'
        while menu not in self.said_now():
            self.assertLess(time.monotonic(), deadline, 'Enter on the Enter key did not reach drunk')
            time.sleep(0.05)
        self.assertEqual(self.browser.switch_to.active_element, enter)

    def test_axe_finds_nothing_serious_on_the_page(self):
        for program in ('drunk', 'intro'):
            with self.subTest(program):
                self.open_waiting(program)
                self.show_keys()
                self.audit(program)

    def test_axe_finds_nothing_serious_in_the_studio(self):
        self.browser.get('about:blank')
        self.browser.get(self.server.url + 'studio.html')
        deadline = time.monotonic() + WAIT_SECONDS
        while not self.browser.execute_script(
                'return !!(window.studioState && studioState() && studioState().player)'):
            self.assertLess(time.monotonic(), deadline, 'the studio never played')
            time.sleep(0.05)
        self.audit('the studio')


class IntroByEar(ScreenReaderPage):
    def wait_for_name(self, start, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while not Tree(self.browser).screen()[0].startswith(start):
            self.assertLess(time.monotonic(), deadline, f'{what}: {Tree(self.browser).screen()}')
            time.sleep(0.05)

    def test_the_canvas_names_the_picture_while_it_plays_and_the_end_screen_when_it_ends(self):
        self.need_intro()
        self.open('intro')
        self.wait_for({'running'}, 'the intro')
        self.focus_screen()
        self.wait_for_name("intro's picture: ", 'the picture')
        self.press(['Esc'])
        self.wait_for({'ended'}, 'Esc')
        name, _ = self.tree().screen()
        words = self.browser.execute_script(
            'return [...document.getElementById("screen-lines").children]'
            '.map((d) => d.textContent).filter(Boolean)')
        self.assertTrue(words)
        self.assertEqual(name, "intro's end screen: " + ' '.join(words))
        # Its words are said, and then that it has ended.
        said = self.said_now()
        self.assertEqual(said[-1], 'intro has ended.')
        self.assertEqual(said[-1 - len(words):-1], words)

    def test_the_studio_player_has_the_same_words(self):
        self.need_intro()
        self.browser.get('about:blank')
        self.browser.get(self.server.url + 'studio.html')
        deadline = time.monotonic() + WAIT_SECONDS
        while self.browser.execute_script(
                'return !(window.pageHost && pageHost.player.status().state === "running")'):
            self.assertLess(time.monotonic(), deadline, 'the studio never played')
            time.sleep(0.05)
        self.focus_screen()
        self.wait_for_name("intro's picture: ", 'the studio\'s picture')
        self.press(['Esc'])
        while self.browser.execute_script('return pageHost.player.status().state') != 'ended':
            self.assertLess(time.monotonic(), deadline + WAIT_SECONDS, 'the studio intro never ended')
            time.sleep(0.05)
        self.assertTrue(Tree(self.browser).screen()[0].startswith("intro's end screen: "))

    def test_less_motion_is_offered_the_end_screen_and_may_still_play_it(self):
        self.need_intro()
        self.browser.execute_cdp_cmd('Emulation.setEmulatedMedia', {
            'features': [{'name': 'prefers-reduced-motion', 'value': 'reduce'}]})
        try:
            for choice in ('skip', 'play'):
                with self.subTest(choice):
                    self.open('intro')
                    offer = self.browser.find_element(By.ID, 'motion-offer')
                    deadline = time.monotonic() + WAIT_SECONDS
                    while not offer.is_displayed():
                        self.assertLess(time.monotonic(), deadline, 'no offer')
                        time.sleep(0.05)
                    # Nothing plays until the choice is made.
                    self.assertIsNone(self.state())
                    self.browser.find_element(By.ID, f'motion-{choice}').click()
                    if choice == 'play':
                        self.wait_for({'running'}, 'the intro played after all')
                        continue
                    # The moving picture stays veiled until the end screen.
                    while True:
                        # Read in one turn of the page.
                        state, covered = self.browser.execute_script('''
                            const n = document.getElementById('notice');
                            const c = document.getElementById('screen');
                            return [pageState().state,
                                    !n.hidden && getComputedStyle(c).visibility === 'hidden'];''')
                        if state == 'ended':
                            break
                        self.assertTrue(covered, 'the picture showed')
                        self.assertLess(time.monotonic(), deadline + WAIT_SECONDS, 'never ended')
                        time.sleep(0.02)
                    self.assertTrue(self.tree().screen()[0].startswith("intro's end screen: "))
                    self.assertFalse(self.notice()['over'])
        finally:
            self.browser.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': []})


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--page', required=True)
    parser.add_argument('--pcrun', required=True)
    parser.add_argument('--axe', required=True)
    parser.add_argument('--work', required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ('page', 'pcrun', 'axe', 'work'):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    browser_test.ARGS = ARGS
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()

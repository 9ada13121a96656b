#!/usr/bin/python3
"""Measures the page: each of its files (raw and gzip), the time
from loading the page to its first frame, and the tab's CPU use while drunk
waits for a key and while intro runs, in headless Chromium.

bench/web/measure.py [PAGE_DIR]      (default: build-web/web)

RUN_SECONDS (default 10) is how long each CPU figure is taken over, LOADS
(default 7) how often the page is loaded for the first-frame time. CPU use
is the renderer process's (its main thread runs the program and draws the
canvas), from /proc/PID/stat, and beside it the main thread's busy time as
Chromium's own Performance.getMetrics counts it (TaskDuration).
"""

import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'tests', 'web'))
import browser_test  # noqa: E402  (the page's server and the browser, as the tests start them)

RUN_SECONDS = float(os.environ.get('RUN_SECONDS', '10'))
LOADS = int(os.environ.get('LOADS', '7'))
TICKS = os.sysconf('SC_CLK_TCK')


def sizes(folder):
    """Each file of the page's folder, raw and gzip -9, and the sums: the
    module (pc.wasm and pc.js, both programs), what a visit loads (the
    module, the page, drunk's picture), and the whole folder as the
    service worker keeps it (the app's icons too)."""
    rows = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            continue
        with open(path, 'rb') as data:
            raw = data.read()
        rows.append((name, len(raw), len(gzip.compress(raw, 9))))
    kb = lambda n: f'{n / 1000:.1f} kB'  # noqa: E731
    print('| file | raw | gzip -9 |')
    print('|---|---|---|')
    for name, raw, packed in rows:
        print(f'| {name} | {kb(raw)} | {kb(packed)} |')
    groups = (('the module: pc.wasm + pc.js', lambda n: n in ('pc.wasm', 'pc.js')),
              ('a visit: everything but the app icons', lambda n: not n.startswith('icon-')),
              ('the whole folder', lambda n: True))
    for label, wanted in groups:
        raw = sum(r for n, r, _ in rows if wanted(n))
        packed = sum(p for n, _, p in rows if wanted(n))
        print(f'| **{label}** | {kb(raw)} | **{kb(packed)}** |')


def renderers():
    """PIDs of Chromium's renderer processes."""
    pids = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                cmdline = f.read().split(b'\0')
        except OSError:
            continue
        # Chromium writes its whole command line into its first argument.
        line = b' '.join(cmdline)
        if b'chromium' in line and b'--type=renderer' in line:
            pids.append(int(pid))
    return pids


def cpu_ticks(pid):
    """utime + stime so far; 0 for a process gone (Chromium keeps a spare
    renderer, and ends and starts it as it likes)."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
    except OSError:
        return 0
    return int(fields[11]) + int(fields[12])


def busy_seconds(driver):
    """The main thread's busy time so far, and the part of it in script
    (JavaScript and WebAssembly)."""
    metrics = {m['name']: m['value']
               for m in driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
    return metrics['TaskDuration'], metrics['ScriptDuration']


def cpu_use(page, driver, label, program, ready):
    page.open(program)
    ready()
    time.sleep(1)
    pids = renderers()
    before = {p: cpu_ticks(p) for p in pids}
    tasks, script = busy_seconds(driver)
    frames = driver.execute_script('return pageState().frames')
    start = time.monotonic()
    time.sleep(RUN_SECONDS)
    elapsed = time.monotonic() - start
    used = sum(max(0, cpu_ticks(p) - before[p]) for p in pids) / TICKS
    tasks_after, script_after = busy_seconds(driver)
    tasks, script = tasks_after - tasks, script_after - script
    frames = driver.execute_script('return pageState().frames') - frames
    print(f'| {label} | {100 * used / elapsed:.2f} % | {100 * tasks / elapsed:.2f} % | '
          f'{100 * script / elapsed:.2f} % | {frames / elapsed:.1f} |')


def main():
    folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build-web/web')
    print(f'## {folder}\n')
    sizes(folder)
    browser_test.ARGS = type('Args', (), {'page': folder, 'work': '/tmp', 'pcrun': None})
    page = browser_test.PageTest('run')
    browser_test.PageTest.setUpClass()
    try:
        driver = page.browser
        driver.execute_cdp_cmd('Performance.enable', {})
        first = []
        for _ in range(LOADS):
            page.open('drunk')
            state = page.wait_for({'waiting'}, 'the title')
            first.append(state['firstFrameMs'])
        print(f'\nPage load to first frame (drunk, {LOADS} loads): median '
              f'{statistics.median(first):.0f} ms, min {min(first):.0f} ms, '
              f'max {max(first):.0f} ms\n')
        print(f'| over {RUN_SECONDS:.0f} s | renderer CPU of one core | main thread busy '
              '| of it in script | frames drawn a second |')
        print('|---|---|---|---|---|')
        cpu_use(page, driver, 'drunk waiting for a key (title)', 'drunk',
                lambda: page.wait_for({'waiting'}, 'the title'))

        def at_question():
            page.wait_for({'waiting'}, 'the title')
            page.focus_screen()
            page.press(['Space'])
            page.wait_for({'waiting'}, 'the menu')
            page.press(['Enter'])
            page.wait_for({'waiting'}, 'the question')
        cpu_use(page, driver, 'drunk waiting at a question (cursor blinking)', 'drunk',
                at_question)
        programs = driver.execute_script('return kBuiltPrograms')
        if 'intro' in programs:
            cpu_use(page, driver, 'intro running', 'intro',
                    lambda: page.wait_for({'running', 'waiting'}, 'the intro'))
    finally:
        browser_test.PageTest.tearDownClass()


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Measures the page: each of its files (raw and gzip), the time
from loading the page to its first frame, and the tab's CPU use while drunk
waits for a key and while intro runs, in headless Chromium.

bench/web/measure.py [PAGE_DIR] [--before OLD_PAGE_DIR]   (default: build-web/web)

RUN_SECONDS (default 10) is how long each CPU figure is taken over, CASES
(default all) the programs whose cases are measured ("intro"), ROUNDS
(default 3) how often each is taken, LOADS (default 7) how often the page is
loaded for the first-frame time. CPU use is summed over every process of the
browser (the GPU process, which composites, too), from /proc/PID/stat, and
beside it the renderer main thread's busy time as Chromium's own
Performance.getMetrics counts it (TaskDuration). With --before, another
build of the page (served from its own port) is measured in the same
rounds, case by case, and the ratio given. For the intro it also says how
the machine's frames reach the screen, display frame by display frame, and
measures the page's speed of light in the same rounds: bench/limits/page,
which puts the same runs of rows onto a canvas of the same size each
animation frame (taken from this build's page showing the intro), and
nothing else; each build's intro is given as a ratio to it.
"""

import gzip
import os
import statistics
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import browser_test  # noqa: E402  (the page's server and the browser, as the tests start them)

RUN_SECONDS = float(os.environ.get('RUN_SECONDS', '10'))
LOADS = int(os.environ.get('LOADS', '7'))
ROUNDS = int(os.environ.get('ROUNDS', '3'))
# Only the cases whose program is named here (CASES=intro), or all.
CASES = os.environ.get('CASES', '').split()
TICKS = os.sysconf('SC_CLK_TCK')
# What a visit to index.html loads, up to drunk's gauge.
VISIT = ('index.html', 'page.css', 'programs.js', 'screen_text.js', 'player.js', 'touch_keys.js',
         'page.js', 'pc.js', 'pc.wasm', 'drunk.dat', 'manifest.webmanifest', 'service_worker.js')


def sizes(folder):
    """Each file of the page's folder, raw and gzip -9, and the sums: the
    module (pc.wasm and pc.js, both programs), what a visit loads (the
    module, the page, drunk's picture), and the whole folder as the
    service worker keeps it (the app's icons too)."""
    rows = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name.startswith('studio') or name == 'last-call':
            continue  # the studio's, measured by studio.py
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
    groups = (('the module: pc.wasm + pc.js (both programs)', lambda n: n in ('pc.wasm', 'pc.js')),
              ('a visit to the page: index.html and what it loads', lambda n: n in VISIT),
              ('the whole folder but the studio (icons too)', lambda n: True))
    for label, wanted in groups:
        raw = sum(r for n, r, _ in rows if wanted(n))
        packed = sum(p for n, _, p in rows if wanted(n))
        print(f'| **{label}** | {kb(raw)} | **{kb(packed)}** |')


def browser_processes(driver):
    """{pid: kind} of every process of the browser the driver started (the
    browser itself, the GPU process, renderers, utilities, zygotes)."""
    children = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/stat') as f:
                parent = int(f.read().rsplit(')', 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(parent, []).append(int(pid))
    found, todo = {}, [driver.service.process.pid]
    while todo:
        pid = todo.pop()
        for child in children.get(pid, []):
            try:
                with open(f'/proc/{child}/cmdline', 'rb') as f:
                    line = f.read().replace(b'\0', b' ')
            except OSError:
                continue
            kind = 'browser'
            if b'--type=' in line:
                kind = line.split(b'--type=', 1)[1].split(b' ', 1)[0].decode()
                if kind == 'utility' and b'--utility-sub-type=' in line:
                    kind = 'utility'
            found[child] = kind
            todo.append(child)
    return found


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


def cpu_use(page, driver, program, ready, server=None):
    """Over RUN_SECONDS: {kind: share of one core} summed over the browser's
    processes by kind and in all ('all'), the main thread's busy and script
    shares, and machine frames shown a second."""
    page.open(program, server)
    ready()
    return use_over(driver, 'return pageState().frames')


def intro_rows(page, driver):
    """What the page puts on its canvas while it shows the intro, for the
    limit page: the runs of rows of each composite over RUN_SECONDS and a
    second, the canvas's size and its size on the page."""
    page.open('intro')
    page.wait_for({'running'}, 'the intro')
    time.sleep(1.5)
    driver.execute_script('''
        const p = pagePlayer, c = p.context2d;
        const put = c.putImageData.bind(c), composite = p.composite.bind(p);
        window.limitTrace = [];
        let runs = null;
        c.putImageData = (image, dx, dy, sx, sy, sw, sh) => {
          if (runs) runs.push([sy, sh]);
          put(image, dx, dy, sx, sy, sw, sh);
        };
        p.composite = () => {
          runs = [];
          composite();
          window.limitTrace.push(runs);
          runs = null;
        };''')
    time.sleep(RUN_SECONDS + 1)
    return driver.execute_script('''
        const c = pagePlayer.canvas, r = c.getBoundingClientRect();
        return {trace: window.limitTrace, width: c.width, height: c.height,
                cssWidth: r.width, cssHeight: r.height};''')


def limit_use(driver, server, setup):
    """cpu_use of the limit page replaying `setup` (intro_rows)."""
    driver.get('about:blank')
    driver.get(server.url + 'index.html')
    driver.execute_script('start(arguments[0])', setup)
    return use_over(driver, 'return window.limitFrames')


def use_over(driver, frames_script):
    time.sleep(1)
    pids = browser_processes(driver)
    before = {p: cpu_ticks(p) for p in pids}
    tasks, script = busy_seconds(driver)
    frames = driver.execute_script(frames_script)
    start = time.monotonic()
    time.sleep(RUN_SECONDS)
    elapsed = time.monotonic() - start
    after = browser_processes(driver)
    use = {}
    for p, kind in after.items():
        # A process started meanwhile counts from its start.
        used = max(0, cpu_ticks(p) - before.get(p, 0)) / TICKS / elapsed
        use[kind] = use.get(kind, 0) + used
        use['all'] = use.get('all', 0) + used
    tasks_after, script_after = busy_seconds(driver)
    use['main thread'] = (tasks_after - tasks) / elapsed
    use['script'] = (script_after - script) / elapsed
    use['frames'] = (driver.execute_script(frames_script) - frames) / elapsed
    return use


def cadence(page, driver):
    """The intro's machine frames as the page composites them, one a display
    frame: how often the newest frame moved on by 1, by 2 (a 60 Hz display
    showing a 70 Hz machine has to drop one frame in seven), by more
    (frames lost beyond that), or not at all (shown twice in a row)."""
    page.open('intro')
    page.wait_for({'running'}, 'the intro')
    time.sleep(1.5)  # past the fade-in's start
    driver.execute_script('pagePlayer.trace = []')
    time.sleep(RUN_SECONDS)
    trace = driver.execute_script('const t = pagePlayer.trace; pagePlayer.trace = null; return t')
    steps = {}
    for a, b in zip(trace, trace[1:]):
        steps[min(b - a, 3)] = steps.get(min(b - a, 3), 0) + 1
    return len(trace), steps


def pct(v):
    return f'{100 * v:.2f} %'


def spread(values, show=pct):
    values = sorted(values)
    return f'{show(statistics.median(values))} ({show(values[0])}–{show(values[-1])})'


def main():
    args = sys.argv[1:]
    before = None
    if '--before' in args:
        at = args.index('--before')
        before = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    folder = os.path.abspath(args[0] if args else 'build-web/web')
    print(f'## {folder}\n')
    sizes(folder)
    browser_test.ARGS = type('Args', (), {'page': folder, 'work': '/tmp', 'pcrun': None})
    page = browser_test.PageTest('run')
    browser_test.PageTest.setUpClass()
    old_server = browser_test.Server(before) if before else None
    limit_server = browser_test.Server(os.path.join(ROOT, 'bench', 'limits', 'page'))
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

        def at_title():
            page.wait_for({'waiting'}, 'the title')

        def at_question():
            page.wait_for({'waiting'}, 'the title')
            page.focus_screen()
            page.press(['Space'])
            page.wait_for({'waiting'}, 'the menu')
            page.press(['Enter'])
            page.wait_for({'waiting'}, 'the question')

        def intro_running():
            page.wait_for({'running', 'waiting'}, 'the intro')
        cases = [('drunk waiting for a key (title)', 'drunk', at_title),
                 ('drunk waiting at a question (cursor blinking)', 'drunk', at_question)]
        if 'intro' in driver.execute_script('return kBuiltPrograms'):
            cases.append(('intro running', 'intro', intro_running))
        if CASES:
            cases = [c for c in cases if c[1] in CASES]
        kinds = ('all', 'renderer', 'gpu-process', 'browser', 'utility')
        print(f'CPU of one core over {RUN_SECONDS:.0f} s, summed over every process of the '
              f'browser, median (min–max) of {ROUNDS} rounds\n')
        print('| page | case | all processes | renderer | GPU process | browser | utility '
              '| main thread busy | of it in script | frames shown a second |')
        print('|---|---|---|---|---|---|---|---|---|---|')
        pages = [('this build', None)] + ([('before', old_server)] if before else [])
        results = {}
        limit = intro_rows(page, driver) if any(p == 'intro' for _, p, _ in cases) else None
        for _ in range(ROUNDS):
            # Side by side: each round measures every case on each page.
            for label, program, ready in cases:
                for name, server in pages:
                    use = cpu_use(page, driver, program, ready, server)
                    results.setdefault((name, label), []).append(use)
                if program == 'intro' and limit:
                    use = limit_use(driver, limit_server, limit)
                    results.setdefault(('limit', label), []).append(use)
        for label, _, _ in cases:
            for name in [n for n, _ in pages] + ['limit']:
                if (name, label) not in results:
                    continue
                runs = results[(name, label)]
                cells = [spread([r.get(k, 0) for r in runs]) for k in kinds]
                cells += [spread([r['main thread'] for r in runs]), spread([r['script'] for r in runs]),
                          spread([r['frames'] for r in runs], lambda v: f'{v:.1f}')]
                print(f'| {name} | {label} | ' + ' | '.join(cells) + ' |')
        if before:
            print('\n| case | all processes, this build / before (median) |')
            print('|---|---|')
            for label, _, _ in cases:
                now = statistics.median(r['all'] for r in results[('this build', label)])
                old = statistics.median(r['all'] for r in results[('before', label)])
                print(f'| {label} | {now / old:.2f} |')
        if limit:
            composites = len(limit['trace'])
            rows = sum(n for runs in limit['trace'] for _, n in runs)
            print(f'\nThe limit page: {composites} composites of the intro, {rows / composites:.1f} '
                  f'rows a composite, a {limit["width"]}x{limit["height"]} canvas shown at '
                  f'{limit["cssWidth"]:.0f}x{limit["cssHeight"]:.0f} CSS pixels\n')
            print('| page | intro, all processes / limit page, round by round: min / median / max |')
            print('|---|---|')
            for name, _ in pages:
                ratios = sorted(a['all'] / b['all'] for a, b in
                                zip(results[(name, 'intro running')], results[('limit', 'intro running')]))
                print(f'| {name} | {ratios[0]:.2f} / {statistics.median(ratios):.2f} / {ratios[-1]:.2f} |')
        if any(p == 'intro' for _, p, _ in cases):
            shown, steps = cadence(page, driver)
            print(f'\nThe intro composited {shown} times in {RUN_SECONDS:.0f} s; the machine '
                  'frame shown moved on by')
            print(f'1: {steps.get(1, 0)}, 2: {steps.get(2, 0)} (60 Hz showing 70.086 Hz drops '
                  f'{(70.086 - 60) / 60 * (shown - 1):.0f} of {shown - 1}), 3 or more: '
                  f'{steps.get(3, 0)}, 0 (shown twice in a row): {steps.get(0, 0)}')
    finally:
        if old_server:
            old_server.close()
        limit_server.close()
        browser_test.PageTest.tearDownClass()


if __name__ == '__main__':
    main()

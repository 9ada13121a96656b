#!/usr/bin/python3
"""Every example of every installed man page, run as a reader would.

man_examples.py PREFIX [TUTORIAL]

Renders each man page under PREFIX/share/man with man(1), takes the
examples from its EXAMPLES section (each block set off from the text, as
a reader copies it) and runs them one after the other in one scratch
folder, with PREFIX/bin first on PATH and the installed data folder where
the page names /usr/share. Each must exit with status 0. The programs
that take the screen run in a terminal of their own (no display), and are
sent Esc until they end, as a user would leave them. TUTORIAL (a
Markdown file) adds the commands of its first section's code blocks, run
the same way after the man pages'.
"""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

# Producers first: intro-pack's examples make the mine.img the others play.
ORDER = ('intro-pack', 'intro', 'pcrun', 'drunk')
SECONDS = 60
ESC_EVERY = 0.7


def rendered(page):
    run = subprocess.run(['man', '-E', 'UTF-8', '-l', page], capture_output=True, text=True,
                         env={**os.environ, 'MANWIDTH': '100', 'MAN_KEEP_FORMATTING': ''},
                         check=True)
    # No bold or underline, whatever man was told.
    return re.sub(r'.\x08', '', run.stdout)


def examples(text):
    """The blocks of the EXAMPLES section set deeper than its text."""
    section = re.search(r'^EXAMPLES\n(.*?)(?=^\S)', text, re.S | re.M)
    if not section:
        return []
    blocks, block = [], []
    for line in section.group(1).split('\n'):
        if line.startswith(' ' * 14):
            block.append(line[14:])
        elif block:
            blocks.append('\n'.join(block))
            block = []
    if block:
        blocks.append('\n'.join(block))
    return blocks


def tutorial_commands(path):
    """The code blocks of the file's first section that are commands (the
    others are files to write)."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    first = re.search(r'^## .*?(?=^## )', text, re.S | re.M).group(0)
    blocks = re.findall(r'^```\n(.*?)^```', first, re.S | re.M)
    commands = ('cp ', 'intro-pack ', 'intro ', 'pcrun ', 'printf ')
    return [b.rstrip('\n') for b in blocks if b.startswith(commands)]


def run_in_terminal(command, folder, env):
    """Runs COMMAND under sh in a pseudo-terminal, sending Esc now and
    then; returns (status, what it wrote)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execve('/bin/sh', ['sh', '-ec', command], env)
    out = b''
    deadline = time.monotonic() + SECONDS
    next_esc = time.monotonic() + ESC_EVERY
    status = None
    while status is None:
        now = time.monotonic()
        if now > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return None, out
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                out += os.read(fd, 65536)
            except OSError:
                pass  # the other side has gone
        if now >= next_esc:
            try:
                os.write(fd, b'\x1b')
            except OSError:
                pass
            next_esc = now + ESC_EVERY
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(code)
    os.close(fd)
    return status, out


def main():
    prefix = os.path.abspath(sys.argv[1])
    pages = {}
    mandir = os.path.join(prefix, 'share', 'man', 'man1')
    for name in sorted(os.listdir(mandir)):
        program = re.sub(r'\.1[a-z]*\.gz$', '', name)
        pages[program] = os.path.join(mandir, name)
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    env.update(PATH=os.path.join(prefix, 'bin') + os.pathsep + env.get('PATH', '/usr/bin:/bin'),
               TERM='xterm-256color', COLORTERM='')
    failures = 0
    ran = 0
    runs = []
    for program in sorted(pages, key=lambda p: ORDER.index(p) if p in ORDER else len(ORDER)):
        blocks = examples(rendered(pages[program]))
        if not blocks:
            print(f'FAIL: man {program} has no examples', file=sys.stderr)
            failures += 1
        runs += [(f'man {program}', b) for b in blocks]
    if len(sys.argv) > 2:
        runs += [('the tutorial', b) for b in tutorial_commands(sys.argv[2])]
    with tempfile.TemporaryDirectory(prefix='man-examples-') as folder:
        for where, block in runs:
            command = block.replace('/usr/share/', os.path.join(prefix, 'share') + '/')
            status, out = run_in_terminal(command, folder, env)
            ran += 1
            if status != 0:
                failures += 1
                tail = out[-600:].decode('utf-8', 'replace')
                print(f'FAIL: {where}: status {status} from\n{block}\n--- its last words:\n'
                      f'{tail}', file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f'man examples and tutorial: all {ran} ran and exited 0')


if __name__ == '__main__':
    main()

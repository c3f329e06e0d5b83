#!/usr/bin/env python3
"""End-to-end tests of a Windows build, its executable and its installer, under Wine.

`--build win32` runs build/win32 under the 32-bit Wine (on this machine through qemu-user's i386
emulation) in a 32-bit prefix, `--build win64` runs build/win64 under wine64. One test run shares
one Wine session per build: `setup` starts a private Xvfb display, a wineserver, a new Wine prefix
and a session keeper, `cleanup` stops them and anything left in the session; `case NAME` runs one
case in that session and `executable` checks the built executable without running it. Exit code
77 (skipped) when the build, the installer or the Wine the case needs is missing.
"""
import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

from pe_file import pe_file
from shell_link import shell_link, set_hotkey, HOTKEYF_ALT, HOTKEYF_CONTROL, HOTKEYF_SHIFT

SKIPPED = 77
CF_TEXT, CF_BITMAP, CF_OEMTEXT, CF_DIB, CF_UNICODETEXT, CF_LOCALE, CF_DIBV5 = 1, 2, 7, 8, 13, 16, 17
# What a clipboard holding text offers: the two blocks written and what Windows makes of them.
TEXT_FORMATS = {CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT, CF_LOCALE}
# How long a tidied text with a privacy mark stays on the clipboard.
SECRET_LIFETIME = 10.0
# Bounds of every wait, in seconds; the 32-bit Wine runs emulated on a loaded machine.
START_BOUND = 120
PREFIX_BOUND = 400
STEP_BOUND = 120
RUN_BOUND_MS = 30000
WINDOW_BOUND_MS = 30000
# The Japanese user locale: ANSI code page 932, where "café", "☕" and "한국어" do not fit.
LOCALE = 'ja_JP.UTF-8'

CAPTION = 'アプリケーション エラー'


def report(message):
    return re.compile(
        r'Exception がモジュール cliptidy\.exe の [0-9A-F]{8} で発生しました。\r\n' + message +
        r'\.\r\n')


REPORT = report('クリップボードを開くことができません')
UNREADABLE_REPORT = report('クリップボードのデータを読み取れません')

# Input and tidied output, in ASCII.
TIDY_EXAMPLES = [
    ('', ''),
    ('\r\n', ''),
    ('a\n\rb', 'a\r\nb\r\n'),
    ('a\rb', 'a\r\nb\r\n'),
    ('  pear \r\n\r\napple\r\n\tpear\r\nApple\r\n', 'Apple\r\napple\r\npear\r\n'),
    ('a\r\nA\r\na', 'a\r\nA\r\na\r\n'),
    ('b\nB\nb\na', 'a\r\nb\r\nB\r\n'),
    ('a\r\nB\r\nb\r\nc\r\n', 'a\r\nb\r\nB\r\nc\r\n'),
]

# Input and tidied output as UTF-16 text, holding what the ANSI code page cannot.
UNICODE_EXAMPLES = [
    ('café', 'café\r\n'),
    ('☕', '☕\r\n'),
    ('한국어', '한국어\r\n'),
    ('ｶﾅ', 'ｶﾅ\r\n'),
    ('\U0001F600 smile', '\U0001F600 smile\r\n'),
    # Letter case is ignored beyond ASCII: ä and Ä compare equal, as b and B do.
    ('ä\nÄ\nä\na', 'a\r\nä\r\nÄ\r\n'),
    # Only letter case is ignored: accents, width and kana type still tell lines apart, so the
    # repeats meet and merge. Which of the two comes first is Wine's collation.
    ('é\ne\né', 'e\r\né\r\n'),
    ('カナ\nｶﾅ\nカナ', 'ｶﾅ\r\nカナ\r\n'),
    ('かな\nカナ\nかな', 'カナ\r\nかな\r\n'),
    # Unpaired surrogates survive the conversion to the program's text and back.
    ('b\ud800x\n a\udc00', 'a\udc00\r\nb\ud800x\r\n'),
]


def utf16(text):
    return text.encode('utf-16-le', 'surrogatepass')


def fail(message):
    raise AssertionError(message)


class session:
    """The Wine session of a test run, as setup recorded it in the run folder."""

    def __init__(self, options):
        self.options = options
        self.state_file = os.path.join(options.run_dir, 'state.json')
        self.prefix = os.path.join(options.run_dir, 'prefix')
        self.state = {}
        if os.path.exists(self.state_file):
            with open(self.state_file) as f:
                self.state = json.load(f)
        self.variables = {}
        self.format_ids = {}
        self.last_errors = ''

    def save(self):
        with open(self.state_file, 'w') as f:
            json.dump(self.state, f)

    def environment(self, locale=LOCALE):
        env = dict(os.environ)
        for name in list(env):
            if name.startswith('WINE') or name.startswith('LC_'):
                del env[name]
        # No Mono or Gecko installer, and no winemenubuilder, which would copy the prefix's
        # Start menu and file types into the desktop menus of the machine's user.
        env.update(WINEPREFIX=self.prefix, DISPLAY=self.state.get('display', ''),
                   WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d',
                   WINEARCH=self.options.build, LC_ALL=locale, LANG=locale)
        return env

    def wine(self, *arguments, bound=STEP_BOUND, locale=LOCALE):
        """Runs a Windows program to its end; its exit code and standard output (and what Wine
        said on its standard error, kept for a failure's message)."""
        # What Wine says goes to a file: every process a Wine program starts keeps Wine's standard
        # error open (the program's clear of a secret, for its bound), and a pipe would hold the
        # call until the last of them ends.
        errors = os.path.join(self.options.run_dir, 'wine-errors.log')
        with open(errors, 'wb') as said:
            done = subprocess.run([self.options.wine, *arguments], env=self.environment(locale),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=said,
                                  timeout=bound)
        self.last_errors = read(errors).strip()
        return done.returncode, done.stdout.decode('utf-8', 'replace')

    def start_wine(self, *arguments, locale=LOCALE):
        return subprocess.Popen([self.options.wine, *arguments], env=self.environment(locale),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)

    # setup and cleanup

    def start(self):
        self.stop()
        os.makedirs(self.options.run_dir, exist_ok=True)
        self.start_display()
        self.save()
        self.state['wineserver'] = self.start_daemon(
            [self.options.wineserver, '-f', '-p'], 'wineserver.log')
        self.save()
        started = time.monotonic()
        code, _ = self.wine('wineboot', '-i', bound=PREFIX_BOUND)
        if code != 0:
            fail(f'wineboot -i ended with {code}')
        print(f'prefix created in {time.monotonic() - started:.0f} s')
        # Wine drops the clipboard once the last program of the session has ended, where Windows
        # keeps it: a program that lives as long as the run stands in for the desktop's.
        self.state['keeper'] = self.start_daemon(
            [self.options.wine, self.options.helper(), 'session', str(3600 * 1000)],
            'session.log', self.environment())
        self.save()
        wait_until(lambda: 'ready' in read(os.path.join(self.options.run_dir, 'session.log')),
                   START_BOUND, 'the session keeper did not start')

    def start_display(self):
        """A private Xvfb on the first free display: Wine bridges its clipboard to it."""
        reader, writer = os.pipe()
        self.state['xvfb'] = self.start_daemon(
            [self.options.xvfb, '-displayfd', str(writer), '-nolisten', 'tcp', '-screen', '0',
             '1024x768x24'], 'xvfb.log', pass_fds=(writer,))
        os.close(writer)
        number = b''
        deadline = time.monotonic() + START_BOUND
        while not number.endswith(b'\n'):
            ready, _, _ = select.select([reader], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(reader, 64) if ready else b''
            if not chunk:
                fail('Xvfb did not report its display')
            number += chunk
        os.close(reader)
        self.state['display'] = ':' + number.decode().strip()

    def start_daemon(self, command, log, env=None, pass_fds=()):
        """Starts a process that outlives this script, detached from ctest's output."""
        with open(os.path.join(self.options.run_dir, log), 'wb') as out:
            process = subprocess.Popen(command, env=env or self.environment(),
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                       start_new_session=True, pass_fds=pass_fds)
        return process.pid

    def stop(self):
        """Ends whatever an earlier setup of this run folder started, and its prefix."""
        if 'wineserver' in self.state and os.path.isdir(self.prefix):
            try:
                subprocess.run([self.options.wineserver, '-k'], env=self.environment(),
                               timeout=STEP_BOUND, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                pass
        for name in ('keeper', 'wineserver', 'xvfb'):
            if name in self.state:
                end_process(self.state.pop(name))
        # A Wine program of a case that failed half way, which the wineserver's end did not take.
        for pid in processes_using(self.prefix):
            end_process(pid)
        self.state = {}
        if os.path.exists(self.state_file):
            os.remove(self.state_file)
        shutil.rmtree(self.prefix, ignore_errors=True)

    # what the cases use

    def helper(self, *arguments):
        """Runs the test helper; its output lines. A helper that fails fails the case."""
        code, out = self.wine(self.options.helper(), *arguments)
        if code != 0:
            said = f': {self.last_errors}' if self.last_errors else ''
            fail(f'clipboard_helper {" ".join(arguments)[:200]} ended with {code}{said}')
        if self.last_errors:
            print(f'clipboard_helper {" ".join(arguments)[:60]} said: {self.last_errors}')
        return out.splitlines()

    def set_text(self, text, format_name='CF_UNICODETEXT', marks=None):
        """Puts text on the clipboard as another program would, in one format (Windows makes
        the other from it when it is asked for), with the registered formats of marks
        ({name: bytes}) beside it."""
        if format_name == 'CF_TEXT':
            self.helper('set-text', text.encode('ascii').hex())
        else:
            self.helper('set-unicode', utf16(text).hex(),
                        *(f'{name}={data.hex()}' for name, data in (marks or {}).items()))

    def format_id(self, name):
        """The id every program of the session gets for a registered format's name."""
        if name not in self.format_ids:
            self.format_ids[name] = int(self.helper('format-id', name)[0])
        return self.format_ids[name]

    def block(self, format_id):
        """The bytes of a clipboard format's block, or None."""
        line = self.helper('get', str(format_id))[0]
        return None if line == 'none' else bytes.fromhex(line)

    def formats(self):
        lines = self.helper('formats')
        return {int(f) for f in lines[0].split()} if lines else set()

    def expand(self, path):
        """The Windows path with %LOCALAPPDATA% and %APPDATA% of the session's user expanded."""
        for name in ('LOCALAPPDATA', 'APPDATA'):
            if f'%{name}%' in path:
                if name not in self.variables:
                    _, out = self.wine('cmd', '/c', 'echo', f'%{name}%')
                    self.variables[name] = out.strip()
                path = path.replace(f'%{name}%', self.variables[name])
        return path

    def unix_path(self, path):
        """Where a Windows path on drive C: of the prefix is."""
        path = self.expand(path)
        if not path.upper().startswith('C:\\'):
            fail(f'{path} is not on drive C:')
        return os.path.join(self.prefix, 'drive_c', *path[3:].split('\\'))

    def tidy_command(self, arguments=(), program=None):
        program = program or windows_path(self.options.product())
        return ['run', str(RUN_BOUND_MS), program, *arguments]

    def run_tidy(self, arguments=(), program=None):
        """Runs the program (the build's, or the one at that Windows path); checks that it showed
        no window and exited 0."""
        lines = self.helper(*self.tidy_command(arguments, program))
        if lines != ['exit 0']:
            fail(f'a successful run reported {lines}, not exit 0 alone')

    def expect_text(self, units, what, marks=None):
        """Checks the clipboard holds exactly this text, UTF-16 and its ANSI rendering, and
        beside it the marks ({name: bytes}) and no other format. One helper run reads it all."""
        marks = {self.format_id(name): data for name, data in (marks or {}).items()}
        wanted = [CF_UNICODETEXT, CF_TEXT, *marks]
        lines = self.helper('inspect', units.hex(), *map(str, wanted))
        ansi, formats, blocks = bytes.fromhex(lines[0]), lines[1], lines[2:]
        formats = {int(f) for f in formats.split()}
        blocks = [None if line == 'none' else bytes.fromhex(line) for line in blocks]
        expect_block(blocks[0], units + b'\0\0', f'CF_UNICODETEXT {what}')
        expect_block(blocks[1], ansi + b'\0', f'CF_TEXT {what}')
        for (format_id, data), block in zip(marks.items(), blocks[2:]):
            expect_block(block, data, f'mark {format_id} {what}')
        if not {CF_TEXT, CF_UNICODETEXT} <= formats <= TEXT_FORMATS | set(marks):
            fail(f'after {what} the clipboard holds formats {sorted(formats)}')
        if set(marks) - formats:
            fail(f'after {what} the clipboard lacks marks {sorted(set(marks) - formats)}')


def expect_block(block, expected, what):
    if block != expected:
        fail(f'{what}: expected {expected!r}, the clipboard holds {block!r}')


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def read(path):
    try:
        with open(path, errors='replace') as f:
            return f.read()
    except OSError:
        return ''


def wait_until(condition, bound, failure):
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            fail(failure)
        time.sleep(0.1)


def end_process(pid):
    """Ends a process this run started, by its id: politely, then by force."""
    for sig, bound in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + bound
        while time.monotonic() < deadline:
            try:
                if os.waitpid(pid, os.WNOHANG)[0] == pid:
                    return
            except ChildProcessError:
                pass
            if not process_alive(pid):
                return
            time.sleep(0.1)


def processes_using(prefix):
    """The processes whose environment names this prefix: what a session left running."""
    wanted = f'WINEPREFIX={prefix}'.encode()
    found = []
    for entry in os.listdir('/proc'):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f'/proc/{entry}/environ', 'rb') as f:
                    if wanted in f.read().split(b'\0'):
                        found.append(int(entry))
            except OSError:
                pass
    return found


def process_alive(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().split(') ')[-1][0] != 'Z'
    except OSError:
        return False


# cases


def case_tidy_examples(wine):
    for given, tidied in TIDY_EXAMPLES:
        for format_name in ('CF_TEXT', 'CF_UNICODETEXT'):
            wine.set_text(given, format_name)
            wine.run_tidy()
            wine.expect_text(utf16(tidied), f'tidying {given!r} set as {format_name}')


def case_unicode_survives(wine):
    for given, tidied in UNICODE_EXAMPLES:
        wine.set_text(given)
        wine.run_tidy()
        wine.expect_text(utf16(tidied), f'tidying {given!r}')
    # The ANSI rendering is the one of the Japanese code page.
    wine.set_text('ｶﾅ')
    wine.run_tidy()
    expect_block(wine.block(CF_TEXT), b'\xb6\xc5\r\n\0', 'CF_TEXT of ｶﾅ in code page 932')


def case_bitmap_only(wine):
    """A picture has nothing to tidy: it stays, and no text is added."""
    wine.set_text('dropped')
    wine.helper('set-bitmap')
    before = wine.formats()
    if CF_BITMAP not in before or before & {CF_TEXT, CF_UNICODETEXT}:
        fail('the helper did not leave a bitmap alone on the clipboard')
    wine.run_tidy()
    if wine.formats() != before:
        fail(f'tidying a bitmap changed the clipboard formats: {before} -> {wine.formats()}')


def case_nul_cuts(wine):
    for format_name in ('CF_TEXT', 'CF_UNICODETEXT'):
        wine.set_text('b\r\na\0z\r\n', format_name)
        wine.run_tidy()
        wine.expect_text(utf16('a\r\nb\r\n'), f'tidying a text with a NUL set as {format_name}')


def case_arguments_ignored(wine):
    for arguments in ([], ['/?'], ['--help'], ['-', 'x', 'y'], ['C:\\nothing.txt']):
        wine.set_text('b\nB\nb\na', 'CF_TEXT')
        wine.run_tidy(arguments)
        wine.expect_text(utf16('a\r\nb\r\nB\r\n'), f'tidying with arguments {arguments}')


def case_clipboard_held(wine):
    """Another program holds the clipboard: one report, exit code 1, the clipboard unchanged."""
    wine.set_text('b\r\na\r\n', 'CF_TEXT')
    before = {f: wine.block(f) for f in (CF_TEXT, CF_UNICODETEXT)}
    holder = wine.start_wine(wine.options.helper(), 'hold', str(RUN_BOUND_MS))
    try:
        ready, _, _ = select.select([holder.stdout], [], [], STEP_BOUND)
        if not ready or holder.stdout.readline().strip() != b'held':
            fail('the helper could not hold the clipboard')
        expect_one_report(wine, REPORT)
        wine.helper('release')
        holder.communicate(timeout=STEP_BOUND)
    finally:
        kill_if_running(holder)
    after = {f: wine.block(f) for f in (CF_TEXT, CF_UNICODETEXT)}
    if after != before:
        fail(f'the clipboard changed from {before} to {after}')


def case_unrendered_text(wine):
    """The clipboard lists text its owner never renders: one report, exit code 1, the clipboard
    unchanged."""
    owner = wine.start_wine(wine.options.helper(), 'promise-unicode', str(RUN_BOUND_MS))
    try:
        ready, _, _ = select.select([owner.stdout], [], [], STEP_BOUND)
        if not ready or owner.stdout.readline().strip() != b'ready':
            fail('the helper could not promise CF_UNICODETEXT')
        before = wine.formats()
        expect_one_report(wine, UNREADABLE_REPORT)
        if wine.formats() != before:
            fail(f'the clipboard formats changed from {before} to {wine.formats()}')
    finally:
        kill_if_running(owner)


def case_copy_during_run(wine):
    """Another program copies while the program tidies 4 MB: the newer copy is read and tidied in
    turn, never written over. A run whose one try to open the clipboard meets the copier's own
    opening shows the report and leaves the newer copy as it was, as for any held clipboard."""
    text = ''.join(f'{i:08d} line\r\n' for i in range(300_000, 0, -1))
    path = os.path.join(wine.options.run_dir, 'reversed.txt')
    with open(path, 'wb') as file:
        file.write(utf16(text))
    tidied = 0
    for delay in (0.05, 0.2, 0.5):
        wine.helper('set-unicode-file', windows_path(path))
        run = wine.start_wine(wine.options.helper(), *wine.tidy_command())
        try:
            time.sleep(delay)
            finished_before = run.poll() is not None
            wine.set_text('b-new\r\na-new')
            ready, _, _ = select.select([run.stdout], [], [], RUN_BOUND_MS / 1000 + STEP_BOUND)
            first = run.stdout.readline().decode().strip() if ready else 'no answer'
            met_copier = first.startswith('visible ')
            if met_copier:
                answer_report(wine, REPORT)
            out, _ = run.communicate(timeout=STEP_BOUND)
        finally:
            kill_if_running(run)
        ran = [first, *out.decode().split()]
        if ran != (['visible ' + utf16(CAPTION).hex(), 'exit', '1'] if met_copier else
                   ['exit 0']):
            fail(f'a copy after {delay} s: the run reported {ran}')
        got = wine.block(CF_UNICODETEXT)
        newer = [utf16('a-new\r\nb-new\r\n') + b'\0\0']
        if finished_before or met_copier:
            newer.append(utf16('b-new\r\na-new') + b'\0\0')
        if got not in newer:
            fail(f'a copy after {delay} s was written over: {got[:40]!r}')
        tidied += got == newer[0]
        outcome = 'tidied' if got == newer[0] else 'met the copier' if met_copier else 'after the run'
        print(f'a copy after {delay} s: {outcome}')
    if tidied == 0:
        fail('no run tidied the newer copy')


# Marks of a private copy, as password managers set them beside the text: {name: bytes}. The
# history and cloud formats hold a DWORD 0 (no); any data means "exclude", here a byte as small as
# a block can be; "Clipboard Viewer Ignore" is the older programs' word for the same.
DWORD_0 = b'\0\0\0\0'
MARK_CASES = [
    {'ExcludeClipboardContentFromMonitorProcessing': b'\x01',
     'CanIncludeInClipboardHistory': DWORD_0, 'CanUploadToCloudClipboard': DWORD_0},
    {'ExcludeClipboardContentFromMonitorProcessing': DWORD_0},
    {'CanIncludeInClipboardHistory': DWORD_0},
    {'Clipboard Viewer Ignore': b'cliptidy test\0', 'CanUploadToCloudClipboard': DWORD_0},
    {},
]


def case_marks_kept(wine):
    """A marked copy stays marked, with the same bytes, beside the tidied text; an unmarked one
    gets no mark."""
    for marks in MARK_CASES:
        wine.set_text('pear\r\nApple\r\npear', marks=marks)
        wine.run_tidy()
        wine.expect_text(utf16('Apple\r\npear\r\n'), f'tidying a copy marked {marks}', marks)


def clearing_arguments(wine):
    """The arguments of the program's process that waits to clear a secret, as Wine shows its
    command line."""
    for pid in processes_using(wine.prefix):
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                words = f.read().decode(errors='replace').replace('\0', ' ').split()
        except OSError:
            continue
        if '--clear-secret' in words:
            return words[words.index('--clear-secret'):]
    return None


def case_secret_leaves(wine):
    """A tidied copy with a privacy mark leaves the clipboard SECRET_LIFETIME after the write,
    which empties it; a copy made meanwhile stays, and so does a text without a mark. The clearing
    process's command line, started again as anyone could, clears nothing and tidies nothing."""
    marks = MARK_CASES[0]
    wine.set_text('pear\r\nApple\r\npear', marks=marks)
    # Before the run: the write is made during it.
    started = time.monotonic()
    wine.run_tidy()
    ended = time.monotonic()
    arguments = clearing_arguments(wine)
    if arguments is None:
        fail('no process waits to clear the secret')
    wine.run_tidy(arguments)
    wine.expect_text(utf16('Apple\r\npear\r\n'), 'tidying a marked copy', marks)
    wait_until(lambda: not wine.formats(), ended - time.monotonic() + SECRET_LIFETIME + 20,
               'the tidied secret stayed on the clipboard')
    emptied = time.monotonic() - started
    print(f'the clipboard emptied {emptied:.1f} s after the run began')
    if emptied < SECRET_LIFETIME:
        fail(f'the clipboard emptied {emptied:.1f} s after the run began')
    # A marked run, then another program's copy, tidied by an unmarked run.
    wine.set_text('pear\r\nApple\r\npear', marks=marks)
    wine.run_tidy()
    ended = time.monotonic()
    wine.set_text('b\r\na')
    wine.run_tidy()
    time.sleep(max(0.0, ended + SECRET_LIFETIME + 1 - time.monotonic()))
    wine.expect_text(utf16('a\r\nb\r\n'), 'a copy made before the bound, after it')
    if clearing_arguments(wine) is not None:
        fail('a process waiting to clear a secret is left after the bound')


def answer_report(wine, expected):
    """Checks the report the program shows reads expected, and presses its OK."""
    caption = utf16(CAPTION).hex()
    report_window = wine.helper('window', caption, str(WINDOW_BOUND_MS))
    texts = [bytes.fromhex(line.split()[1]).decode('utf-16-le')
             for line in report_window if line.startswith('text ')]
    if not any(expected.fullmatch(text) for text in texts):
        fail(f'the report reads {texts}')
    for shown in ('owner none', 'icon yes', 'application-window visible 0 width 0 height 0'):
        if shown not in report_window:
            fail(f'the report window shows {report_window}, not {shown!r}')
    wine.helper('press', caption, str(WINDOW_BOUND_MS))


def expect_one_report(wine, expected):
    """Runs the program and checks it shows one report reading expected, and exits 1 once it is
    answered."""
    runner = wine.start_wine(wine.options.helper(), *wine.tidy_command())
    try:
        caption = utf16(CAPTION).hex()
        answer_report(wine, expected)
        out, _ = runner.communicate(timeout=STEP_BOUND)
        ran = out.decode().splitlines()
        if ran != [f'visible {caption}', 'exit 1']:
            fail(f'the run reported {ran}, not the report alone and exit code 1')
    finally:
        kill_if_running(runner)


def kill_if_running(process):
    if process.poll() is None:
        process.kill()
        process.wait(timeout=STEP_BOUND)


# the installer


# What the installer puts and registers; the folder's path is the case's.
UNINSTALL_KEY = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\cliptidy'
INSTALLED_FILES = {'cliptidy.exe', 'README.txt', 'LICENSE.txt', 'Uninstall.exe'}
SHORTCUT = r'%APPDATA%\Microsoft\Windows\Start Menu\Programs\cliptidy.lnk'
DEFAULT_FOLDER = r'%LOCALAPPDATA%\Programs\cliptidy'
# A folder the user picked for the earlier version.
EARLIER_FOLDER = r'%LOCALAPPDATA%\cliptidy'
VK_S, VK_F9 = 0x53, 0x78
# In the user's language: the installer's caption (NSIS ends it with a space), the title of its
# first page and the description of the shortcut it makes.
LANGUAGES = {
    'ja_JP.UTF-8': ('cliptidy セットアップ ', 'インストール先の選択',
                    'クリップボードの行を整えます'),
    'en_US.UTF-8': ('cliptidy Setup ', 'Choose Install Location',
                    'Tidies the lines on the clipboard'),
}
# The stand-in for an earlier build: this one packed again under another version.
EARLIER_VERSION = '0.9.0'
INSTALL_BOUND = 120
# More than the pages of an interactive install that take a press: the folder and the finish.
# Each press waits for the page's button to take input, so the progress page takes none.
PAGE_PRESSES = 6
# How long an installer may take to end after its last page: a press after that waits for a
# window that is gone.
PAGE_SETTLE = 3


def registry_values(wine, key):
    """{value name: data} of one registry key, None when the key is missing."""
    code, out = wine.wine('reg', 'query', key)
    if code != 0:
        return None
    return dict(re.findall(r'^    (\S+)    REG_\w+    (.*?)\r?$', out, re.M))


def apps(wine):
    """What Apps lists, as Wine's uninstaller reads the Uninstall keys: (key, name) pairs."""
    # Wine's uninstaller once ended with 1 in a few dozen runs, and ran well the next time: it is
    # asked again, and what it said is shown.
    for _ in range(2):
        code, out = wine.wine('uninstaller', '--list')
        if code == 0:
            return [tuple(line.split('|||')) for line in out.splitlines() if line]
        print(f'uninstaller --list ended with {code}: {wine.last_errors!r}')
    fail(f'uninstaller --list ended with {code}')


def install(wine, installer, *arguments, locale=LOCALE):
    code, _ = wine.wine(installer, '/S', *arguments, bound=INSTALL_BOUND, locale=locale)
    if code != 0:
        fail(f'{os.path.basename(installer)} /S {" ".join(arguments)} ended with {code}')


def install_by_pages(wine, locale):
    """Runs the installer as a user does: its first page, in the user's language, then the
    default button of each page until the window closes."""
    caption, title, _ = LANGUAGES[locale]
    caption = utf16(caption).hex()
    installer = wine.start_wine(wine.options.installer(), locale=locale)
    try:
        texts = [bytes.fromhex(line.split()[1]).decode('utf-16-le')
                 for line in wine.helper('window', caption, str(WINDOW_BOUND_MS))
                 if line.startswith('text ')]
        if title not in texts:
            fail(f'the installer in {locale} shows {texts}, not {title!r}')
        for _ in range(PAGE_PRESSES):
            code, _ = wine.wine(wine.options.helper(), 'press', caption, str(WINDOW_BOUND_MS))
            if code != 0:
                break  # the window has closed
            try:
                installer.wait(timeout=PAGE_SETTLE)
                break  # that was the last page
            except subprocess.TimeoutExpired:
                pass
        installer.communicate(timeout=STEP_BOUND)
        if installer.returncode != 0:
            fail(f'the installer in {locale} ended with {installer.returncode}')
    finally:
        kill_if_running(installer)


def expect_installed(wine, folder, version, locale=LOCALE, key=(VK_S, HOTKEYF_CONTROL | HOTKEYF_ALT)):
    """The program, the shortcut that carries the key and the one Apps entry."""
    folder = wine.expand(folder)
    program = folder + r'\cliptidy.exe'
    files = set(os.listdir(wine.unix_path(folder)))
    if files != INSTALLED_FILES:
        fail(f'{folder} holds {sorted(files)}, not {sorted(INSTALLED_FILES)}')
    if pe_file(wine.unix_path(program)).machine != MACHINES[wine.options.build][0]:
        fail(f'{program} is not the program of the {wine.options.build} build')

    link = shell_link(wine.unix_path(SHORTCUT))
    description = LANGUAGES[locale][2]
    found = (link.key, link.modifiers, link.target, link.icon_location, link.icon_index,
             link.description)
    wanted = (*key, program, program, 0, description)
    if found != wanted:
        fail(f'the shortcut holds key, modifiers, target, icon, icon index and description '
             f'{found}, not {wanted}')

    values = registry_values(wine, UNINSTALL_KEY)
    size = sum(os.path.getsize(os.path.join(wine.unix_path(folder), name)) for name in files)
    wanted = {
        'DisplayName': 'cliptidy', 'DisplayVersion': version, 'Publisher': 'cliptidy developers',
        'InstallLocation': folder, 'DisplayIcon': program + ',0',
        'UninstallString': f'"{folder}\\Uninstall.exe"',
        'QuietUninstallString': f'"{folder}\\Uninstall.exe" /S',
        'NoModify': '0x1', 'NoRepair': '0x1', 'EstimatedSize': hex(size // 1024),
    }
    if values != wanted:
        fail(f'{UNINSTALL_KEY} holds {values}, not {wanted}')
    if apps(wine) != [('cliptidy', 'cliptidy')]:
        fail(f'Apps lists {apps(wine)}, not cliptidy once')


def uninstall_quietly(wine):
    """Runs the uninstaller as the Apps entry says, and waits for it to take everything away.
    It returns at once: NSIS uninstalls from a copy of itself in the temporary folder, so that
    it can remove the program's folder."""
    values = registry_values(wine, UNINSTALL_KEY) or {}
    command = re.fullmatch(r'"([^"]+)" (/S)', values.get('QuietUninstallString', ''))
    if command is None:
        fail(f'no quiet uninstall command in {values}')
    folder = wine.unix_path(values['InstallLocation'])
    code, _ = wine.wine(*command.groups())
    if code != 0:
        fail(f'{command.group(0)} ended with {code}')
    wait_until(lambda: not os.path.exists(folder) and registry_values(wine, UNINSTALL_KEY) is None,
               INSTALL_BOUND, 'the uninstaller did not remove the folder and its Apps entry')


def snapshot(wine):
    """The files of drive C: and the user's registry."""
    root = os.path.join(wine.prefix, 'drive_c')
    files = {os.path.relpath(os.path.join(folder, name), root)
             for folder, folders, names in os.walk(root) for name in folders + names}
    code, out = wine.wine('reg', 'query', 'HKCU', '/s')
    if code != 0:
        fail(f'reg query HKCU /s ended with {code}')
    return files, set(out.splitlines())


def expect_nothing_left(wine, before):
    """Whatever the installers put is gone, but for what is not the program's: the user's
    Programs folder and Uninstall key, places of Windows that the first per-user install makes,
    and the copy of the uninstaller that NSIS ran from the temporary folder. NSIS asks Windows to
    delete that copy at the next start, which Windows grants administrators only."""
    files, keys = snapshot(wine)
    programs = os.path.relpath(wine.unix_path(r'%LOCALAPPDATA%\Programs'),
                               os.path.join(wine.prefix, 'drive_c'))
    copy = re.compile(r'users/[^/]+/Temp/~nsu\d+\.tmp(/Un\.exe)?')
    added = {f for f in files - before[0] if f != programs and not copy.fullmatch(f)}
    if added or before[0] - files:
        fail(f'after the uninstall, drive C: gained {sorted(added)} and lost '
             f'{sorted(before[0] - files)}')
    uninstall_keys = UNINSTALL_KEY.replace('HKCU', 'HKEY_CURRENT_USER').rsplit('\\', 1)[0]
    # Wine keeps the settings of the session's first window there; the key is Wine's own.
    wine_own = 'HKEY_CURRENT_USER\\Software\\Wine\\Temporary System Parameters'
    added = {k for k in keys - before[1] - {uninstall_keys}
             if k != wine_own and not k.startswith(wine_own + '\\')}
    if added or before[1] - keys:
        fail(f'after the uninstall, the registry gained {sorted(added)} and lost '
             f'{sorted(before[1] - keys)}')
    if apps(wine):
        fail(f'after the uninstall, Apps lists {apps(wine)}')


def installer_case(case):
    """Starts from a session where nothing of the program is installed and checks that the case
    leaves nothing of it; what a case that failed half way left is removed by force."""
    def run(wine):
        folders = [DEFAULT_FOLDER, EARLIER_FOLDER]
        if any(os.path.exists(wine.unix_path(f)) for f in folders + [SHORTCUT]) or apps(wine):
            fail('the session has the program installed already')
        before = snapshot(wine)
        try:
            case(wine)
            expect_nothing_left(wine, before)
        finally:
            for folder in folders:
                shutil.rmtree(wine.unix_path(folder), ignore_errors=True)
            if os.path.exists(wine.unix_path(SHORTCUT)):
                os.remove(wine.unix_path(SHORTCUT))
            wine.wine('reg', 'delete', UNINSTALL_KEY, '/f')
    run.__doc__ = case.__doc__
    return run


@installer_case
def case_installer_silent(wine):
    """/S installs for the user, the program installed tidies the clipboard, /S uninstalls."""
    install(wine, wine.options.installer())
    expect_installed(wine, DEFAULT_FOLDER, wine.options.version)
    wine.set_text('b\nB\nb\na', 'CF_TEXT')
    wine.run_tidy(program=wine.expand(DEFAULT_FOLDER + r'\cliptidy.exe'))
    wine.expect_text(utf16('a\r\nb\r\nB\r\n'), 'tidying with the installed program')
    uninstall_quietly(wine)


def install_earlier(wine):
    """Installs an earlier build, this one packed again under EARLIER_VERSION, into a folder of
    the user's choice."""
    earlier_build = os.path.join(wine.options.run_dir, 'earlier')
    shutil.rmtree(earlier_build, ignore_errors=True)
    packed = subprocess.run(
        [wine.options.cpack, '-G', 'NSIS', '-R', EARLIER_VERSION, '-B', earlier_build,
         '--config', os.path.join(wine.options.build_dir(), 'CPackConfig.cmake')],
        stdin=subprocess.DEVNULL, capture_output=True, timeout=INSTALL_BOUND)
    if packed.returncode != 0:
        fail(f'cpack of the earlier build: {packed.stdout.decode()}{packed.stderr.decode()}')
    earlier = os.path.join(earlier_build, os.path.basename(wine.options.installer()))
    install(wine, earlier, '/D=' + wine.expand(EARLIER_FOLDER))
    expect_installed(wine, EARLIER_FOLDER, EARLIER_VERSION)


@installer_case
def case_installer_over_earlier(wine):
    """A new version goes where the earlier one is and takes its place: one Apps entry."""
    install_earlier(wine)
    install(wine, wine.options.installer())
    expect_installed(wine, EARLIER_FOLDER, wine.options.version)
    if os.path.exists(wine.unix_path(DEFAULT_FOLDER)):
        fail(f'the new version went to {DEFAULT_FOLDER} beside the earlier one')
    uninstall_quietly(wine)


# Keys a user may have set on the shortcut, in the order the case sets them: another key, and
# none at all; each is the user's and stays.
USER_KEYS = [(VK_F9, HOTKEYF_CONTROL | HOTKEYF_SHIFT), (0, 0)]


@installer_case
def case_installer_keeps_key(wine):
    """Installed over an earlier version, or again, the shortcut keeps the key the user set."""
    install_earlier(wine)
    for key in USER_KEYS:
        set_hotkey(wine.unix_path(SHORTCUT), *key)
        install(wine, wine.options.installer())
        expect_installed(wine, EARLIER_FOLDER, wine.options.version, key=key)
    uninstall_quietly(wine)


@installer_case
def case_installer_pages(wine):
    """Installed as a user does, page by page, the installer speaks the user's language,
    Japanese or English, and so does the shortcut it makes."""
    for locale in LANGUAGES:
        install_by_pages(wine, locale)
        expect_installed(wine, DEFAULT_FOLDER, wine.options.version, locale)
    uninstall_quietly(wine)


CASES = {name[len('case_'):]: f for name, f in globals().items() if name.startswith('case_')}

# Windows' own DLLs: nothing else may be imported.
SYSTEM_DLLS = {'kernel32.dll', 'user32.dll', 'gdi32.dll', 'msvcrt.dll', 'advapi32.dll',
               'shell32.dll', 'ntdll.dll', 'ucrtbase.dll'}
IMPORTS = {
    'user32.dll': {'OpenClipboard', 'GetClipboardData', 'EmptyClipboard', 'SetClipboardData',
                   'CloseClipboard', 'MessageBoxW', 'RegisterClassExW', 'CreateWindowExW',
                   'DestroyWindow', 'LoadIconW'},
    'kernel32.dll': {'GlobalAlloc', 'GlobalLock', 'GlobalUnlock', 'GlobalFree', 'GlobalSize',
                     'CompareStringW', 'WideCharToMultiByte', 'GetModuleHandleExW',
                     'GetModuleFileNameW', 'ExitProcess'},
}
# The ANSI forms of the report and the order would lose what the code page cannot hold.
NOT_IMPORTED = {'MessageBoxA', 'CompareStringA'}
MACHINES = {'win32': (0x14C, 'PE32'), 'win64': (0x8664, 'PE32+')}
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2


def check_executable(path, build):
    pe = pe_file(path)
    machine, kind = MACHINES[build]
    if (pe.machine, pe.kind) != (machine, kind):
        fail(f'{path} is {pe.kind} for machine {pe.machine:#x}, not {kind} for {machine:#x}')
    if pe.subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI:
        fail(f'{path} has subsystem {pe.subsystem}, not Windows GUI')
    imports = pe.imports()
    foreign = {dll for dll in imports if dll.lower() not in SYSTEM_DLLS}
    if foreign:
        fail(f'{path} depends on {sorted(foreign)}, which Windows does not have')
    by_dll = {dll.lower(): names for dll, names in imports.items()}
    for dll, names in IMPORTS.items():
        missing = names - by_dll.get(dll, set())
        if missing:
            fail(f'{path} does not import {sorted(missing)} from {dll}')
    used = NOT_IMPORTED & set().union(*by_dll.values())
    if used:
        fail(f'{path} imports {sorted(used)}')
    sizes = pe.icon_group_sizes('MAINICON')
    if not {16, 32} <= sizes:
        fail(f'{path} carries the icon MAINICON in sizes {sorted(sizes)}, not 16 and 32')
    manifest = pe.manifest()
    for needed in ('Microsoft.Windows.Common-Controls', 'version="6.0.0.0"', 'dpiAware'):
        if needed not in manifest:
            fail(f'the manifest of {path} lacks {needed}')
    if not pe.has_version():
        fail(f'{path} carries no version resource')


def wine_unusable(options):
    """Why the build's Wine cannot run here, or None."""
    for tool in ('wine', 'wineserver', 'xvfb'):
        if not os.path.exists(getattr(options, tool)):
            return f'{getattr(options, tool)} is not installed'
    try:
        subprocess.run([options.wine, '--version'], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=STEP_BOUND, check=True)
    except (OSError, subprocess.SubprocessError) as error:
        # The 32-bit Wine on a kernel without i386 support and no binfmt entry for qemu-user.
        return f'{options.wine} does not run here ({error}); ./test sets it up'
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--run-dir', required=True)
    parser.add_argument('--build-root', required=True, help='holds the win32 and win64 builds')
    parser.add_argument('--build', required=True, choices=['win32', 'win64'])
    parser.add_argument('--wine', required=True, help="the build's Wine loader")
    parser.add_argument('--wineserver', required=True)
    parser.add_argument('--xvfb', required=True)
    parser.add_argument('--version', required=True, help='the version the installer carries')
    parser.add_argument('--cpack', required=True, help='packs the earlier installer')
    parser.add_argument('action', choices=['setup', 'cleanup', 'case', 'executable'])
    parser.add_argument('name', nargs='?')
    options = parser.parse_args()
    options.build_dir = lambda: os.path.join(options.build_root, options.build)
    options.product = lambda: os.path.join(options.build_dir(), 'cliptidy.exe')
    options.helper = lambda: os.path.join(options.build_dir(), 'clipboard_helper.exe')
    options.installer = lambda: os.path.join(options.build_dir(),
                                             f'cliptidy-{options.version}-{options.build}.exe')

    needed = [options.product(), options.helper()]
    if options.action == 'case' and options.name.startswith('installer_'):
        needed.append(options.installer())
    if options.action == 'executable':
        needed = [options.product()]
    missing = [path for path in needed if not os.path.exists(path)]
    if missing and options.action != 'cleanup':
        print(f'skipped: {", ".join(missing)} not built')
        return SKIPPED
    if options.action in ('setup', 'case'):
        unusable = wine_unusable(options)
        if unusable:
            print(f'skipped: {unusable}')
            return SKIPPED

    wine = session(options)
    try:
        if options.action == 'setup':
            try:
                wine.start()
            except BaseException:
                wine.stop()
                raise
        elif options.action == 'cleanup':
            wine.stop()
        elif options.action == 'case':
            if not wine.state:
                fail('no Wine session: the setup test has not run')
            CASES[options.name](wine)
        else:
            check_executable(needed[0], options.build)
    except (AssertionError, subprocess.TimeoutExpired) as failure:
        print(f'FAILED: {failure}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

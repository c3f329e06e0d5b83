#!/usr/bin/env python3
"""cliptidy on a real X11 clipboard: each case starts a private Xvfb display and stops it.

xclip is the independent peer that puts text on the clipboard and reads it back; x11_test_peer
takes the roles xclip cannot (a clipboard manager, owners that never answer or refuse everything,
a MULTIPLE requestor, a requestor that stops reading).

usage: x11_clipboard_test.py CLIPTIDY X11_TEST_PEER CASE
"""
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from clipboard_cases import (NEWER_COPY, NEWER_COPY_TIDIED, OUT_OF_MEMORY_REPORT, REPORT,  # noqa: E402
                             SECRET_LIFETIME, SLACK, STEP_BOUND, TIDY_EXAMPLES, check, copy_during_run, eventually,
                             expect_success, finish, launchers, lf, lift_address_space_cap,
                             live_processes, ordered_text,
                             report, reversed_lines, run_cliptidy, serving_survives_failure,
                             start_xvfb, stop)
from desktop_notifications import (NO_DELAY, SERVICE_BOUND, Dunst, expect_none,  # noqa: E402
                                   expect_notified, expect_report_alone, without_service)

CLIPTIDY, PEER, CASE = sys.argv[1], sys.argv[2], sys.argv[3]


class Display:
    """A private Xvfb display, on a number the server picks itself."""

    def __enter__(self):
        self.server, self.name = start_xvfb("-screen", "0", "320x240x24")
        self.env = dict(os.environ, DISPLAY=self.name, LC_ALL="C")
        return self

    def __exit__(self, *_):
        stop(self.server)
        # A background server ends with its display.
        check(eventually(lambda: not background_servers(self)), "background server left running")


def clipboard_owner(display):
    owner = subprocess.run([PEER, "owner"], env=display.env, capture_output=True, timeout=30)
    return owner.stdout.decode().strip()


def clipboard_holder(display):
    """The owner's window and its process: a window id alone may be the one before's, as the
    server hands a departed client's ids to the next."""
    holder = subprocess.run([PEER, "holder"], env=display.env, capture_output=True, timeout=30)
    return holder.stdout.decode().strip()


def xclip_in(display, data, target=None):
    command = ["xclip", "-selection", "clipboard", "-i"] + (["-t", target] if target else [])
    put_in(display, command, data)


def put_in(display, command, data):
    before = clipboard_holder(display)
    # xclip and xsel leave a process behind that serves the text, and ends with the display. That
    # process takes the clipboard after the command itself has returned: wait for it.
    subprocess.run(command, input=data, env=display.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30, check=True)
    check(eventually(lambda: clipboard_holder(display) not in (before, "0", "")),
          f"{command[0]} took over")


def xclip_out(display, target=None):
    command = ["xclip", "-selection", "clipboard", "-o"] + (["-t", target] if target else [])
    result = subprocess.run(command, env=display.env, capture_output=True, timeout=60)
    if result.returncode != 0:
        print(f"xclip -o {target or ''}: exit code {result.returncode}, {result.stderr!r}")
        return None
    return result.stdout


def cliptidy(env, *args, **options):
    return run_cliptidy(CLIPTIDY, env, *args, **options)


def background_servers(display):
    """Live cliptidy processes on this display."""
    return live_processes(CLIPTIDY, f"DISPLAY={display.name}")


class Peer:
    """x11_test_peer in a role, given text on its standard input; its first line says it is
    ready."""

    def __init__(self, display, *role, text=None):
        self.process = subprocess.Popen([PEER, *role], env=display.env, stdout=subprocess.PIPE,
                                        stdin=None if text is None else subprocess.PIPE)
        if text is not None:
            self.process.stdin.write(text)
            self.process.stdin.close()
        self.first_line = self.line()

    def line(self):
        ready, _, _ = select.select([self.process.stdout], [], [], STEP_BOUND + SLACK)
        return self.process.stdout.readline().decode().strip() if ready else None

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def tidy_examples():
    with Display() as display:
        for given, tidied in TIDY_EXAMPLES:
            xclip_in(display, given)
            expect_success(cliptidy(display.env), f"tidy {given!r}")
            got = xclip_out(display)
            check(got == lf(tidied), f"tidy {given!r}: read back {got!r}")


def arguments():
    with Display() as display:
        for args in [(), ("--help",), ("-x", "file.txt", "")]:
            xclip_in(display, b"b\nB\nb\na")
            expect_success(cliptidy(display.env, *args), f"arguments {args}")
            check(xclip_out(display) == b"a\nb\nB\n", f"arguments {args}: read back")


def empty_clipboard():
    with Display() as display:
        # Nobody owns the clipboard: the text is empty.
        expect_success(cliptidy(display.env), "no owner")
        check(xclip_out(display) == b"", "no owner: read back")
        # An owner of only a picture has nothing to tidy: it keeps the clipboard and its data.
        xclip_in(display, b"\x89PNG", target="image/png")
        owner = clipboard_owner(display)
        expect_success(cliptidy(display.env), "picture only")
        check(clipboard_owner(display) == owner, "picture only: the owner is unchanged")
        check(xclip_out(display, "image/png") == b"\x89PNG", "picture only: the picture stays")
        # A run that ends this early, while ICU's thread may be writing the order's cache, leaves
        # the cache whole or absent, never a temporary file beside it. Each run starts without
        # one, so each writes it.
        with tempfile.TemporaryDirectory() as cache:
            env = dict(display.env, XDG_CACHE_HOME=cache)
            for run in range(20):
                shutil.rmtree(os.path.join(cache, "cliptidy"), ignore_errors=True)
                expect_success(cliptidy(env), f"picture only, run {run}")
                folder = os.path.join(cache, "cliptidy")
                left = os.listdir(folder) if os.path.isdir(folder) else []
                check(set(left) <= {"ascii-order"}, f"picture only, run {run}: left {left}")


def unused_display():
    return next(n for n in range(1000, 2000) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))


def missing_plugin():
    # The program copied alone, without its ICU plug-in beside it: the order cannot be had, which
    # is reported once, and the clipboard stays as it was.
    with tempfile.TemporaryDirectory() as folder, Display() as display:
        alone = shutil.copy(CLIPTIDY, folder)
        xclip_in(display, b"b\nB\na")
        result = run_cliptidy(alone, display.env)
        check(result.returncode == 1, f"exit code {result.returncode}")
        expected = report("Exception", "文字列を比較できません")
        check(expected.fullmatch(result.stderr.decode()) is not None,
              f"report {result.stderr.decode()!r}")
        check(xclip_out(display) == b"b\nB\na", "clipboard as it was")


def no_display():
    unused = unused_display()
    environments = {
        "DISPLAY unset": {k: v for k, v in os.environ.items() if k != "DISPLAY"},
        "no server at DISPLAY": dict(os.environ, DISPLAY=f":{unused}"),
    }
    for what, env in environments.items():
        result = cliptidy(env)
        check(result.returncode == 1, f"{what}: exit code {result.returncode}")
        check(result.stdout == b"", f"{what}: printed on standard output")
        check(REPORT.fullmatch(result.stderr.decode()) is not None,
              f"{what}: report {result.stderr.decode()!r}")


def unreadable_owner():
    # Owners that never answer, refuse every target, stop an INCR transfer midway, answer
    # UTF8_STRING with something that is not text or with no property at all, or list the
    # password manager's mark and refuse it: the run fails and the clipboard stays as it was.
    for role, seconds in [(("silent-owner",), STEP_BOUND + SLACK), (("refusing-owner",), SLACK),
                          (("stopping-owner",), STEP_BOUND + SLACK),
                          (("typed-owner", "UTF8_STRING", "16"), SLACK),
                          (("typed-owner", "UTF8_STRING", "32"), SLACK),
                          (("typed-owner", "INTEGER", "32"), SLACK),
                          (("typed-owner", "UTF8_STRING", "0"), SLACK),
                          (("mark-refusing-owner",), SLACK)]:
        with Display() as display:
            owner = Peer(display, *role)
            check(owner.first_line.startswith("ready"), f"{role} started")
            result = cliptidy(display.env)
            check(result.returncode == 1, f"{role}: exit code {result.returncode}")
            check(REPORT.fullmatch(result.stderr.decode()) is not None,
                  f"{role}: report {result.stderr!r}")
            check(result.seconds < seconds, f"{role}: gave up after {result.seconds:.1f} s")
            check(owner.first_line == "ready " + clipboard_owner(display),
                  f"{role}: clipboard unchanged")
            owner.stop()


def latin1_owner():
    with Display() as display:
        xclip_in(display, b"na\xefve\ncaf\xe9\n", target="STRING")
        expect_success(cliptidy(display.env), "latin-1 owner")
        check(xclip_out(display) == "café\nnaïve\n".encode(), "latin-1 owner: read back")


def served_targets():
    with Display() as display:
        xclip_in(display, "日本 café\n".encode())
        expect_success(cliptidy(display.env), "served targets")
        expected = {
            "UTF8_STRING": "日本 café\n".encode(),
            "text/plain;charset=utf-8": "日本 café\n".encode(),
            "STRING": b"?? caf\xe9\n",
            "TEXT": b"?? caf\xe9\n",
            "TARGETS": b"TARGETS\nMULTIPLE\nTIMESTAMP\nSAVE_TARGETS\nUTF8_STRING\n"
                       b"text/plain;charset=utf-8\nSTRING\nTEXT\n",
            "SAVE_TARGETS": b"",
            "image/png": None,
        }
        for target, answer in expected.items():
            got = xclip_out(display, target)
            check(got == answer, f"target {target}: {got!r}")
        # The server time at which cliptidy took the clipboard, in decimal as xclip prints it.
        got = xclip_out(display, "TIMESTAMP")
        check(re.fullmatch(rb"[1-9][0-9]*\n", got or b"") is not None, f"TIMESTAMP: {got!r}")
        multiple = subprocess.run([PEER, "multiple"], env=display.env, capture_output=True,
                                  timeout=30)
        # Each answer as the peer prints it, followed by a line end of its own.
        check(multiple.stdout == "UTF8_STRING: 日本 café\n\n".encode() + b"image/png: refused\n"
              b"STRING: ?? caf\xe9\n\n", f"MULTIPLE: {multiple.stdout!r}")


def persistence_without_manager():
    with Display() as display:
        xclip_in(display, b"b\na\n")
        expect_success(cliptidy(display.env), "no manager")
        check(len(background_servers(display)) == 1, "no manager: a background server serves")
        for option, name in [("--classname", "cliptidy"), ("--class", "TApplication")]:
            found = subprocess.run(["xdotool", "search", option, f"^{name}$"], env=display.env,
                                   capture_output=True, timeout=30)
            check(found.stdout.decode().strip() == clipboard_owner(display),
                  f"no manager: the owner's WM_CLASS has {name}")
        check(xclip_out(display) == b"a\nb\n", "no manager: text served after exit")
        xclip_in(display, b"other\n")
        check(eventually(lambda: not background_servers(display)),
              "no manager: the server ends when another program takes the clipboard")
        check(xclip_out(display) == b"other\n", "no manager: the other program's text")


def persistence_with_manager():
    with Display() as display:
        manager = Peer(display, "manager")
        check(manager.first_line == "ready", "manager started")
        xclip_in(display, b"b\na\n")
        expect_success(cliptidy(display.env), "manager")
        check(manager.line() == "saved", "manager: saved the text")
        check(eventually(lambda: not background_servers(display)),
              "manager: no background server once saved")
        check(xclip_out(display) == b"a\nb\n", "manager: serves the text after exit")
        manager.stop()


def stalled_requestor():
    # Large enough for INCR: the requestor that never takes a chunk is given up on, on time even
    # while a steady stream of other events arrives (a flood of changes to a property of the
    # server's window).
    text = b"".join(f"{i:08d}\n".encode() for i in range(300000))
    for flooded in [False, True]:
        what = "stalled requestor" + (" under a flood of events" if flooded else "")
        with Display() as display:
            xclip_in(display, text)
            expect_success(cliptidy(display.env), what)
            flood = Peer(display, "flood", clipboard_owner(display)) if flooded else None
            stalled = Peer(display, "stalled-reader")
            check(stalled.first_line == "stalled", f"{what}: answered with INCR")
            check(xclip_out(display) == text, f"{what}: others are still served")
            xclip_in(display, b"other\n")
            check(eventually(lambda: not background_servers(display), STEP_BOUND + SLACK),
                  f"{what}: the server ends once it gives up on the requestor")
            stalled.stop()
            if flood:
                flood.stop()


def double_start():
    # A shortcut pressed twice starts two runs at once. Whoever owns the clipboard first (xclip,
    # xsel, or cliptidy's own background process), the clipboard never ends up empty: it holds the
    # tidied text, or the text as it was when both runs fail, and each run exits with 0 or 1.
    # No two lines differ in letter case only: tidying the tidied text again gives the same text.
    given, tidied = b"pear\napple\n\n  pear\nbanana\n", b"apple\nbanana\npear\n"
    owners = {
        "xclip": lambda display: xclip_in(display, given),
        "xsel": lambda display: put_in(display, ["xsel", "--clipboard", "--input"], given),
        "cliptidy": lambda display: (xclip_in(display, given), cliptidy(display.env)),
    }
    rounds = 40
    with Display() as display:
        for owner, put in owners.items():
            outcomes = {}
            for _ in range(rounds):
                put(display)
                expected = xclip_out(display)
                runs = [subprocess.Popen([CLIPTIDY], env=display.env, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE) for _ in range(2)]
                codes = tuple(sorted(run.wait(STEP_BOUND * 8 + SLACK) for run in runs))
                for run in runs:
                    if run.returncode != 0:
                        print(f"double start on {owner}: {run.stderr.read().decode()!r}")
                    run.stdout.close()
                    run.stderr.close()
                got = xclip_out(display)
                if 0 in codes:
                    expected = tidied
                outcomes[codes, got == expected] = outcomes.get((codes, got == expected), 0) + 1
                check(set(codes) <= {0, 1}, f"double start on {owner}: exit codes {codes}")
                check(got == expected, f"double start on {owner}: exit codes {codes}, {got!r}")
            print(f"double start on {owner}, {rounds} times: " + ", ".join(
                f"exit codes {codes} {'as expected' if right else 'WRONG'}: {count}"
                for (codes, right), count in sorted(outcomes.items())))


# Programs that read the clipboard with Tk and with GTK 3, printing what they get as UTF-8. They
# run under Debian's own Python, for which python3-tk and python3-gi are built.
DEBIAN_PYTHON = "/usr/bin/python3"
READERS = {
    "Tk": "import sys, tkinter\n"
          "root = tkinter.Tk()\n"
          "root.withdraw()\n"
          "sys.stdout.buffer.write(root.clipboard_get().encode())\n",
    "GTK 3": "import sys, gi\n"
             "gi.require_version('Gtk', '3.0')\n"
             "from gi.repository import Gdk, Gtk\n"
             "text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()\n"
             "sys.exit(1) if text is None else sys.stdout.buffer.write(text.encode())\n",
}


def toolkit_readers():
    # Tk refuses a property over 400,000 bytes, one answer or one INCR chunk: a small text goes in
    # one property, 500 KB and 3 MB in INCR chunks that Tk and GTK both take.
    with Display() as display:
        for lines in [2, 55_556, 333_334]:
            text = b"".join(b"%08d\n" % i for i in range(lines))
            xclip_in(display, text)
            expect_success(cliptidy(display.env), f"{len(text)} bytes for the toolkits")
            for toolkit, program in READERS.items():
                read = subprocess.run([DEBIAN_PYTHON, "-c", program], env=display.env,
                                      capture_output=True, timeout=60)
                check(read.returncode == 0 and read.stdout == text,
                      f"{toolkit} reads {len(text)} bytes: exit code {read.returncode}, "
                      f"{len(read.stdout)} bytes, {read.stderr[-200:]!r}")


def silent_manager():
    # A clipboard manager that never answers does not hold the run up: the background process
    # serves the text meanwhile, and goes on serving it once it has given up on the manager.
    with Display() as display:
        manager = Peer(display, "silent-manager")
        check(manager.first_line == "ready", "silent manager started")
        xclip_in(display, b"b\na\n")
        result = cliptidy(display.env)
        expect_success(result, "silent manager")
        print(f"silent manager: the run took {result.seconds:.3f} s")
        check(result.seconds < 1, f"silent manager: the run took {result.seconds:.1f} s")
        check(xclip_out(display) == b"a\nb\n", "silent manager: text served at once")
        time.sleep(STEP_BOUND + 1)
        check(len(background_servers(display)) == 1, "silent manager: one background server")
        check(xclip_out(display) == b"a\nb\n", "silent manager: text served after giving up")
        manager.stop()


def inherited_pipe():
    # A launcher that passes a pipe down (here on descriptor 3) and waits for its end of file is
    # not held up by the background process, which still serves the text.
    with Display() as display:
        xclip_in(display, b"b\na\n")
        read_end, write_end = os.pipe()
        run = subprocess.Popen([CLIPTIDY], env=display.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, close_fds=False,
                               preexec_fn=lambda: os.dup2(write_end, 3))
        os.close(write_end)
        check(run.wait(STEP_BOUND * 4 + SLACK) == 0, "pipe on descriptor 3: exit code")
        ready, _, _ = select.select([read_end], [], [], STEP_BOUND)
        check(ready and os.read(read_end, 1) == b"", "pipe on descriptor 3: end of file")
        os.close(read_end)
        check(len(background_servers(display)) == 1, "pipe on descriptor 3: a background server")
        check(xclip_out(display) == b"a\nb\n", "pipe on descriptor 3: text served")


def long_line(i):
    return b"%08d " % i + b"x" * 991 + b"\n"


def large_text():
    # Lines already in order, so the tidied text is the same bytes: 20 MB of short lines, and 500 MB
    # of long ones. Both come from xclip through INCR and go back out through INCR. cliptidy sets no
    # size limit of its own: it takes 500 MB whole, each chunk within the step bound, and only
    # memory bounds it (out_of_memory).
    cases = [(20, lambda i: f"{i:08d} {'é' * 20} {'x' * 30}\n".encode()), (500, long_line)]
    for megabytes, line in cases:
        text = ordered_text(megabytes, line)
        with Display() as display:
            xclip_in(display, text)
            result = cliptidy(display.env, seconds=120)
            expect_success(result, f"{megabytes} MB")
            print(f"{megabytes} MB: {len(text)} bytes tidied in {result.seconds:.1f} s")
            got = xclip_out(display)
            check(got == text, f"{megabytes} MB: read back {len(got or b'')} bytes, "
                  f"{'the same' if got == text else 'different'}")


def out_of_memory():
    # Only cliptidy's address space is limited, not the owner's. As measured with a 150 MB text
    # served through INCR: cliptidy starts in 50 MB (ICU's data alone maps 31 MB), and reading
    # peaks at about 450 MB (the buffer doubles to 256 MB while it holds 128 MB). Tidying 150 MB of
    # long lines needs less than that, but 150 MB of 9-byte lines needs 24 bytes a line more (line
    # and sort entries) besides their keys. So 550 MB lets it read those but not tidy them, 300 MB
    # runs out while it reads, and 100 MB while it reads a 64 MB text sent as one property.
    def short_line(i):
        return b"%08d\n" % i

    cases = [("text-owner", 150, 550, short_line), ("text-owner", 150, 300, long_line),
             ("property-owner", 64, 100, long_line)]
    for role, megabytes, limit, line in cases:
        what = f"{megabytes} MB from {role} in {limit} MB"
        text = ordered_text(megabytes, line)
        with Display() as display:
            owner = Peer(display, role, text=text)
            result = cliptidy(display.env, memory=limit * 1024 * 1024)
            check(result.returncode == 1, f"{what}: exit code {result.returncode}")
            check(OUT_OF_MEMORY_REPORT.fullmatch(result.stderr.decode()) is not None,
                  f"{what}: report {result.stderr.decode()!r}")
            check(owner.first_line == "ready " + clipboard_owner(display),
                  f"{what}: clipboard owner unchanged")
            check(xclip_out(display) == text, f"{what}: text unchanged")
            owner.stop()


def japanese_locale():
    # The Japanese order: kana type and width count, letter case alone does not.
    with Display() as display:
        env = dict(display.env, LC_ALL="ja_JP.UTF-8")
        xclip_in(display, "カナ\nかな\nカナ\nｶﾅ\nCAFE\nｃａｆｅ\ncafe\n".encode())
        expect_success(cliptidy(env), "ja_JP")
        got = xclip_out(display)
        check(got == "CAFE\ncafe\nｃａｆｅ\nかな\nカナ\nｶﾅ\n".encode(), f"ja_JP: read back {got!r}")


def compound_text_owner():
    # COMPOUND_TEXT as Xlib writes it: JIS X 0208, Cyrillic and Greek segments.
    text = b"\x1b$(B%+%J\x1b(B\n\x1b-L\xb4\xd6\n\x1b-F\xd9mega\nabc\n"
    with Display() as display:
        owner = Peer(display, "compound-text-owner", text=text)
        check(owner.first_line.startswith("ready"), "compound text owner started")
        expect_success(cliptidy(display.env), "compound text owner")
        got = xclip_out(display)
        check(got == "abc\nΩmega\nДж\nカナ\n".encode(), f"compound text owner: read back {got!r}")
        owner.stop()
        # Copied with its ICU plug-in but without the one that decodes COMPOUND_TEXT, the program
        # reports the data unreadable, once, and the owner keeps the clipboard.
        owner = Peer(display, "compound-text-owner", text=text)
        check(owner.first_line.startswith("ready"), "compound text owner started again")
        before = clipboard_owner(display)
        with tempfile.TemporaryDirectory() as folder:
            alone = shutil.copy(CLIPTIDY, folder)
            shutil.copy(os.path.join(os.path.dirname(CLIPTIDY), "libcliptidy-icu.so"), folder)
            result = run_cliptidy(alone, display.env)
        check(result.returncode == 1, f"without the plug-in: exit code {result.returncode}")
        expected = report("Exception", "クリップボードのデータを読み取れません")
        check(expected.fullmatch(result.stderr.decode()) is not None,
              f"without the plug-in: report {result.stderr.decode()!r}")
        check(clipboard_owner(display) == before, "without the plug-in: the owner is unchanged")
        owner.stop()


def newest_copy_wins():
    # Another program copies while cliptidy reads or tidies 40 MB: the newer copy is what the
    # clipboard ends with, tidied.
    with Display() as display:
        copy_during_run(CLIPTIDY, display.env, lambda text: xclip_in(display, text),
                        lambda: xclip_out(display), [0.03, 0.1, 0.2, 0.4, 0.6], "xclip copies")

        # The owner stops in the middle of its INCR transfer, another copy comes, and then the old
        # owner wakes up and writes its next chunk: into a property no longer read.
        xclip_in(display, reversed_lines(40))
        old_owner = max(live_processes("/usr/bin/xclip", f"DISPLAY={display.name}"))
        run = subprocess.Popen([CLIPTIDY], env=display.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        time.sleep(0.15)
        os.kill(old_owner, signal.SIGSTOP)
        xclip_in(display, NEWER_COPY)
        os.kill(old_owner, signal.SIGCONT)
        out, err = run.communicate(timeout=STEP_BOUND * 8 + SLACK)
        check(run.returncode == 0 and err == b"", f"paused owner: exit code {run.returncode}, {err!r}")
        got = xclip_out(display)
        check(got == NEWER_COPY_TIDIED, f"paused owner: read back {(got or b'')[:40]!r}")

        # The owner's own window copies again right after sending its text: most toolkits keep one
        # window for the clipboard, so only the change itself shows it.
        owner = Peer(display, "recopying-owner", NEWER_COPY.decode(), text=reversed_lines(4))
        result = cliptidy(display.env)
        expect_success(result, "copy from the same window")
        check(owner.line() == "recopied", "copy from the same window: the owner copied again")
        got = xclip_out(display)
        check(got == NEWER_COPY_TIDIED, f"copy from the same window: read back {(got or b'')[:40]!r}")
        owner.stop()


def become_subreaper():
    """Orphans below this process become its children, the background servers included: their
    exit status can then be waited for."""
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0, "subreaper")


PR_SET_CHILD_SUBREAPER = 36


def failed_request():
    # The background server left too little memory refuses the request and goes on serving; once
    # its memory is back, it serves that request again; it is never ended by a signal, and ends
    # with exit code 0 when another program copies.
    text = ordered_text(64, lambda i: b"%08d caf\xc3\xa9\n" % i)
    become_subreaper()

    def put(given):
        xclip_in(display, given)
        expect_success(cliptidy(display.env), "failed request")

    with Display() as display:
        serving_survives_failure(text, put, lambda: xclip_out(display, "STRING"),
                                 lambda: xclip_out(display), lambda: background_servers(display),
                                 "X11 server short of memory")
        [server] = background_servers(display)
        lift_address_space_cap(server)
        got = xclip_out(display, "STRING")
        check(got == text.replace("é".encode(), b"\xe9"),
              f"memory back: Latin-1 read back {len(got or b'')} bytes")
        xclip_in(display, b"other\n")
        _, status = os.waitpid(server, 0)
        check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
              f"the server ended with status {status:#x}"
              + (f", signal {os.WTERMSIG(status)}" if os.WIFSIGNALED(status) else ""))


# A Qt program copying as password managers do (KeePassXC, QtPass): the text, with the mark
# x-kde-passwordManagerHint beside it when one is given. It prints "ready" once it owns the
# clipboard and keeps serving it until it is stopped.
QT_COPY = ("import sys\n"
           "from PyQt5.QtCore import QMimeData, QTimer\n"
           "from PyQt5.QtWidgets import QApplication\n"
           "app = QApplication(['qt-copy'])\n"
           "data = QMimeData()\n"
           "data.setText(sys.argv[1])\n"
           "if len(sys.argv) > 2:\n"
           "    data.setData('x-kde-passwordManagerHint', sys.argv[2].encode())\n"
           "app.clipboard().setMimeData(data)\n"
           "QTimer.singleShot(0, lambda: print('ready', flush=True))\n"
           "app.exec_()\n")
MARK = "x-kde-passwordManagerHint"


class QtCopy:
    def __init__(self, display, text, mark=None):
        before = clipboard_holder(display)
        env = dict(display.env, QT_QPA_PLATFORM="xcb",
                   XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="cliptidy-qt-"))
        self.runtime = env["XDG_RUNTIME_DIR"]
        self.process = subprocess.Popen([DEBIAN_PYTHON, "-c", QT_COPY, text] + ([mark] if mark else []),
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.process.stdout], [], [], STEP_BOUND + SLACK)
        check(ready and self.process.stdout.readline() == b"ready\n", "Qt program started")
        check(eventually(lambda: clipboard_holder(display) not in (before, "0", "")), "Qt took over")

    def stop(self):
        stop(self.process)
        self.process.stdout.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def targets(display):
    return (xclip_out(display, "TARGETS") or b"").split()


def password_mark():
    # The mark a password manager puts beside a secret stays with the tidied text, with its bytes;
    # a clipboard without one gets none.
    with Display() as display:
        for mark in ["secret", None]:
            what = f"Qt copy {'with' if mark else 'without'} the mark"
            qt = QtCopy(display, "b\na\n", mark)
            check((MARK.encode() in targets(display)) == bool(mark), f"{what}: Qt's targets")
            expect_success(cliptidy(display.env), what)
            qt.stop()
            check(xclip_out(display) == b"a\nb\n", f"{what}: text tidied")
            listed = targets(display)
            check((MARK.encode() in listed) == bool(mark), f"{what}: targets {listed!r}")
            if mark:
                got = xclip_out(display, MARK)
                check(got == b"secret", f"{what}: the mark reads {got!r}")


def secret_leaves():
    # A tidied secret leaves the clipboard SECRET_LIFETIME after the write, as the password
    # manager's own clear would have, and the clipboard is then empty; a clipboard manager is never
    # handed it. A copy made meanwhile stays, and so does a text without the mark. Each on a
    # display of its own, all waiting out the same bound.
    with Display() as marked, Display() as managed, Display() as copied, Display() as unmarked:
        manager = Peer(managed, "manager")
        check(manager.first_line == "ready", "manager started")
        written = {}
        for display, what in [(marked, "marked"), (managed, "marked, with a manager"),
                              (copied, "marked, copied over")]:
            qt = QtCopy(display, "b\na\n", "secret")
            # Before the run: the write is made during it.
            written[what] = time.monotonic()
            expect_success(cliptidy(display.env), what)
            qt.stop()
            check(xclip_out(display) == b"a\nb\n", f"{what}: text tidied")
            got = xclip_out(display, MARK)
            check(got == b"secret", f"{what}: the mark reads {got!r}")
        xclip_in(copied, b"other\n")
        xclip_in(unmarked, b"b\na\n")
        written["unmarked"] = time.monotonic()
        expect_success(cliptidy(unmarked.env), "unmarked")

        for display, what in [(marked, "marked"), (managed, "marked, with a manager")]:
            check(eventually(lambda: clipboard_owner(display) == "0", SECRET_LIFETIME + SLACK),
                  f"{what}: the clipboard emptied")
            after = time.monotonic() - written[what]
            print(f"{what}: the clipboard emptied {after:.2f} s after the run began")
            check(after >= SECRET_LIFETIME, f"{what}: emptied {after:.2f} s after the run began")
            check(eventually(lambda: not background_servers(display)),
                  f"{what}: the background server ends")
            check(clipboard_owner(display) == "0", f"{what}: nobody took the clipboard")
        ready, _, _ = select.select([manager.process.stdout], [], [], 0)
        check(not ready, "the manager was handed the secret: "
              f"{manager.line() if ready else ''!r}")
        manager.stop()
        time.sleep(max(0.0, written["unmarked"] + SECRET_LIFETIME + 1 - time.monotonic()))
        check(xclip_out(copied) == b"other\n", "marked, copied over: the copy stays")
        check(xclip_out(unmarked) == b"a\nb\n", "unmarked: the text stays")
        check(len(background_servers(unmarked)) == 1, "unmarked: the background server serves")


# A KeePassXC database holding one entry, as KeePass 2 XML for keepassxc-cli to import.
KEEPASS_XML = """<?xml version="1.0" encoding="UTF-8"?>
<KeePassFile><Meta><Generator>cliptidy tests</Generator></Meta><Root><Group>
<UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Root</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID>
<String><Key>Title</Key><Value>site</Value></String>
<String><Key>Password</Key><Value>hunter2</Value></String>
</Entry></Group></Root></KeePassFile>
"""


def keepassxc_secret():
    # The password KeePassXC copies (Ctrl+C in its window) carries the mark; once tidied it is no
    # longer what KeePassXC copied, so KeePassXC's own clear leaves it alone once other text is
    # selected, and cliptidy's takes it off the clipboard SECRET_LIFETIME after the write.
    with tempfile.TemporaryDirectory() as home, Display() as display:
        os.chmod(home, 0o700)
        xml, database = os.path.join(home, "db.xml"), os.path.join(home, "db.kdbx")
        with open(xml, "w") as file:
            file.write(KEEPASS_XML)
        env = dict(display.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="xcb")
        made = subprocess.run(["keepassxc-cli", "import", "-q", "-p", "-t", "100", xml, database],
                              input=b"pw\npw\n", env=env, capture_output=True, timeout=60)
        check(made.returncode == 0, f"keepassxc-cli import: {made.stderr!r}")
        keepassxc = subprocess.Popen(["keepassxc", "--pw-stdin", database], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        keepassxc.stdin.write(b"pw\n")
        keepassxc.stdin.close()
        try:
            window = []

            def unlocked():
                found = subprocess.run(["xdotool", "search", "--name", "^db.kdbx - KeePassXC$"],
                                       env=display.env, capture_output=True, timeout=30)
                window[:] = found.stdout.split()
                return bool(window)

            check(eventually(unlocked, STEP_BOUND + SLACK), "KeePassXC opened the database")

            # The window shows before its list of entries takes the keys: pressed until it does.
            def copied():
                subprocess.run(["xdotool", "windowfocus", "--sync", window[0], "key", "--window",
                                window[0], "ctrl+c"], env=display.env, timeout=30)
                return eventually(lambda: MARK.encode() in targets(display), 0.5)

            check(eventually(copied, STEP_BOUND + SLACK), "KeePassXC copied")
            check(xclip_out(display) == b"hunter2", "KeePassXC copied the password")
            # Text selected elsewhere: KeePassXC's clear also looks at the primary selection, which
            # it set too, and would empty the clipboard itself while it still held the password.
            subprocess.run(["xclip", "-selection", "primary", "-i"], input=b"selected",
                           env=display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=30, check=True)
            started = time.monotonic()
            expect_success(cliptidy(display.env), "KeePassXC's password")
            check(xclip_out(display) == b"hunter2\n", "KeePassXC's password tidied")
            got = xclip_out(display, MARK)
            check(got == b"secret", f"KeePassXC's password: the mark reads {got!r}")
            check(eventually(lambda: clipboard_owner(display) == "0", SECRET_LIFETIME + SLACK),
                  "KeePassXC's password: the clipboard emptied")
            after = time.monotonic() - started
            print(f"KeePassXC's password: the clipboard emptied {after:.2f} s after the run began")
            check(after >= SECRET_LIFETIME, f"KeePassXC's password: emptied after {after:.2f} s")
            check(eventually(lambda: not background_servers(display)),
                  "KeePassXC's password: the background server ends")
        finally:
            stop(keepassxc)


def late_claim():
    # A program claims the clipboard with an earlier time of its own (the key press that asked
    # for its copy) from a second window, at the moment of the run's last look (the server
    # grab) or of its claim: gdb stops the run there and signals the peer. Whenever the server
    # took the peer's claim, the clipboard ends with the peer's text, tidied or as it was; else
    # with the run's result.
    old, tidied_old = b"b-old\na-old\n", b"a-old\nb-old\n"
    with Display() as display, tempfile.TemporaryDirectory() as folder:
        for moment in ["xcb_grab_server", "xcb_set_selection_owner"]:
            peer = Peer(display, "late-claimer", NEWER_COPY.decode(), text=old)
            check(peer.first_line.startswith("ready"), f"{moment}: peer started")
            commands = os.path.join(folder, "commands")
            with open(commands, "w") as file:
                file.write("set breakpoint pending on\nset pagination off\n"
                           f"break {moment}\ncommands\nsilent\n"
                           f"shell kill -USR1 {peer.process.pid}\nshell sleep 0.5\ncontinue\nend\n"
                           "run\n")
            run = subprocess.run(["gdb", "-batch", "-nx", "-x", commands, "--args", CLIPTIDY],
                                 env=display.env, capture_output=True, timeout=120)
            output = run.stdout.decode(errors="replace")
            check("exited normally" in output, f"{moment}: the run under gdb: {output[-300:]!r}")
            claim = peer.line()
            got = xclip_out(display)
            print(f"at {moment}: the peer's claim {claim}, the clipboard holds {got!r}")
            check(claim in ("accepted", "refused"), f"{moment}: peer said {claim!r}")
            expected = (NEWER_COPY, NEWER_COPY_TIDIED) if claim == "accepted" else (tidied_old,)
            check(got in expected, f"{moment}: peer's claim {claim}, clipboard {got!r}")
            peer.stop()


def unanswered_claim():
    # The server stops just as the run claims the clipboard (gdb stops it at
    # xcb_set_selection_owner) and runs again at the run's end (gdb, as it exits) or after it: the
    # claim, sent, may take effect whenever the server runs again, so the run counts it as made,
    # reports nothing and exits 0, and the background process serves the text once the server has
    # made it the owner. The clipboard ends with the tidied text, or the text it held, never empty.
    with Display() as display, tempfile.TemporaryDirectory() as folder:
        for resumed in ["at the run's end", "after the run"]:
            xclip_in(display, b"b\na\n")
            server = display.server.pid
            # At the end, the server has a moment to take the claim before the run disconnects.
            at_end = (f"catch syscall exit_group\ncommands\nsilent\nshell kill -CONT {server}\n"
                      "shell sleep 0.5\ncontinue\nend\n"
                      if resumed == "at the run's end" else "")
            commands = os.path.join(folder, "commands")
            with open(commands, "w") as file:
                file.write("set breakpoint pending on\nset pagination off\n"
                           f"break xcb_set_selection_owner\ncommands\nsilent\n"
                           f"shell kill -STOP {server}\ncontinue\nend\n{at_end}run\n")
            try:
                run = subprocess.run(["gdb", "-batch", "-nx", "-x", commands, "--args", CLIPTIDY],
                                     env=display.env, capture_output=True, timeout=120)
            finally:
                os.kill(server, signal.SIGCONT)
            output = run.stdout.decode(errors="replace")
            report_printed = "クリップボード" in run.stderr.decode(errors="replace")
            print(f"server resumed {resumed}: {output.strip().splitlines()[-1]!r}")
            check("exited normally" in output and not report_printed,
                  f"resumed {resumed}: the run under gdb: {output[-300:]!r}, {run.stderr[-300:]!r}")
            check(eventually(lambda: xclip_out(display) in (b"a\nb\n", b"b\na\n")),
                  f"resumed {resumed}: clipboard {xclip_out(display)!r}")
            print(f"server resumed {resumed}: the clipboard holds {xclip_out(display)!r}")


def wait_for_anonymous_memory(pid, size, bound):
    """Waits, bounded, until the process holds size bytes of anonymous memory (what it reads, not
    the libraries it maps)."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/status") as status:
                held = next((int(line.split()[1]) * 1024 for line in status
                             if line.startswith("RssAnon:")), 0)
        except OSError:
            return
        if held >= size:
            return
        time.sleep(0.002)


def stopped_server():
    # A stopped X server ends the run within the bound of a step, with the read failure's report:
    # stopped before the run (the connection waits), while it waits for an owner that never
    # answers (the server's silence shows as the wait ends), and while it reads 40 MB through INCR.
    with Display() as display:
        xclip_in(display, b"b\na\n")
        os.kill(display.server.pid, signal.SIGSTOP)
        try:
            result = cliptidy(display.env)
        finally:
            os.kill(display.server.pid, signal.SIGCONT)
        print(f"server stopped before the run: exit code {result.returncode} after "
              f"{result.seconds:.2f} s")
        check(result.returncode == 1, f"stopped before the run: exit code {result.returncode}")
        check(REPORT.fullmatch(result.stderr.decode()) is not None,
              f"stopped before the run: report {result.stderr!r}")
        check(result.seconds < STEP_BOUND + 1, f"stopped before: took {result.seconds:.2f} s")
        check(xclip_out(display) == b"b\na\n", "stopped before the run: clipboard unchanged")

        owner = Peer(display, "silent-owner")
        started = time.monotonic()
        run = subprocess.Popen([CLIPTIDY], env=display.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        time.sleep(1.5)
        os.kill(display.server.pid, signal.SIGSTOP)
        try:
            out, err = run.communicate(timeout=STEP_BOUND * 4 + SLACK)
        finally:
            os.kill(display.server.pid, signal.SIGCONT)
        seconds = time.monotonic() - started
        print(f"server stopped while the run waits for an owner: exit code {run.returncode} "
              f"after {seconds:.2f} s")
        check(run.returncode == 1 and REPORT.fullmatch(err.decode()) is not None,
              f"stopped while waiting: exit code {run.returncode}, {err!r}")
        check(seconds < STEP_BOUND + 1, f"stopped while waiting: took {seconds:.2f} s")
        owner.stop()

        # An owner that gives up on a requestor gone midway (xclip waits for it for ever).
        text = reversed_lines(40)
        owner = Peer(display, "text-owner", text=text)
        run = subprocess.Popen([CLIPTIDY], env=display.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        # Stopped once part of the text has arrived, however fast the transfer goes.
        wait_for_anonymous_memory(run.pid, 8 << 20, STEP_BOUND)
        os.kill(display.server.pid, signal.SIGSTOP)
        stopped = time.monotonic()
        try:
            out, err = run.communicate(timeout=STEP_BOUND * 4 + SLACK)
        finally:
            os.kill(display.server.pid, signal.SIGCONT)
        seconds = time.monotonic() - stopped
        print(f"server stopped while the run reads: exit code {run.returncode} {seconds:.2f} s "
              f"after the stop")
        check(run.returncode == 1 and REPORT.fullmatch(err.decode()) is not None,
              f"stopped while reading: exit code {run.returncode}, {err!r}")
        check(seconds < STEP_BOUND + 1, f"stopped while reading: took {seconds:.2f} s")
        check(xclip_out(display) == text, "stopped while reading: clipboard unchanged")
        owner.stop()


class SlowLink:
    """slow_relay.py between the programs given its display and the X server, passing the
    server's bytes at 150 KB/s."""

    RATE = 150_000

    def __init__(self, display):
        socket_path = "/tmp/.X11-unix/X" + display.name.lstrip(":")
        self.process = subprocess.Popen([sys.executable, RELAY, socket_path, str(self.RATE)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], STEP_BOUND + SLACK)
        line = self.process.stdout.readline().decode().split() if ready else []
        check(len(line) == 2 and line[0] == "ready", f"relay started: {line!r}")
        self.env = dict(display.env, DISPLAY="127.0.0.1" + line[1])

    def stop(self):
        self.process.stdin.close()
        stop(self.process)
        self.process.stdout.close()


def slow_link():
    # A server whose replies arrive slowly is waited for as long as they keep arriving: 1 MB in
    # one property (xclip sends less than 1 MiB so) and 2 MB through INCR (xclip's chunks are 1 MiB)
    # both tidy through a link passing 150 KB/s, and the clipboard is read back from the
    # background process, which serves it through the same link.
    for size, what in [(1_000_000, "1 MB in one property"), (2_100_000, "2 MB through INCR")]:
        lines = [b"%08d line\n" % i for i in range(size // 14)]
        with Display() as display:
            link = SlowLink(display)
            xclip_in(display, b"".join(reversed(lines)))
            result = cliptidy(link.env, seconds=120)
            print(f"{what} through 150 KB/s: exit code {result.returncode} after "
                  f"{result.seconds:.1f} s")
            expect_success(result, what)
            got = xclip_out(display)
            check(got == b"".join(lines), f"{what}: read back {len(got or b'')} bytes")
            # xclip, the earlier owner, was not left halfway through a transfer: it ends once it has
            # lost the clipboard.
            check(eventually(lambda: not live_processes("/usr/bin/xclip",
                                                        f"DISPLAY={display.name}")),
                  f"{what}: xclip, the earlier owner, ended")
            # The background process still answers, and another copy replaces it.
            xclip_in(display, b"b\na\n")
            check(xclip_out(display) == b"b\na\n", f"{what}: a later copy is read back")
            link.stop()


RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slow_relay.py")


def stopped_server_while_serving():
    # The server stops while xclip reads 40 MB from the background process, for longer than a
    # step: the stop holds up the reader as much as the background process, which gives the
    # reader its step again once the server runs again, so the transfer ends whole and the
    # background process goes on serving. A background process that gave up on the reader would
    # leave it waiting for ever for the next chunk.
    text = ordered_text(40, long_line)
    with Display() as display, tempfile.TemporaryFile() as received:
        xclip_in(display, text)
        expect_success(cliptidy(display.env), "40 MB")
        [server] = background_servers(display)
        reader = subprocess.Popen(["xclip", "-selection", "clipboard", "-o"], env=display.env,
                                  stdout=received)
        # Stopped once part of the text has arrived, however fast the transfer goes.
        wait_for_anonymous_memory(reader.pid, 8 << 20, STEP_BOUND)
        os.kill(display.server.pid, signal.SIGSTOP)
        try:
            time.sleep(STEP_BOUND + 3)
            check(background_servers(display) == [server], "the background process is still there")
        finally:
            os.kill(display.server.pid, signal.SIGCONT)
        resumed = time.monotonic()
        try:
            reader.wait(STEP_BOUND + SLACK)
        except subprocess.TimeoutExpired:
            reader.kill()
            reader.wait()
        print(f"reader: exit code {reader.returncode} {time.monotonic() - resumed:.2f} s after "
              f"the server ran again, {os.fstat(received.fileno()).st_size} of {len(text)} bytes")
        check(reader.returncode == 0 and os.fstat(received.fileno()).st_size == len(text),
              "the reader got the whole text once the server ran again")
        got = xclip_out(display)
        check(got == text, f"read again: {len(got or b'')} bytes")


# Tk copies and exits at once, as a program closed right after a copy does.
TK_COPY_AND_EXIT = ("import tkinter\n"
                    "root = tkinter.Tk()\n"
                    "root.withdraw()\n"
                    "root.clipboard_clear()\n"
                    "root.clipboard_append('b\\na\\n')\n"
                    "root.update()\n"
                    "print('copied', flush=True)\n"
                    "root.destroy()\n")


def departing_owner():
    # An owner that goes away while the run asks it (the server reports its connection closed)
    # ends the wait at once: the run goes on as for a clipboard nobody owns, which it empties.
    with Display() as display:
        # xclip stopped, so it never answers, then killed while the run waits for it.
        xclip_in(display, b"b\na\n")
        owner = max(live_processes("/usr/bin/xclip", f"DISPLAY={display.name}"))
        os.kill(owner, signal.SIGSTOP)
        run = subprocess.Popen([CLIPTIDY], env=display.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        time.sleep(0.5)
        os.kill(owner, signal.SIGKILL)
        killed = time.monotonic()
        out, err = run.communicate(timeout=STEP_BOUND * 4 + SLACK)
        seconds = time.monotonic() - killed
        got = xclip_out(display)
        print(f"xclip killed while asked: exit code {run.returncode} {seconds:.2f} s after, {got!r}")
        check(run.returncode == 0 and out == b"" and err == b"",
              f"xclip killed while asked: exit code {run.returncode}, {err!r}")
        check(seconds < 1, f"xclip killed while asked: the run ended {seconds:.2f} s after")
        check(got == b"", f"xclip killed while asked: read back {got!r}")
        # Tk copies and exits at once; the run starts as it copies.
        for i in range(5):
            tk = subprocess.Popen([DEBIAN_PYTHON, "-c", TK_COPY_AND_EXIT], env=display.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            ready, _, _ = select.select([tk.stdout], [], [], STEP_BOUND + SLACK)
            check(ready and tk.stdout.readline() == b"copied\n", f"Tk copied, {i}")
            result = cliptidy(display.env)
            tk.wait(30)
            tk.stdout.close()
            got = xclip_out(display)
            print(f"Tk copying and exiting, {i}: exit code {result.returncode} after "
                  f"{result.seconds:.2f} s, {got!r}")
            expect_success(result, f"Tk copying and exiting, {i}")
            check(result.seconds < 2, f"Tk copying and exiting, {i}: took {result.seconds:.2f} s")
            check(got in (b"a\nb\n", b""), f"Tk copying and exiting, {i}: read back {got!r}")


def launcher_streams():
    with Display() as display:
        launchers(CLIPTIDY, display.env, lambda text: xclip_in(display, text),
                  lambda: xclip_out(display), lambda: background_servers(display), "X11")


def desktop_notification():
    # dunst on the display shows the report of a failing run, once, and nothing for a run that
    # succeeds. The runs that fail at once are given a display nobody serves.
    failing_at_once = f":{unused_display()}"
    with Display() as display, Dunst(display.env) as dunst:
        dunst.wait_for_service()
        xclip_in(display, b"b\na")
        expect_success(cliptidy(dunst.env), "a run that succeeds")
        expect_none(dunst, "a run that succeeds")
        owner = Peer(display, "silent-owner")
        check(owner.first_line.startswith("ready"), "silent owner started")
        result = cliptidy(dunst.env)
        owner.stop()
        expect_notified(dunst, result, "an owner that never answers")
        check(result.seconds < STEP_BOUND + SLACK, f"silent owner: took {result.seconds:.1f} s")
        # The module's name is in the body: markup in it is escaped for dunst, which reads markup.
        with tempfile.TemporaryDirectory() as folder:
            renamed = os.path.join(folder, "clip&tidy<b>")
            shutil.copy(CLIPTIDY, renamed)
            dunst.forget()
            result = run_cliptidy(renamed, dict(dunst.env, DISPLAY=failing_at_once))
            expect_notified(dunst, result, "markup in the report")
        # A service that holds its name but never answers holds the run up for the bound only.
        dunst.pause()
        expect_report_alone(cliptidy, dict(dunst.env, DISPLAY=failing_at_once), REPORT,
                            SERVICE_BOUND + NO_DELAY, "a service that never answers")
    without_service(cliptidy, dict(display.env, DISPLAY=failing_at_once), REPORT)


CASES = {f.__name__: f for f in [password_mark, secret_leaves, keepassxc_secret, late_claim,
                                  stopped_server, departing_owner, slow_link, unanswered_claim,
                                  stopped_server_while_serving,
                                  newest_copy_wins, launcher_streams, failed_request, tidy_examples, arguments,
                                  empty_clipboard, no_display, missing_plugin,
                                  unreadable_owner, latin1_owner, served_targets,
                                  persistence_without_manager, persistence_with_manager,
                                  stalled_requestor, large_text, out_of_memory, japanese_locale,
                                  compound_text_owner, silent_manager, inherited_pipe,
                                  toolkit_readers, double_start, desktop_notification]}

if __name__ == "__main__":
    # The order cliptidy keeps for its next run goes to a folder of the case's own: the user's is
    # left alone, and the case's first run writes what its later runs read.
    with tempfile.TemporaryDirectory(prefix="cliptidy-cache-") as cache:
        os.environ["XDG_CACHE_HOME"] = cache
        CASES[CASE]()
    sys.exit(finish(CASE))

#!/usr/bin/env python3
"""cliptidy on a real Wayland clipboard: each case starts a private compositor and stops it.

A headless sway (wlroots: zwlr_data_control_manager_v1) runs as an unprivileged user, as it
refuses root; wl-copy and wl-paste are the independent peers that set the clipboard and read it
back. wayland_test_peer takes the roles they cannot (an owner that stalls, an owner of one type
only). weston offers no data control at all, and ext_test_compositor offers only
ext_data_control_manager_v1, which no compositor of this Debian release has.

Qt (python3-pyqt5 on qtwayland5) cannot play the password manager here: its clipboard sets the
selection through wl_data_device with the serial of an input event, and a headless sway without
input devices gives it none, so it never sets one. wayland_test_peer offers the text with the mark
instead, the two types with bytes of their own (wl-copy offers one set of bytes).

usage: wayland_clipboard_test.py CLIPTIDY WAYLAND_TEST_PEER EXT_TEST_COMPOSITOR FAILING_NEW CASE
"""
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
from clipboard_cases import (NEWER_COPY, NEWER_COPY_TIDIED, REPORT, SECRET_LIFETIME,  # noqa: E402
                             STEP_BOUND, SLACK, TIDY_EXAMPLES, check,
                             copy_during_run, eventually, expect_success, finish, launchers, lf,
                             live_processes, ordered_text, reversed_lines, run_cliptidy,
                             serving_survives_failure, start_xvfb, stop)
from desktop_notifications import Mako, expect_none, expect_notified  # noqa: E402

CLIPTIDY, PEER, EXT_COMPOSITOR, FAILING_NEW, CASE = sys.argv[1:6]
NOBODY = 65534

class Compositor:
    """A compositor of its own per case, a direct child run as nobody with its own runtime
    folder; root clients use its socket."""

    def __init__(self, kind="sway"):
        self.kind = kind

    def command(self, runtime, config):
        if self.kind == "sway":
            with open(config, "w") as file:
                file.write("xwayland disable\n")
            os.chmod(config, 0o644)
            return ["sway", "-c", config]
        return ["weston", "--backend=headless-backend.so", "--no-config", "--socket=wayland-1"]

    def __enter__(self):
        self.home = tempfile.mkdtemp(prefix="cliptidy-wayland-")
        os.chmod(self.home, 0o755)
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.chown(self.runtime, NOBODY, NOBODY)
        server_env = {"PATH": os.environ["PATH"], "HOME": self.home,
                      "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
                      "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.server = subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
             *self.command(self.runtime, os.path.join(self.home, "config"))],
            env=server_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        if not eventually(lambda: self.socket() is not None, 15):
            self.__exit__()
            raise RuntimeError(f"{self.kind} did not start")
        self.env = client_env(self.runtime, self.socket())
        return self

    def socket(self):
        names = [n for n in os.listdir(self.runtime) if re.fullmatch(r"wayland-[0-9]+", n)]
        return names[0] if names else None

    def pause(self):
        os.kill(self.server.pid, signal.SIGSTOP)

    def resume(self):
        os.kill(self.server.pid, signal.SIGCONT)

    def __exit__(self, *_):
        self.resume()
        stop(self.server)
        # A background server ends with its compositor.
        check(eventually(lambda: not background_servers(self.runtime)),
              "background server left running")
        shutil.rmtree(self.home, ignore_errors=True)


def client_env(runtime, socket):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=socket, LC_ALL="C")
    return env


def background_servers(runtime):
    """Live cliptidy processes on this compositor."""
    return live_processes(CLIPTIDY, f"XDG_RUNTIME_DIR={runtime}")


def wl_copy(compositor, data, *options):
    # wl-copy leaves a process behind that serves the text until the selection changes.
    subprocess.run(["wl-copy", *options], input=data, env=compositor.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=True)


def wl_paste(compositor, *options):
    result = subprocess.run(["wl-paste", "--no-newline", *options], env=compositor.env,
                            capture_output=True, timeout=60)
    if result.returncode != 0:
        print(f"wl-paste {options}: exit code {result.returncode}, {result.stderr!r}")
        return None
    return result.stdout


def offered_types(compositor):
    return (wl_paste(compositor, "--list-types") or b"").decode().split()


def cliptidy(env, **options):
    return run_cliptidy(CLIPTIDY, env, **options)


def expect_report(result, what):
    check(result.returncode == 1, f"{what}: exit code {result.returncode}")
    check(result.stdout == b"", f"{what}: printed on standard output")
    check(REPORT.fullmatch(result.stderr.decode()) is not None,
          f"{what}: report {result.stderr.decode()!r}")


class Peer:
    """wayland_test_peer in a role; its first line says it holds the selection."""

    def __init__(self, compositor, *role, text=b""):
        self.process = subprocess.Popen([PEER, *role], env=compositor.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.process.stdin.write(text)
        self.process.stdin.close()
        ready, _, _ = select.select([self.process.stdout], [], [], STEP_BOUND + SLACK)
        self.first_line = self.process.stdout.readline().decode().strip() if ready else None

    def stop(self):
        stop(self.process)


UTF8 = "text/plain;charset=utf-8"


def tidy_examples():
    with Compositor() as compositor:
        for given, tidied in TIDY_EXAMPLES:
            wl_copy(compositor, given, "--type", UTF8)
            result = cliptidy(compositor.env)
            expect_success(result, f"tidy {given!r}")
            got = wl_paste(compositor)
            check(got == lf(tidied), f"tidy {given!r}: read back {got!r}")


def persistence():
    with Compositor() as compositor:
        wl_copy(compositor, b"b\na\n")
        result = cliptidy(compositor.env)
        expect_success(result, "persistence")
        check(result.seconds < 1, f"persistence: returned after {result.seconds:.1f} s")
        check(len(background_servers(compositor.runtime)) == 1, "a background server serves")
        check(wl_paste(compositor) == b"a\nb\n", "text served after exit")
        check(offered_types(compositor) == [UTF8, "text/plain", "UTF8_STRING", "STRING", "TEXT"],
              f"offered types {offered_types(compositor)}")
        wl_copy(compositor, "日本 café\n".encode())
        check(eventually(lambda: not background_servers(compositor.runtime)),
              "the server ends when another program takes the clipboard")
        expect_success(cliptidy(compositor.env), "served types")
        for mime_type in [UTF8, "text/plain", "UTF8_STRING", "TEXT"]:
            got = wl_paste(compositor, "--type", mime_type)
            check(got == "日本 café\n".encode(), f"type {mime_type}: {got!r}")
        got = wl_paste(compositor, "--type", "STRING")
        check(got == b"?? caf\xe9\n", f"type STRING: {got!r}")


def long_line(i):
    return f"{i:08d} {'é' * 20} {'x' * 30}\n".encode()


def large_text():
    # Lines already in order, so the tidied text is the same bytes, 20 MB in and out.
    text = ordered_text(20, long_line)
    with Compositor() as compositor:
        wl_copy(compositor, text)
        result = cliptidy(compositor.env, seconds=120)
        expect_success(result, "20 MB")
        print(f"20 MB: {len(text)} bytes tidied in {result.seconds:.1f} s")
        started = time.monotonic()
        got = wl_paste(compositor)
        print(f"20 MB: read back by wl-paste in {time.monotonic() - started:.1f} s")
        check(got == text, f"20 MB: read back {len(got or b'')} bytes, "
              f"{'the same' if got == text else 'different'}")


def early_closing_reader():
    text = ordered_text(4, long_line)
    with Compositor() as compositor:
        wl_copy(compositor, text)
        expect_success(cliptidy(compositor.env, seconds=60), "4 MB")
        # A reader that takes ten bytes and closes its end.
        head = subprocess.run(f"wl-paste --no-newline | head -c 10", shell=True,
                              env=compositor.env, capture_output=True, timeout=30)
        check(head.stdout == text[:10], f"early closing reader: {head.stdout!r}")
        # A reader that stops reading and holds its end open: wl-paste writing into a pipe nobody
        # reads.
        stalled = subprocess.Popen(["wl-paste", "--no-newline"], env=compositor.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        check(wl_paste(compositor) == text, "others are served beside a stalled reader")
        time.sleep(STEP_BOUND + 1)
        check(len(background_servers(compositor.runtime)) == 1, "the server goes on")
        check(wl_paste(compositor) == text, "served after giving up on the stalled reader")
        stalled.kill()
        stalled.wait()


def unreadable_owner():
    # An owner that never writes into the pipe, and one that stops midway: the run fails within
    # the step bound and the clipboard stays as it was.
    for written in ["0", "100000"]:
        with Compositor() as compositor:
            owner = Peer(compositor, "stalling-owner", written)
            check(owner.first_line == "ready", f"stalling owner {written} started")
            result = cliptidy(compositor.env)
            expect_report(result, f"stalling owner {written}")
            check(result.seconds < STEP_BOUND + SLACK,
                  f"stalling owner {written}: gave up after {result.seconds:.1f} s")
            check(offered_types(compositor) == [UTF8],
                  f"stalling owner {written}: clipboard unchanged: {offered_types(compositor)}")
            check(not background_servers(compositor.runtime), "no background server")
            owner.stop()


def replaced_during_read():
    # The owner stops midway and closes its pipe when another program copies: what came is cut
    # short, and the run starts over on the new selection rather than writing back a part.
    with Compositor() as compositor:
        owner = Peer(compositor, "yielding-owner", "100000")
        check(owner.first_line == "ready", "yielding owner started")
        run = subprocess.Popen([CLIPTIDY], env=compositor.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        time.sleep(1)
        wl_copy(compositor, b"d\nc\n")
        out, err = run.communicate(timeout=STEP_BOUND * 4 + SLACK)
        check(run.returncode == 0 and out == b"" and err == b"",
              f"replaced during read: exit code {run.returncode}, {err!r}")
        got = wl_paste(compositor)
        check(got == b"c\nd\n", f"replaced during read: read back {got[:40] if got else got!r}")
        owner.stop()


def empty_clipboard():
    with Compositor() as compositor:
        # Nothing copied yet, then a clipboard cleared: the text is empty.
        expect_success(cliptidy(compositor.env), "nothing copied")
        check(wl_paste(compositor) == b"", "nothing copied: read back")
        subprocess.run(["wl-copy", "--clear"], env=compositor.env, timeout=30, check=True)
        check(eventually(lambda: not background_servers(compositor.runtime)), "cleared")
        expect_success(cliptidy(compositor.env), "cleared clipboard")
        check(wl_paste(compositor) == b"", "cleared clipboard: read back")


def image_only():
    picture = b"\x89PNG\r\n\x1a\n" + bytes(range(256))
    with Compositor() as compositor:
        wl_copy(compositor, picture, "--type", "image/png")
        expect_success(cliptidy(compositor.env), "picture only")
        check(offered_types(compositor) == ["image/png"], "picture only: types unchanged")
        check(wl_paste(compositor, "--type", "image/png") == picture, "picture only: unchanged")
        check(not background_servers(compositor.runtime), "picture only: no background server")


def latin1_owner():
    with Compositor() as compositor:
        owner = Peer(compositor, "text-owner", "STRING", text=b"na\xefve\ncaf\xe9\n")
        check(owner.first_line == "ready", "latin-1 owner started")
        expect_success(cliptidy(compositor.env), "latin-1 owner")
        check(wl_paste(compositor) == "café\nnaïve\n".encode(), "latin-1 owner: read back")
        owner.stop()


def double_starts():
    # Two runs started together, many times: each either tidies or fails with the report, and the
    # clipboard always ends up holding the whole tidied text, never nothing or a part.
    lines = [f"{i:08d} {'x' * 40}\n".encode() for i in range(40000)]
    given, tidied = b"".join(reversed(lines)), b"".join(lines)
    with Compositor() as compositor:
        for attempt in range(20):
            wl_copy(compositor, given)
            runs = [subprocess.Popen([CLIPTIDY], env=compositor.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE) for _ in range(2)]
            for run in runs:
                out, err = run.communicate(timeout=STEP_BOUND * 4 + SLACK)
                run.stderr_text = err.decode()
                check(run.returncode == 0 and out == b"" and err == b"" or
                      run.returncode == 1 and REPORT.fullmatch(err.decode()) is not None,
                      f"double start {attempt}: exit code {run.returncode}, {err!r}")
            got = wl_paste(compositor)
            check(got == tidied, f"double start {attempt}: read back {len(got or b'')} bytes")
            if got != tidied:
                break


def no_data_control():
    # weston offers no data control: with DISPLAY the run takes the X11 path (as through
    # XWayland), without it fails with the report. So does a WAYLAND_DISPLAY naming nothing.
    with Compositor("weston") as compositor:
        expect_report(cliptidy(compositor.env), "weston without DISPLAY")
        with Xvfb() as display:
            env = dict(compositor.env, DISPLAY=display)
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"b\na", env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30,
                           check=True)
            time.sleep(0.5)
            expect_success(cliptidy(env), "weston with DISPLAY")
            got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env,
                                 capture_output=True, timeout=30).stdout
            check(got == b"a\nb\n", f"weston with DISPLAY: X11 clipboard {got!r}")
        env = dict(compositor.env, WAYLAND_DISPLAY="wayland-none")
        expect_report(cliptidy(env), "no compositor at WAYLAND_DISPLAY")


def missing_plugin():
    # The program without its Wayland plug-in beside it (a broken installation) goes on as on a
    # compositor without data control: through X11, leaving the Wayland clipboard alone.
    with Compositor() as compositor, tempfile.TemporaryDirectory() as folder, Xvfb() as display:
        program = shutil.copy(CLIPTIDY, folder)
        shutil.copy(os.path.join(os.path.dirname(CLIPTIDY), "libcliptidy-icu.so"), folder)
        wl_copy(compositor, b"d\nc\n")
        env = dict(compositor.env, DISPLAY=display)
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"b\na", env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30,
                       check=True)
        time.sleep(0.5)
        expect_success(run_cliptidy(program, env), "no plug-in")
        got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env,
                             capture_output=True, timeout=30).stdout
        check(got == b"a\nb\n", f"no plug-in: X11 clipboard {got!r}")
        check(wl_paste(compositor) == b"d\nc\n", "no plug-in: Wayland clipboard unchanged")


class Xvfb:
    """A private Xvfb display, on a number the server picks itself."""

    def __enter__(self):
        self.server, name = start_xvfb()
        return name

    def __exit__(self, *_):
        stop(self.server)


def ext_protocol():
    # The compositor holds "b\na\n" as the selection, and prints every selection a client sets as
    # it reads it back, and again on "read".
    home = tempfile.mkdtemp(prefix="cliptidy-ext-")
    os.chmod(home, 0o700)
    compositor = subprocess.Popen([EXT_COMPOSITOR, "wayland-ext", "b\na\n"],
                                  env=dict(os.environ, XDG_RUNTIME_DIR=home),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    pending = b""

    def line():
        # Read straight from the pipe: a buffered reader may hold lines select cannot see.
        nonlocal pending
        deadline = time.monotonic() + STEP_BOUND + SLACK
        while b"\n" not in pending:
            ready, _, _ = select.select([compositor.stdout], [], [],
                                        max(0, deadline - time.monotonic()))
            chunk = os.read(compositor.stdout.fileno(), 65536) if ready else b""
            if not chunk:
                return None
            pending += chunk
        first, pending = pending.split(b"\n", 1)
        return first.decode()

    try:
        check(line() == "ready", "ext compositor started")
        env = client_env(home, "wayland-ext")
        result = cliptidy(env)
        expect_success(result, "ext")
        check(line() == "selection " + b"a\nb\n".hex(), "ext: the compositor read the text")
        check(len(background_servers(home)) == 1, "ext: a background server serves")
        compositor.stdin.write(b"read\n")
        compositor.stdin.flush()
        check(line() == "selection " + b"a\nb\n".hex(), "ext: served after exit")
        # A second run reads cliptidy's own text from its background server and takes over.
        expect_success(cliptidy(env), "ext again")
        check(line() == "cancelled", "ext: the first source cancelled")
        check(line() == "selection " + b"a\nb\n".hex(), "ext: the second run's text")
        check(eventually(lambda: len(background_servers(home)) == 1), "ext: one server left")
    finally:
        stop(compositor)
        check(eventually(lambda: not background_servers(home)), "ext: background server ends")
        shutil.rmtree(home, ignore_errors=True)


def newest_copy_wins():
    # wl-copy copies while cliptidy reads or tidies 40 MB: the newer copy is what the clipboard
    # ends with, tidied.
    with Compositor() as compositor:
        copy_during_run(CLIPTIDY, compositor.env,
                        lambda text: wl_copy(compositor, text, "--type", UTF8),
                        lambda: wl_paste(compositor), [0.03, 0.1, 0.2, 0.4, 0.6], "wl-copy copies")


def failed_request():
    text = ordered_text(64, lambda i: b"%08d caf\xc3\xa9\n" % i)

    def put(given):
        wl_copy(compositor, given, "--type", UTF8)
        expect_success(cliptidy(compositor.env), "failed request")

    with Compositor() as compositor:
        serving_survives_failure(text, put, lambda: wl_paste(compositor, "--type", "STRING"),
                                 lambda: wl_paste(compositor),
                                 lambda: background_servers(compositor.runtime),
                                 "Wayland server short of memory")


def launcher_streams():
    with Compositor() as compositor:
        launchers(CLIPTIDY, compositor.env, lambda text: wl_copy(compositor, text, "--type", UTF8),
                  lambda: wl_paste(compositor), lambda: background_servers(compositor.runtime),
                  "Wayland")


def desktop_notification():
    # mako on the compositor shows the report of a failing run, once, and nothing for a run that
    # succeeds.
    with Compositor() as compositor, Mako(compositor.env) as mako:
        mako.wait_for_service()
        wl_copy(compositor, b"b\na")
        expect_success(cliptidy(mako.env), "a run that succeeds")
        expect_none(mako, "a run that succeeds")
        owner = Peer(compositor, "stalling-owner", "0")
        check(owner.first_line == "ready", "stalling owner started")
        result = cliptidy(mako.env)
        owner.stop()
        expect_notified(mako, result, "an owner that never writes")
        check(result.seconds < STEP_BOUND + SLACK, f"stalling owner: took {result.seconds:.1f} s")


MARK = "x-kde-passwordManagerHint"


def password_mark():
    # A password manager's copy: the text with the mark beside it. The tidied text carries the
    # same mark with the same bytes; a copy without it gets none.
    with Compositor() as compositor:
        owner = Peer(compositor, "text-owner", UTF8, "secret", text=b"b\na\n")
        check(owner.first_line == "ready", "marked owner started")
        check(MARK in offered_types(compositor), "the owner offers the mark")
        expect_success(cliptidy(compositor.env), "marked text")
        types = offered_types(compositor)
        check(types == [UTF8, "text/plain", "UTF8_STRING", "STRING", "TEXT", MARK],
              f"marked text: offered types {types}")
        got = wl_paste(compositor, "--type", MARK)
        check(got == b"secret", f"marked text: the mark reads {got!r}")
        check(wl_paste(compositor) == b"a\nb\n", "marked text: tidied")
        owner.stop()
        wl_copy(compositor, b"d\nc\n")
        expect_success(cliptidy(compositor.env), "unmarked text")
        types = offered_types(compositor)
        check(MARK not in types, f"unmarked text: offered types {types}")
        check(wl_paste(compositor) == b"c\nd\n", "unmarked text: tidied")


def secret_leaves():
    # A tidied secret leaves the clipboard SECRET_LIFETIME after the write, as the password
    # manager's own clear would have, and the clipboard is then empty. A copy made meanwhile stays,
    # and so does a text without the mark. Each on a compositor of its own, all waiting out the
    # same bound.
    with Compositor() as marked, Compositor() as copied, Compositor() as unmarked:
        written = {}
        for compositor, what in [(marked, "marked"), (copied, "marked, copied over")]:
            owner = Peer(compositor, "text-owner", UTF8, "secret", text=b"b\na\n")
            check(owner.first_line == "ready", f"{what}: marked owner started")
            # Before the run: the write is made during it.
            written[what] = time.monotonic()
            expect_success(cliptidy(compositor.env), what)
            owner.stop()
            check(wl_paste(compositor) == b"a\nb\n", f"{what}: tidied")
            got = wl_paste(compositor, "--type", MARK)
            check(got == b"secret", f"{what}: the mark reads {got!r}")
        wl_copy(copied, b"other\n")
        wl_copy(unmarked, b"b\na\n")
        written["unmarked"] = time.monotonic()
        expect_success(cliptidy(unmarked.env), "unmarked")

        check(eventually(lambda: offered_types(marked) == [], SECRET_LIFETIME + SLACK),
              "marked: the clipboard emptied")
        after = time.monotonic() - written["marked"]
        print(f"marked: the clipboard emptied {after:.2f} s after the run began")
        check(after >= SECRET_LIFETIME, f"marked: emptied {after:.2f} s after the run began")
        check(eventually(lambda: not background_servers(marked.runtime)),
              "marked: the background server ends")
        time.sleep(max(0.0, written["unmarked"] + SECRET_LIFETIME + 1 - time.monotonic()))
        check(wl_paste(copied) == b"other\n", "marked, copied over: the copy stays")
        check(wl_paste(unmarked) == b"a\nb\n", "unmarked: the text stays")
        check(len(background_servers(unmarked.runtime)) == 1,
              "unmarked: the background server serves")


def under_gdb(compositor, function, what):
    """Runs cliptidy under gdb, which stops the compositor (SIGSTOP) as the run enters function.
    Returns the run's exit code, its standard error and the seconds from the stop to its end."""
    stamp = os.path.join(compositor.home, "stopped-at")
    with tempfile.NamedTemporaryFile("w", suffix=".gdb") as script:
        # The function is in the Wayland plug-in, which the run opens once it has started.
        script.write("set startup-with-shell off\nset disable-randomization off\n"
                     "set pagination off\nset breakpoint pending on\n"
                     f"break {function}\ncommands\nsilent\n"
                     f"shell kill -STOP {compositor.server.pid}; date +%s.%N > {stamp}\n"
                     "continue\nend\n"
                     "run\nprintf \"exit code %d\\n\", $_exitcode\n")
        script.flush()
        result = subprocess.run(["gdb", "-batch", "-nx", "-x", script.name, CLIPTIDY],
                                env=compositor.env, capture_output=True, timeout=120)
    ended = time.time()
    code = re.search(rb"exit code (-?[0-9]+)", result.stdout)
    check(code is not None and os.path.exists(stamp),
          f"{what}: gdb ran nothing: {result.stdout[-400:]!r}")
    with open(stamp) as stopped:
        seconds = ended - float(stopped.read())
    return (int(code.group(1)) if code else None), result.stderr.decode(errors="replace"), seconds


def slow_compositor():
    # The compositor stopped at the run's set_selection for longer than the bound: the claim was
    # sent, so it happens once the compositor runs again; the run serves the text as after any
    # write and reports nothing.
    with Compositor() as compositor:
        wl_copy(compositor, b"b\na\n")
        code, err, seconds = under_gdb(
            compositor, "cliptidy::wayland_connection::claim_selection", "slow compositor")
        # Stopped a while past the run's end, which came after the bound.
        time.sleep(1.5)
        compositor.resume()
        print(f"slow compositor: the run ended {seconds:.1f} s after the compositor stopped, "
              f"which ran again {seconds + 1.5:.1f} s after")
        check(seconds >= STEP_BOUND, f"slow compositor: the run ended after {seconds:.1f} s")
        check(code == 0, f"slow compositor: exit code {code}")
        check(REPORT.search(err) is None, f"slow compositor: reported {err[-300:]!r}")
        got = wl_paste(compositor)
        check(got == b"a\nb\n", f"slow compositor: read back {got!r}")
        check(len(background_servers(compositor.runtime)) == 1, "slow compositor: served")


def stopped_compositor_read():
    # The compositor stopped as the run reads: the run ends within the bound with the report, and
    # the clipboard is as it was once the compositor runs again.
    with Compositor() as compositor:
        wl_copy(compositor, b"b\na\n")
        code, err, seconds = under_gdb(
            compositor, "cliptidy::read_clipboard_text(cliptidy::wayland_connection&)",
            "stopped compositor")
        print(f"stopped compositor during the read: the run ended {seconds:.1f} s after the stop")
        check(code == 1, f"stopped compositor: exit code {code}")
        check(REPORT.search(err) is not None, f"stopped compositor: no report in {err[-300:]!r}")
        check(seconds < STEP_BOUND + SLACK, f"stopped compositor: took {seconds:.1f} s")
        compositor.resume()
        check(wl_paste(compositor) == b"b\na\n", "stopped compositor: clipboard unchanged")
        check(not background_servers(compositor.runtime), "stopped compositor: no server")


def departed_owner():
    # An owner that goes away after the read clears the selection: no newer copy, so the run
    # writes the list it read.
    with Compositor() as compositor:
        for attempt in range(3):
            wl_copy(compositor, b"b\na\n", "--paste-once")
            expect_success(cliptidy(compositor.env), f"paste-once owner {attempt}")
            got = wl_paste(compositor)
            check(got == b"a\nb\n", f"paste-once owner {attempt}: read back {got!r}")
        given = reversed_lines(10)
        tidied = b"".join(reversed(given.splitlines(keepends=True)))
        for delay in [0.3, 1.0]:
            owner = subprocess.Popen(["wl-copy", "--foreground", "--type", UTF8], env=compositor.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            owner.stdin.write(given)
            owner.stdin.close()
            check(eventually(lambda: UTF8 in offered_types(compositor)), "large owner copied")
            run = subprocess.Popen([CLIPTIDY], env=compositor.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
            time.sleep(delay)
            still_running = run.poll() is None
            owner.kill()
            owner.wait()
            out, err = run.communicate(timeout=STEP_BOUND * 12 + SLACK)
            check(run.returncode == 0 and out == b"" and err == b"",
                  f"owner killed after {delay} s: exit code {run.returncode}, {err!r}")
            got = wl_paste(compositor)
            print(f"owner killed after {delay} s, run {'still running' if still_running else 'done'}"
                  f": read back {len(got or b'')} bytes")
            check(got == tidied, f"owner killed after {delay} s: read back {len(got or b'')} bytes")


def memory_runs_out():
    # Every allocation of the background process fails for a while (a preloaded operator new):
    # the requests meanwhile are refused, the process lives on, and serves again after.
    with Compositor() as compositor:
        flag = os.path.join(compositor.home, "no-memory")
        env = dict(compositor.env, LD_PRELOAD=FAILING_NEW, CLIPTIDY_TEST_NO_MEMORY=flag)
        wl_copy(compositor, b"b\na\n")
        expect_success(cliptidy(env), "memory runs out")
        [server] = background_servers(compositor.runtime)
        check(wl_paste(compositor) == b"a\nb\n", "memory runs out: served before")
        open(flag, "w").close()
        for mime_type in [UTF8, "STRING"]:
            got = wl_paste(compositor, "--type", mime_type)
            check(not got, f"memory runs out: {mime_type} served {got!r} without memory")
        time.sleep(0.5)
        check(background_servers(compositor.runtime) == [server],
              "memory runs out: the server ended")
        os.remove(flag)
        got = wl_paste(compositor)
        check(got == b"a\nb\n", f"memory runs out: read back {got!r} once memory is back")
        check(wl_paste(compositor, "--type", "STRING") == b"a\nb\n",
              "memory runs out: STRING once memory is back")
        check(background_servers(compositor.runtime) == [server], "memory runs out: same server")


def copy_at_write():
    # A copy made at a run's last look for a newer copy, 20 times on a 30 MB list: strace shows the
    # look as it is sent (the run's third sendmsg after the pipe it reads through: the request, the
    # roundtrip at the read's end, the look) and the copier, already connected, copies at once.
    # The protocol leaves the look's roundtrip, which no client can close: a copy that lands in
    # it is lost, and the count of those is printed. A copy made at the read's end comes during
    # the tidy, which the look always sees: that one is never lost.
    rounds = 20
    with Compositor() as compositor:
        copier = subprocess.Popen([PEER, "copier", NEWER_COPY.decode()], env=compositor.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def said():
            ready, _, _ = select.select([copier.stdout], [], [], STEP_BOUND + SLACK)
            return copier.stdout.readline().strip() if ready else b""

        check(said() == b"ready", "copy at write: copier connected")
        old = reversed_lines(30)
        tidied = b"".join(reversed(old.splitlines(keepends=True)))
        lost = {2: 0, 3: 0}
        for look in [2, 3]:
            for _ in range(rounds):
                wl_copy(compositor, old, "--type", UTF8)
                run = subprocess.Popen(["strace", "-e", "trace=pipe2,sendmsg", "-o", "/dev/stderr",
                                        CLIPTIDY], env=compositor.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
                sent = None
                for line in run.stderr:
                    if line.startswith(b"pipe2("):
                        sent = 0
                    elif line.startswith(b"sendmsg(") and sent is not None:
                        sent += 1
                        if sent == look:
                            copier.stdin.write(b"copy\n")
                            copier.stdin.flush()
                            break
                out, err = run.communicate(timeout=STEP_BOUND * 8 + SLACK)
                check(run.returncode == 0, f"copy at write: exit code {run.returncode}, {err!r}")
                check(sent == look, f"copy at write: the run sent {sent} requests after its read")
                check(said() == b"copied", "copy at write: the copier copied")
                got = wl_paste(compositor)
                check(got in (NEWER_COPY, NEWER_COPY_TIDIED, tidied),
                      f"copy at write: read back {(got or b'')[:40]!r}")
                lost[look] += got not in (NEWER_COPY, NEWER_COPY_TIDIED)
        copier.stdin.close()
        stop(copier)
    print(f"copy at write: lost {lost[2]} of {rounds} copies made at the read's end, "
          f"{lost[3]} of {rounds} made at the last look")
    check(lost[2] == 0, "copy at write: a copy made during the tidy was lost")


CASES = {f.__name__: f for f in [newest_copy_wins, launcher_streams, failed_request, tidy_examples, persistence,
                                  large_text, early_closing_reader,
                                  unreadable_owner, replaced_during_read, empty_clipboard,
                                  image_only, latin1_owner, double_starts, no_data_control, missing_plugin,
                                  ext_protocol, desktop_notification, password_mark, secret_leaves,
                                  copy_at_write,
                                  slow_compositor, stopped_compositor_read, departed_owner,
                                  memory_runs_out]}

if __name__ == "__main__":
    # The order cliptidy keeps for its next run goes to a folder of the case's own: the user's is
    # left alone, and the case's first run writes what its later runs read.
    with tempfile.TemporaryDirectory(prefix="cliptidy-cache-") as cache:
        os.environ["XDG_CACHE_HOME"] = cache
        CASES[CASE]()
    sys.exit(finish(CASE))

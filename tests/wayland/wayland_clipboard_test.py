#!/usr/bin/env python3
"""cliptidy on a real Wayland clipboard: each case starts a private compositor and stops it.

A headless sway (wlroots: zwlr_data_control_manager_v1) runs as an unprivileged user, as it
refuses root; wl-copy and wl-paste are the independent peers that set the clipboard and read it
back. wayland_test_peer takes the roles they cannot (an owner that stalls, an owner of one type
only). weston offers no data control at all, and ext_test_compositor offers only
ext_data_control_manager_v1, which no compositor of this Debian release has.

usage: wayland_clipboard_test.py CLIPTIDY WAYLAND_TEST_PEER EXT_TEST_COMPOSITOR CASE
"""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from clipboard_cases import (REPORT, STEP_BOUND, SLACK, TIDY_EXAMPLES, check,  # noqa: E402
                             copy_during_run, eventually, expect_success, finish, launchers, lf,
                             live_processes, ordered_text, run_cliptidy, serving_survives_failure,
                             start_xvfb, stop)
from desktop_notifications import Mako, expect_none, expect_notified  # noqa: E402

CLIPTIDY, PEER, EXT_COMPOSITOR, CASE = sys.argv[1:5]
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

    def __exit__(self, *_):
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


CASES = {f.__name__: f for f in [newest_copy_wins, launcher_streams, failed_request, tidy_examples, persistence,
                                  large_text, early_closing_reader,
                                  unreadable_owner, replaced_during_read, empty_clipboard,
                                  image_only, latin1_owner, double_starts, no_data_control,
                                  ext_protocol, desktop_notification]}

if __name__ == "__main__":
    CASES[CASE]()
    sys.exit(finish(CASE))

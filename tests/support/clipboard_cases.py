"""What the end-to-end clipboard tests share, whatever the display system: running cliptidy,
recording failed checks, bounded waits, the report's form and the background servers it leaves.
"""
import os
import re
import resource
import select
import subprocess
import time

# How long cliptidy waits on another program, and the slack a test allows on top.
STEP_BOUND = 5.0
SLACK = 5.0
# How long a tidied text with a password manager's mark stays on the clipboard.
SECRET_LIFETIME = 10.0

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def eventually(condition, seconds=STEP_BOUND):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def start_xvfb(*options):
    """A private Xvfb display on a number the server picks itself: the server and the display's
    name. Raises RuntimeError when it does not start within 15 s."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", *options],
                              pass_fds=[write_end], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                stop(server)
                raise RuntimeError("Xvfb did not start")
            number += chunk
    finally:
        os.close(read_end)
    return server, ":" + number.decode().strip()


def run_cliptidy(cliptidy, env, *args, seconds=STEP_BOUND * 4 + SLACK, memory=None):
    """Runs cliptidy with pipes for its output: a background process left holding them would make
    this wait until the timeout. memory limits cliptidy's address space, in bytes."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))

    started = time.monotonic()
    result = subprocess.run([cliptidy, *args], env=env, capture_output=True, timeout=seconds,
                            preexec_fn=limit if memory else None)
    result.seconds = time.monotonic() - started
    return result


def expect_success(result, what):
    check(result.returncode == 0, f"{what}: exit code {result.returncode}, {result.stderr!r}")
    check(result.stdout == b"" and result.stderr == b"", f"{what}: printed something")


# The tidying examples, as the program joins lines: CR LF after each.
TIDY_EXAMPLES = [
    (b"", b""),
    (b"\r\n", b""),
    (b"a\n\rb", b"a\r\nb\r\n"),
    (b"a\rb", b"a\r\nb\r\n"),
    (b"  pear \r\n\r\napple\r\n\tpear\r\nApple\r\n", b"Apple\r\napple\r\npear\r\n"),
    (b"a\r\nA\r\na", b"a\r\nA\r\na\r\n"),
    (b"b\nB\nb\na", b"a\r\nb\r\nB\r\n"),
    (b"a\r\nB\r\nb\r\nc\r\n", b"a\r\nb\r\nB\r\nc\r\n"),
]


def lf(text):
    """The text as X11 and Wayland programs get it: cliptidy puts LF where it has CR LF."""
    return text.replace(b"\r\n", b"\n")


def report(error, message):
    return re.compile(f"アプリケーション エラー\n{error} がモジュール cliptidy の [0-9A-F]{{8}} "
                      f"で発生しました。\n{message}.\n")


REPORT = report("Exception", "クリップボードを開くことができません")
OUT_OF_MEMORY_REPORT = report("EOutOfMemory", "メモリが足りません")


def live_processes(executable, environment_entry):
    """Live processes of executable whose environment holds environment_entry ("NAME=value")."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") != os.path.realpath(executable):
                continue
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if environment_entry.encode() in environ.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            continue
    return found


def ordered_text(megabytes, line):
    """Lines already in order, so the tidied text is the same bytes."""
    return b"".join(line(i) for i in range(megabytes * 1024 * 1024 // len(line(0)) + 1))


def finish(case):
    print(f"{case}: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


# A newer copy, as another program makes it while cliptidy runs, and that copy tidied.
NEWER_COPY, NEWER_COPY_TIDIED = b"b-new\na-new\n", b"a-new\nb-new\n"


def reversed_lines(megabytes):
    """Lines in reverse order: the sort has all of them to move."""
    count = megabytes * 1024 * 1024 // 14
    return b"".join(b"%08d line\n" % i for i in range(count, 0, -1))


def copy_during_run(cliptidy, env, put, read, delays, what):
    """Puts 40 MB on the clipboard, starts cliptidy and, after each delay, copies NEWER_COPY as
    another program would. The newer copy is never written over: cliptidy reads and tidies it in
    turn, or had finished before it came."""
    tidied = 0
    for delay in delays:
        put(reversed_lines(40))
        started = time.monotonic()
        run = subprocess.Popen([cliptidy], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        time.sleep(delay)
        put(NEWER_COPY)
        # A run that took the clipboard before the newer copy came has finished with it, but exits
        # a few milliseconds later: one that has exited once the copy is in (put waits for that)
        # may have finished first. One still running then must read the newer copy in turn.
        finished_before = run.poll() is not None
        out, err = run.communicate(timeout=STEP_BOUND * 8 + SLACK)
        got = read()
        seconds = time.monotonic() - started
        check(run.returncode == 0 and out == b"" and err == b"",
              f"{what}, copy after {delay} s: exit code {run.returncode}, {err!r}")
        expected = (NEWER_COPY, NEWER_COPY_TIDIED) if finished_before else (NEWER_COPY_TIDIED,)
        check(got in expected, f"{what}, copy after {delay} s: read back {(got or b'')[:40]!r}")
        tidied += got == NEWER_COPY_TIDIED
        print(f"{what}, copy after {delay} s: run of {seconds:.2f} s, "
              f"{'newer copy tidied' if got == NEWER_COPY_TIDIED else repr((got or b'')[:40])}")
    check(tidied > 0, f"{what}: no run tidied the newer copy")


def start_without_streams(cliptidy, env, closed):
    """cliptidy as a launcher may start it: the standard descriptors in closed not open."""
    def close_them():
        for fd in closed:
            os.close(fd)

    streams = {0: "stdin", 1: "stdout", 2: "stderr"}
    kept = {streams[fd]: subprocess.DEVNULL for fd in range(3) if fd not in closed}
    return subprocess.Popen([cliptidy], env=env, preexec_fn=close_them, **kept)


def launchers(cliptidy, env, put, read, servers, what):
    """Runs with standard streams closed, and in a terminal that closes as soon as the run ends
    (script, from util-linux): each leaves the tidied text on the clipboard, served by the
    background process."""
    for closed in [(0,), (1, 2), (0, 1, 2)]:
        put(b"b\na\n")
        run = start_without_streams(cliptidy, env, closed)
        code = run.wait(STEP_BOUND * 4 + SLACK)
        check(code == 0, f"{what}, descriptors {closed} closed: exit code {code}")
        got = read()
        check(got == b"a\nb\n", f"{what}, descriptors {closed} closed: read back {got!r}")
    lost = 0
    for i in range(10):
        given = b"b%d\na%d\n" % (i, i)
        put(given)
        result = subprocess.run(["script", "-qec", cliptidy, "/dev/null"], env=env,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=STEP_BOUND * 4 + SLACK)
        check(result.returncode == 0, f"{what}, closing terminal {i}: exit code "
              f"{result.returncode}, {result.stdout!r}")
        # The terminal's hang-up reaches the process group as the run ends.
        time.sleep(0.2)
        got = read()
        lost += got != b"a%d\nb%d\n" % (i, i)
        check(len(servers()) == 1, f"{what}, closing terminal {i}: {len(servers())} servers")
    check(lost == 0, f"{what}: {lost} of 10 runs in a closing terminal lost the clipboard")


def cap_address_space(pid, headroom):
    """Limits a running process's address space to what it maps now plus headroom bytes: a
    failure of memory injected into a process that is already serving. Only the soft limit is
    lowered, so that lift_address_space_cap can give the memory back."""
    with open(f"/proc/{pid}/status") as status:
        kilobytes = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
    limit = kilobytes * 1024 + headroom
    subprocess.run(["prlimit", f"--pid={pid}", f"--as={limit}:"], check=True, timeout=10)


def lift_address_space_cap(pid):
    subprocess.run(["prlimit", f"--pid={pid}", "--as=unlimited:"], check=True, timeout=10)


def serving_survives_failure(text, put, read_latin1, read_utf8, servers, what):
    """Once the run has ended, the background process is left too little memory to make the
    Latin-1 copy of its text: that request alone is refused, and the text is still served."""
    put(text)
    [server] = servers()
    cap_address_space(server, 16 * 1024 * 1024)
    got = read_latin1()
    check(not got, f"{what}: Latin-1 read back {len(got or b'')} bytes without the memory")
    check(servers() == [server], f"{what}: the server ended after a failed request")
    got = read_utf8()
    check(got == text, f"{what}: UTF-8 read back {len(got or b'')} bytes, "
          f"{'the same' if got == text else 'different'}")

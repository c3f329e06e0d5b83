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

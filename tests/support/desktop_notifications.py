"""The desktop notification service for the end-to-end tests: a real notification daemon (dunst,
mako) on a session bus of its own, and what that daemon says it received.

Each bus is dbus-run-session's, with no activatable services, so nobody but the daemon started
here can own org.freedesktop.Notifications.
"""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

from clipboard_cases import STEP_BOUND, SLACK, check, eventually, stop

SERVICE = "org.freedesktop.Notifications"
# How long cliptidy waits for the service, and how long a run may take when there is none.
SERVICE_BOUND = 2.0
NO_DELAY = 1.0

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def group_members(group):
    """The live processes (zombies aside) of a process group."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            found.append(int(pid))
    return found


class SessionBus:
    """dbus-run-session running command, in a process group of its own: the bus lives as long as
    the command does, and nothing of the group outlives the bus."""

    def __init__(self, env, *command):
        self.env_in, self.command = env, command

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="cliptidy-bus-")
        config = os.path.join(self.folder, "session.conf")
        with open(config, "w") as file:
            file.write(BUS_CONFIG.format(folder=self.folder))
        # The shell says its process number and the bus, then becomes the command.
        self.session = subprocess.Popen(
            ["dbus-run-session", f"--config-file={config}", "--", "sh", "-c",
             'echo "$$ $DBUS_SESSION_BUS_ADDRESS"; exec "$@" >/dev/null 2>&1', "sh",
             *self.command],
            env=self.env_in, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True)
        ready, _, _ = select.select([self.session.stdout], [], [], 15)
        line = self.session.stdout.readline().decode().split() if ready else []
        if len(line) != 2:
            self.__exit__()
            raise RuntimeError(f"dbus-run-session {self.command[0]} did not start")
        self.pid = int(line[0])
        self.env = dict(self.env_in, DBUS_SESSION_BUS_ADDRESS=line[1])
        return self

    def __exit__(self, *_):
        if getattr(self, "pid", None):
            for sent in (signal.SIGCONT, signal.SIGTERM):
                try:
                    os.kill(self.pid, sent)
                except ProcessLookupError:
                    pass
        # dbus-run-session ends the bus once its command has ended, if it is left the time to: a
        # signal to it would leave the bus daemon running.
        try:
            self.session.wait(10)
        except subprocess.TimeoutExpired:
            pass
        for pid in group_members(self.session.pid):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        stop(self.session)
        self.session.stdout.close()
        check(eventually(lambda: not group_members(self.session.pid), 10),
              f"{self.command[0]}'s bus left running")
        shutil.rmtree(self.folder, ignore_errors=True)

    def call(self, destination, path, method, *arguments):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={destination}",
                                 path, method, *arguments], env=self.env, capture_output=True,
                                timeout=30)
        return result.stdout.decode() if result.returncode == 0 else ""

    def service_owned(self):
        return "boolean true" in self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.NameHasOwner", f"string:{SERVICE}")

    def reads_markup(self):
        """Whether the daemon announces body markup, which a report's body is escaped for."""
        answer = self.call(SERVICE, "/org/freedesktop/Notifications",
                           f"{SERVICE}.GetCapabilities")
        return "body-markup" in re.findall(r'string "([^"]*)"', answer)

    def wait_for_service(self):
        if not eventually(self.service_owned, 15):
            raise RuntimeError(f"{self.command[0]} did not take {SERVICE}")
        return self


class Dunst(SessionBus):
    """dunst on the X display of env. A rule's script writes down what each notification came
    with: app name, summary, body, icon and urgency, as dunst passes them."""

    FIELDS = ("app", "summary", "body", "icon", "urgency")

    def __init__(self, env):
        self.records = tempfile.mkdtemp(prefix="cliptidy-dunst-")
        os.mkdir(os.path.join(self.records, "received"))
        script = os.path.join(self.records, "record")
        with open(script, "w") as file:
            file.write("#!/bin/sh\n"
                       f'part=$(mktemp "{self.records}/part.XXXXXX")\n'
                       "printf '%s\\0' \"$@\" > \"$part\"\n"
                       f'mv "$part" "{self.records}/received/"\n')
        os.chmod(script, 0o755)
        config = os.path.join(self.records, "dunstrc")
        with open(config, "w") as file:
            file.write(f"[record]\n    script = {script}\n")
        super().__init__(env, "dunst", "-config", config)

    def __exit__(self, *details):
        super().__exit__(*details)
        shutil.rmtree(self.records, ignore_errors=True)

    def received(self):
        folder = os.path.join(self.records, "received")
        found = []
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as file:
                fields = file.read().decode().split("\0")[:len(self.FIELDS)]
            found.append(dict(zip(self.FIELDS, fields)))
        return found

    def forget(self):
        for name in os.listdir(os.path.join(self.records, "received")):
            os.remove(os.path.join(self.records, "received", name))

    def pause(self):
        """The daemon stops answering: it holds the name, and calls wait in its queue."""
        os.kill(self.pid, signal.SIGSTOP)


class Mako(SessionBus):
    """mako on the Wayland compositor of env, with its default settings; makoctl lists what it
    shows."""

    FIELDS = ("app", "summary", "body", "icon")

    def __init__(self, env):
        self.config = tempfile.NamedTemporaryFile(prefix="cliptidy-mako-")
        super().__init__(env, "mako", "--config", self.config.name)

    def __exit__(self, *details):
        super().__exit__(*details)
        self.config.close()

    def received(self):
        listed = subprocess.run(["makoctl", "list"], env=self.env, capture_output=True,
                                timeout=30)
        check(listed.returncode == 0, f"makoctl list: {listed.stderr!r}")
        shown = json.loads(listed.stdout or b'{"data": [[]]}')["data"][0]
        keys = {"app": "app-name", "summary": "summary", "body": "body", "icon": "app-icon"}
        return [{field: n[key]["data"] for field, key in keys.items()} for n in shown]

    def forget(self):
        subprocess.run(["makoctl", "dismiss", "--all"], env=self.env, timeout=30, check=True)


def escaped(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def expect_notified(daemon, result, what):
    """A failing run: exit code 1, the report on standard error, and that report as exactly one
    notification of the daemon: summary the caption, body the report's two lines."""
    check(result.returncode == 1, f"{what}: exit code {result.returncode}")
    caption, _, text = result.stderr.decode().partition("\n")
    check(text.count("\n") == 2 and text.endswith("\n"), f"{what}: report {result.stderr!r}")
    body = text[:-1]
    expected = {"app": "cliptidy", "summary": caption,
                "body": escaped(body) if daemon.reads_markup() else body,
                "icon": "dialog-error", "urgency": "CRITICAL"}
    expected = {field: expected[field] for field in daemon.FIELDS}
    check(eventually(lambda: daemon.received(), SLACK), f"{what}: no notification")
    # A second notification of the same run would follow at once.
    time.sleep(0.5)
    received = daemon.received()
    check(received == [expected], f"{what}: notified {received!r}, expected {expected!r}")


def expect_none(daemon, what):
    time.sleep(0.5)
    check(daemon.received() == [], f"{what}: notified {daemon.received()!r}")


def expect_report_alone(run, env, report, bound, what):
    """A run failing with no notification shown: the report on standard error, within bound."""
    result = run(env)
    print(f"{what}: exit code {result.returncode} after {result.seconds:.2f} s")
    check(result.returncode == 1, f"{what}: exit code {result.returncode}")
    check(report.fullmatch(result.stderr.decode()) is not None,
          f"{what}: report {result.stderr!r}")
    check(result.seconds < bound, f"{what}: took {result.seconds:.2f} s")


def without_service(run, env, report):
    """Runs that fail at once, env naming no reachable display: with no session bus, a bus
    address naming nothing, a unixexec: address, a bus nobody on which shows notifications, the
    report is on standard error alone, with no delay; a daemon that never answers holds the run
    up for the bound only.
    """
    runtime = tempfile.mkdtemp(prefix="cliptidy-runtime-")
    try:
        no_bus = {k: v for k, v in env.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        no_bus["XDG_RUNTIME_DIR"] = runtime
        expect_report_alone(run, no_bus, report, NO_DELAY, "no session bus")
        expect_report_alone(run, dict(env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={runtime}/bus"),
                            report, NO_DELAY, "a bus address naming nothing")
        # A bus reached through a program the bus library would start, and wait for as it
        # closes the bus: never dialled.
        expect_report_alone(run, dict(env, DBUS_SESSION_BUS_ADDRESS="unixexec:path=/bin/sleep,"
                                      "argv0=sleep,argv1=30"),
                            report, NO_DELAY, "a unixexec: address")
        with SessionBus(env, "sleep", "600") as bus:
            expect_report_alone(run, bus.env, report, NO_DELAY, "nobody owning the service")
    finally:
        shutil.rmtree(runtime, ignore_errors=True)

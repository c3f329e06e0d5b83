#!/usr/bin/env python3
"""cliptidy through the real Wayland clipboard of a private headless sway; not a test.

  wayland_bench.py floor [--rounds N] [LINES [CLIPTIDY ...]]
                               the job's floor beside cliptidy, N rounds (default 5) alternating:
                               the bare read (`wl-paste` of the clipboard wl-copy owns) against a
                               whole cliptidy run on the same clipboard, and the paste of the
                               result (`wl-paste`) from cliptidy's background process against the
                               same bytes served by `wl-copy`; medians, the peak memory of each
                               process, the resident size of each serving process, the cores.

Run from the repository root after building the native preset, as root or as a user sway runs
for (as root, sway runs as nobody). Several cliptidy executables are measured in the same rounds.
"""
import filecmp
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from x11_bench import (BENCH, BOUND, CLIPTIDY, measured, nan,
                       print_floor, resident_mib, serving_process)

NOBODY = 65534
UTF8 = 'text/plain;charset=utf-8'


class compositor:
    """A headless sway with a runtime folder of its own; stopped, with what serves on it, at the
    end."""

    def __enter__(self):
        self.home = tempfile.mkdtemp(prefix='cliptidy-bench-')
        os.chmod(self.home, 0o755)
        runtime = os.path.join(self.home, 'runtime')
        os.mkdir(runtime, 0o700)
        config = os.path.join(self.home, 'config')
        with open(config, 'w') as file:
            file.write('xwayland disable\n')
        os.chmod(config, 0o644)
        command = ['sway', '-c', config]
        if os.geteuid() == 0:
            # sway refuses to run as root.
            os.chown(runtime, NOBODY, NOBODY)
            command = ['setpriv', f'--reuid={NOBODY}', f'--regid={NOBODY}', '--clear-groups',
                       *command]
        self.server = subprocess.Popen(
            command, env={'PATH': os.environ['PATH'], 'HOME': self.home, 'XDG_RUNTIME_DIR': runtime,
                          'WLR_BACKENDS': 'headless', 'WLR_RENDERER': 'pixman',
                          'WLR_LIBINPUT_NO_DEVICES': '1'},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not (names := [n for n in os.listdir(runtime) if re.fullmatch(r'wayland-\d+', n)]):
            if time.monotonic() > deadline:
                self.__exit__()
                raise RuntimeError('sway did not start')
            time.sleep(0.05)
        self.env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        self.env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=names[0], LC_ALL='en_US.UTF-8',
                        XDG_CACHE_HOME=os.path.join(self.home, 'cache'))
        return self

    def __exit__(self, *_):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def own_with_wl_copy(self, path):
        """wl-copy takes the clipboard; its serving process has it once it has returned."""
        with open(path, 'rb') as text:
            subprocess.run(['wl-copy', '--type', UTF8], stdin=text, env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=BOUND)


def floor(lines, programs, rounds):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([BENCH, '--write', str(lines), folder], check=True)
        text = os.path.join(folder, 'lines.txt')
        result = os.path.join(folder, 'result.txt')
        check = os.path.join(folder, 'check.txt')
        size_mib = os.path.getsize(text) / 2**20
        read = ['wl-paste', '--no-newline']
        reads, runs = [], {p: [] for p in programs}
        pastes, peer_pastes = {p: [] for p in programs}, []
        served, peer_served = {p: [] for p in programs}, []
        with compositor() as c:
            marker = f'XDG_RUNTIME_DIR={c.env["XDG_RUNTIME_DIR"]}'
            for _ in range(rounds):
                c.own_with_wl_copy(text)
                reads.append(measured(read, c.env))
                for program in programs:
                    c.own_with_wl_copy(text)
                    runs[program].append(measured([program], c.env))
                    with open(result, 'wb') as out:
                        pastes[program].append(measured(read, c.env, stdout=out))
                    server = serving_process(program, marker)
                    served[program].append(resident_mib(server) if server else (nan, nan))
                c.own_with_wl_copy(result)
                # Into a file too, as the paste from cliptidy: the same work on both sides.
                with open(check, 'wb') as out:
                    peer_pastes.append(measured(read, c.env, stdout=out))
                if not filecmp.cmp(result, check, shallow=False):
                    raise RuntimeError('wl-copy served other bytes than cliptidy')
                server = serving_process(shutil.which('wl-copy'), marker)
                peer_served.append(resident_mib(server) if server else (nan, nan))
        print(f'{lines} lines, LF line ends, LC_ALL=en_US.UTF-8, {rounds} alternating rounds')
        rows = []
        for program in programs:
            rows.append((f'Wayland whole run ({program})', runs[program], 'wl-paste', reads, None,
                         None))
            rows.append((f'Wayland paste of the result ({program})', pastes[program],
                         'wl-copy serving', peer_pastes, served[program], peer_served))
        print_floor('Wayland (headless sway): the floor', size_mib, rows)


if __name__ == '__main__':
    arguments = sys.argv[1:]
    rounds = 5
    if '--rounds' in arguments:
        at = arguments.index('--rounds')
        rounds = int(arguments[at + 1])
        del arguments[at:at + 2]
    if arguments[:1] != ['floor']:
        sys.exit(__doc__)
    count = int(arguments[1]) if len(arguments) > 1 else 1000000
    floor(count, arguments[2:] or [CLIPTIDY], rounds)

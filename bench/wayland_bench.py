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
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from x11_bench import BOUND, CLIPTIDY, floor_rounds, print_floor, serving_process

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
    class wayland_session(compositor):
        def own(self, path):
            self.own_with_wl_copy(path)

        def peer_server(self):
            return serving_process(shutil.which('wl-copy'), self.marker)

        @property
        def marker(self):
            return f'XDG_RUNTIME_DIR={self.env["XDG_RUNTIME_DIR"]}'

    size_mib, reads, runs, pastes, peer_pastes, served, peer_served = floor_rounds(
        wayland_session(), ['wl-paste', '--no-newline'], lines, programs, rounds)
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

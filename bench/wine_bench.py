#!/usr/bin/env python3
"""A Windows build under Wine on the generated lines, beside `sort -f`; not a test.

Starts a Wine session of its own (the one the Wine tests use: private Xvfb, wineserver, new
prefix; the 32-bit Wine in a 32-bit prefix for 32-bit programs, wine64 for 64-bit ones), puts the text on the clipboard as CF_UNICODETEXT with the test helper, and times each
program's run from the helper (the helper's own start under Wine is not counted), alternating
with `sort -f` on the same lines, 3 rounds (ROUNDS in the environment). Skipped (exit 77) when Wine or the build is missing.

usage (from the repository root, the native preset and the programs' Windows preset built):
  bench/wine_bench.py [LINES] [EXE ...]   EXE defaults to build/win64/cliptidy.exe; all EXEs
                                          are of one machine, 32- or 64-bit
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests',
                                'wine'))
import wine_test  # noqa: E402  (the session code of the Wine tests)
from pe_file import pe_file  # noqa: E402

BENCH = os.path.join('build', 'linux', 'bench', 'cliptidy_bench')
RUN_BOUND_MS = 1800000  # the 32-bit Wine runs emulated
ROUNDS = int(os.environ.get('ROUNDS', '3'))


def main():
    lines = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    programs = sys.argv[2:] or [os.path.join('build', 'win64', 'cliptidy.exe')]
    missing = [program for program in programs if not os.path.exists(program)]
    builds = {pe_file(program).machine == wine_test.MACHINES['win32'][0] and 'win32' or 'win64'
              for program in programs if program not in missing}
    if len(builds) > 1:
        print('the programs are of different machines: one session runs one')
        return 2
    build = builds.pop() if builds else 'win64'
    helper = os.path.join('build', build, 'clipboard_helper.exe')
    loader = '/usr/lib/wine/wine' if build == 'win32' else (shutil.which('wine64') or
                                                           '/usr/lib/wine/wine64')
    tools = [loader, shutil.which('wineserver') or '', shutil.which('Xvfb') or '', helper, BENCH]
    missing += [tool for tool in tools if not os.path.exists(tool)]
    if missing:
        print(f'skipped: {", ".join(missing)} missing')
        return wine_test.SKIPPED

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([BENCH, '--write', str(lines), folder], check=True)
        with open(os.path.join(folder, 'clipboard.txt'), 'rb') as f:
            text = f.read().decode('utf-8')
        units = os.path.join(folder, 'clipboard.utf16')
        with open(units, 'wb') as f:
            f.write(wine_test.utf16(text))
        sorted_input = os.path.join(folder, 'lines.txt')
        size_mib = os.path.getsize(sorted_input) / 2**20

        options = types.SimpleNamespace(
            run_dir=os.path.join(folder, 'session'), wine=loader, build=build,
            wineserver=tools[1], xvfb=tools[2], helper=lambda: helper, product=lambda: programs[0])
        wine = wine_test.session(options)
        try:
            wine.start()
            times = {program: [] for program in programs}
            sorts = []
            for _ in range(ROUNDS):
                for program in programs:
                    wine.helper('set-unicode-file', wine_test.windows_path(units))
                    _, out = wine.wine(helper, 'time', str(RUN_BOUND_MS),
                                       wine_test.windows_path(program),
                                       bound=RUN_BOUND_MS / 1000 + 60)
                    code, ms = out.split()[1], out.split()[3]
                    if code != '0':
                        raise RuntimeError(f'{program} exited {code}')
                    times[program].append(int(ms) / 1000)
                started = time.perf_counter()
                subprocess.run(['sort', '-f', sorted_input, '-o', '/dev/null'], check=True,
                               env=dict(os.environ, LC_ALL='en_US.UTF-8'))
                sorts.append(time.perf_counter() - started)
        finally:
            wine.stop()

    sort = statistics.median(sorts)
    print(f'{lines} lines ({size_mib:.1f} MiB as UTF-8 with LF), CF_UNICODETEXT, {build} under '
          f'{loader}, Wine user locale {wine_test.LOCALE}, medians of {ROUNDS} alternating rounds')
    for program, seconds in times.items():
        run = statistics.median(seconds)
        print(f'{program:40} {run:8.3f} s   / sort -f: {run / sort:.2f}')
    print(f'{"sort -f (LC_ALL=en_US.UTF-8)":40} {sort:8.3f} s')
    return 0


if __name__ == '__main__':
    sys.exit(main())

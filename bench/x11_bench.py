#!/usr/bin/env python3
"""cliptidy through the real X11 clipboard on a private Xvfb display; not a test.

  x11_bench.py large [--rounds N] [LINES [CLIPTIDY ...]]
                               xclip owns the generated lines (LF line ends, as X11 programs put
                               them), cliptidy reads them, tidies, takes the clipboard and exits;
                               timed alternating with `sort -f` on the same lines, N rounds
                               (default 3), medians with the quartiles, and the resident size of
                               the background process left serving them.
  x11_bench.py small [ROUNDS [CLIPTIDY ...]]
                               a 5-line clipboard owned by xclip: `xclip -o` and a cliptidy run,
                               alternating, medians of ROUNDS (default 40).
  x11_bench.py kinds [ROUNDS [CLIPTIDY ...]]
                               5-line runs of three kinds, medians of ROUNDS (default 30): ASCII
                               with the locale's order kept, one accented line (ICU loaded), and
                               ASCII with no order kept yet (the first run in a locale).
  x11_bench.py steps [ROUNDS [CLIPTIDY ...]]
                               the same runs under `strace -ttt` (the main thread only), medians
                               of ROUNDS (default 20) of when each step begins, from the exec: the
                               connection's socket (exec, loading and start before it), the
                               helper thread, the main thread's wait for it (if any), the fork
                               and the exit. strace slows every system call alike.
  x11_bench.py floor [--rounds N] [LINES [CLIPTIDY ...]]
                               the job's floor beside cliptidy, N rounds (default 5) alternating:
                               the bare read (`xclip -o` of the clipboard xclip owns) against a
                               whole cliptidy run on the same clipboard, and the paste of the
                               result (`xclip -o`) from cliptidy's background process against the
                               same bytes served by `xclip -i`; medians, the peak memory of each
                               process, the resident size of each serving process, the cores.

Run from the repository root after building the native preset. Several cliptidy executables
(an older build, say) are measured in the same rounds, in turn.
"""
import filecmp
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support'))
from clipboard_cases import start_xvfb, stop  # noqa: E402

BUILD = os.path.join('build', 'linux')
CLIPTIDY = os.path.join(BUILD, 'cliptidy')
BENCH = os.path.join(BUILD, 'bench', 'cliptidy_bench')
BOUND = 120  # seconds any one step may take
nan = float('nan')


def finished(process, deadline):
    """The exit code and the error stream of process, waited for until deadline (perf_counter).

    The exit is seen on a pidfd, which wakes when it happens. subprocess's own bounded wait polls
    instead, at intervals that double from 0.5 ms: a program whose streams end before it exits
    would be seen to end up to a few milliseconds late, depending on when the polls land."""
    def remaining():
        left = deadline - time.perf_counter()
        if left <= 0:
            process.kill()
            raise RuntimeError(f'{process.args[0]} did not end within {BOUND} s')
        return left

    errors = b''
    if process.stderr is not None:
        stream = process.stderr.fileno()
        while select.select([stream], [], [], remaining())[0]:
            chunk = os.read(stream, 65536)
            if not chunk:
                break
            errors += chunk
    pidfd = os.pidfd_open(process.pid)
    try:
        while not select.select([pidfd], [], [], remaining())[0]:
            pass
    finally:
        os.close(pidfd)
    return process.wait(), errors


def measured(command, env, stdin=None, stdout=subprocess.DEVNULL):
    """Seconds from the start until command has exited, and its peak resident size in MiB. The
    peak comes from GNU time, a small process: a child forked from this one would count the
    interpreter's own resident size in its peak (Linux keeps it across the exec)."""
    with tempfile.NamedTemporaryFile() as peak:
        started = time.perf_counter()
        with subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', peak.name, *command], env=env,
                              stdin=stdin, stdout=stdout, stderr=subprocess.PIPE) as process:
            returncode, errors = finished(process, started + BOUND)
        took = time.perf_counter() - started
        if returncode != 0:
            raise RuntimeError(f'{command[0]} failed: {errors!r}')
        return took, int(peak.read().split()[-1]) / 1024


def cores():
    """The cores this process may run on, and the machine's."""
    return f'{len(os.sched_getaffinity(0))} of {os.cpu_count()} cores'


def serving_process(executable, marker, arguments=''):
    """The pid of the process of executable whose environment holds marker (the display's
    variable, so that a process serving another display is never taken) and whose command line
    holds arguments, or None."""
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            if os.readlink(f'/proc/{pid}/exe') != os.path.realpath(executable):
                continue
            with open(f'/proc/{pid}/environ', 'rb') as environ, \
                    open(f'/proc/{pid}/cmdline', 'rb') as line:
                if (marker.encode() in environ.read().split(b'\0')
                        and arguments.encode() in line.read()):
                    return int(pid)
        except OSError:
            continue
    return None


def print_floor(title, size_mib, rows):
    """rows: (what, [(seconds, peak MiB)], its reference's name, [(seconds, peak MiB)], the
    serving process's [(resident MiB, anonymous MiB)] or None, the reference's or None)."""
    print(title)
    print(f'{cores()}, input {size_mib:.1f} MiB; medians (quartiles in brackets)')
    print('| | cliptidy | peak MiB | reference | peak MiB | ratio |')
    print('| --- | ---: | ---: | ---: | ---: | ---: |')
    for what, ours, name, theirs, served, served_theirs in rows:
        t, m = statistics.median(o[0] for o in ours), statistics.median(o[1] for o in ours)
        rt, rm = statistics.median(o[0] for o in theirs), statistics.median(o[1] for o in theirs)
        lo, hi = quartiles([o[0] for o in ours])
        rlo, rhi = quartiles([o[0] for o in theirs])
        print(f'| {what} | {t * 1000:.0f} ms [{lo * 1000:.0f}-{hi * 1000:.0f}] | {m:.1f} | '
              f'{name}: {rt * 1000:.0f} ms [{rlo * 1000:.0f}-{rhi * 1000:.0f}] | {rm:.1f} | '
              f'{t / rt:.2f} x |')
        if served is not None:
            rss, anon = (statistics.median(s[i] for s in served) for i in (0, 1))
            theirs_rss, theirs_anon = (statistics.median(s[i] for s in served_theirs)
                                       for i in (0, 1))
            print(f'| serving process, resident (anonymous) | {rss:.1f} MiB ({anon:.1f}) = '
                  f'{rss / size_mib:.2f} x text ({anon / size_mib:.2f} x) | | '
                  f'{theirs_rss:.1f} MiB ({theirs_anon:.1f}) | | |')


def floor_rounds(session, read, lines, programs, rounds):
    """Times, in alternating rounds, the bare read of the benchmark's text, each program's whole
    run on it, the paste of each program's result, and the paste of the same bytes served by the
    session's own copier. session is entered once: it has env, own(path), marker (what its
    serving processes carry in their environment) and peer_server() (the copier's pid)."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([BENCH, '--write', str(lines), folder], check=True)
        text = os.path.join(folder, 'lines.txt')
        result = os.path.join(folder, 'result.txt')
        check = os.path.join(folder, 'check.txt')
        reads, runs = [], {p: [] for p in programs}
        pastes, peer_pastes = {p: [] for p in programs}, []
        served, peer_served = {p: [] for p in programs}, []
        with session as s:
            for _ in range(rounds):
                s.own(text)
                reads.append(measured(read, s.env))
                for program in programs:
                    s.own(text)
                    runs[program].append(measured([program], s.env))
                    with open(result, 'wb') as out:
                        pastes[program].append(measured(read, s.env, stdout=out))
                    server = serving_process(program, s.marker)
                    served[program].append(resident_mib(server) if server else (nan, nan))
                s.own(result)
                # Into a file too, as the paste from cliptidy: the same work on both sides.
                with open(check, 'wb') as out:
                    peer_pastes.append(measured(read, s.env, stdout=out))
                if not filecmp.cmp(result, check, shallow=False):
                    raise RuntimeError(f'{read[0]}: the copier served other bytes than cliptidy')
                server = s.peer_server()
                peer_served.append(resident_mib(server) if server else (nan, nan))
        print(f'{lines} lines, LF line ends, LC_ALL=en_US.UTF-8, {rounds} alternating rounds')
        return os.path.getsize(text) / 2**20, reads, runs, pastes, peer_pastes, served, peer_served


def floor(lines, programs, rounds=5):
    class x11_session(display):
        def own(self, path):
            self.own_with_xclip(path)

        def peer_server(self):
            return serving_process('/usr/bin/xclip', self.marker, '-i')

        @property
        def marker(self):
            return f'DISPLAY={self.env["DISPLAY"]}'

    size_mib, reads, runs, pastes, peer_pastes, served, peer_served = floor_rounds(
        x11_session(), ['xclip', '-selection', 'clipboard', '-o'], lines, programs, rounds)
    rows = []
    for program in programs:
        rows.append((f'X11 whole run ({program})', runs[program], 'xclip -o', reads, None, None))
        rows.append((f'X11 paste of the result ({program})', pastes[program],
                     'xclip -i serving', peer_pastes, served[program], peer_served))
    print_floor('X11: the floor', size_mib, rows)


class display:
    """A private Xvfb display on a number the server picks; stopped, with what serves on it,
    at the end."""

    def __enter__(self):
        self.server, name = start_xvfb('-screen', '0', '320x240x24')
        # The order cliptidy keeps for its next run goes to a folder of the benchmark's own.
        self.cache = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, DISPLAY=name, LC_ALL='en_US.UTF-8',
                        XDG_CACHE_HOME=self.cache.name)
        return self

    def __exit__(self, *_):
        stop(self.server)
        self.cache.cleanup()

    def run(self, command, stderr=subprocess.PIPE, **options):
        """Seconds from the start until the command has exited and its streams have ended."""
        started = time.perf_counter()
        with subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=stderr,
                              **options) as process:
            returncode, errors = finished(process, started + BOUND)
        took = time.perf_counter() - started
        if returncode != 0:
            raise RuntimeError(f'{command[0]} failed: {errors!r}')
        return took

    def own_with_xclip(self, path):
        """xclip takes the clipboard; its serving process has it once `xclip -o` reads back."""
        with open(path, 'rb') as text:
            # xclip's serving process keeps its streams: none of them may be a pipe to here.
            self.run(['xclip', '-selection', 'clipboard', '-i'], stdin=text,
                     stderr=subprocess.DEVNULL)
        size = os.path.getsize(path)
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:
            out = subprocess.run(['xclip', '-selection', 'clipboard', '-o'], env=self.env,
                                 capture_output=True, timeout=BOUND).stdout
            if len(out) == size:
                return
            time.sleep(0.05)
        raise RuntimeError('xclip did not take the clipboard')


def background_server(program):
    """The process of program left serving the clipboard, or None."""
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            if os.readlink(f'/proc/{pid}/exe') == os.path.realpath(program):
                return int(pid)
        except OSError:
            continue
    return None


def resident_mib(pid):
    """Resident size in all, and the part that is the process's own memory (not mapped files
    such as ICU's data, which the page cache shares)."""
    found = {}
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            name, _, value = line.partition(':')
            if name in ('VmRSS', 'RssAnon'):
                found[name] = int(value.split()[0]) / 1024
    return found.get('VmRSS', float('nan')), found.get('RssAnon', float('nan'))


def quartiles(times):
    """The lower and upper quartile of times."""
    ordered = sorted(times)
    return ordered[len(ordered) // 4], ordered[(3 * len(ordered)) // 4]


def large(lines, programs, rounds=3):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([BENCH, '--write', str(lines), folder], check=True)
        text = os.path.join(folder, 'lines.txt')
        size_mib = os.path.getsize(text) / 2**20
        runs = {p: [] for p in programs}
        resident = {p: [] for p in programs}
        sorts = []
        with display() as x:
            for _ in range(rounds):
                for program in programs:
                    x.own_with_xclip(text)
                    runs[program].append(x.run([program]))
                    time.sleep(1)
                    server = background_server(program)
                    resident[program].append(
                        resident_mib(server) if server else (float('nan'), float('nan')))
                sorts.append(x.run(['sort', '-f', text, '-o', '/dev/null']))
        sort = statistics.median(sorts)
        print(f'{lines} lines, {size_mib:.1f} MiB with LF line ends, LC_ALL=en_US.UTF-8, '
              f'medians of {rounds} alternating rounds (quartiles in brackets); whole X11 run: '
              'xclip owner, INCR, tidy, take the clipboard, exit')
        for program in programs:
            run = statistics.median(runs[program])
            low, high = quartiles(runs[program])
            rss = statistics.median(r[0] for r in resident[program])
            anon = statistics.median(r[1] for r in resident[program])
            print(f'{program:28} run {run:7.3f} s [{low:.3f}-{high:.3f}] = {run / sort:.2f} x '
                  f'sort -f (target <= 0.22); background process resident {rss:.1f} MiB = '
                  f'{rss / size_mib:.2f} x text, of it anonymous {anon:.1f} MiB = '
                  f'{anon / size_mib:.2f} x text')
        low, high = quartiles(sorts)
        print(f'{"sort -f":28} {sort:7.3f} s [{low:.3f}-{high:.3f}]')


def small(rounds, programs):
    with tempfile.TemporaryDirectory() as folder:
        text = os.path.join(folder, 'five.txt')
        with open(text, 'wb') as out:
            out.write(b'pear\nApple\n  banana\napple\nCherry\n')
        reads = []
        runs = {p: [] for p in programs}
        with display() as x:
            for _ in range(rounds):
                for program in programs:
                    x.own_with_xclip(text)
                    reads.append(x.run(['xclip', '-selection', 'clipboard', '-o']))
                    runs[program].append(x.run([program]))
        read = statistics.median(reads)
        print(f'5-line clipboard, medians of {rounds} alternating rounds')
        print(f'{"xclip -o":28} {read * 1000:7.2f} ms')
        for program in programs:
            run = statistics.median(runs[program])
            print(f'{program:28} {run * 1000:7.2f} ms = {run / read:.2f} x xclip -o '
                  '(target <= 1.2)')


def kinds(rounds, programs):
    with tempfile.TemporaryDirectory() as folder:
        texts = {'ASCII, order kept': b'pear\nApple\n  banana\napple\nCherry\n',
                 'one accented line': b'pear\nApple\n  b\xc3\xa9n\xc3\xa9\napple\nCherry\n'}
        texts['ASCII, first run'] = texts['ASCII, order kept']
        paths = {}
        for kind, text in texts.items():
            paths[kind] = os.path.join(folder, f'{len(paths)}.txt')
            with open(paths[kind], 'wb') as out:
                out.write(text)
        reads, runs = [], {(k, p): [] for k in texts for p in programs}
        with display() as x:
            for _ in range(rounds):
                for kind in texts:
                    for program in programs:
                        if kind == 'ASCII, first run':
                            shutil.rmtree(os.path.join(x.cache.name, 'cliptidy'),
                                          ignore_errors=True)
                        x.own_with_xclip(paths[kind])
                        runs[kind, program].append(x.run([program]))
                    x.own_with_xclip(paths['ASCII, order kept'])
                    reads.append(x.run(['xclip', '-selection', 'clipboard', '-o']))
        read = statistics.median(reads)
        print(f'5-line clipboard, medians of {rounds} alternating rounds')
        print(f'{"xclip -o":48} {read * 1000:7.2f} ms')
        for (kind, program), times in runs.items():
            run = statistics.median(times)
            print(f'{kind + ": " + program:48} {run * 1000:7.2f} ms = {run / read:.2f} x xclip -o')


def steps_of(trace):
    """When each step began, in ms from the exec, from the `strace -ttt` log of the process's
    main thread (the helper thread and the background process are not traced)."""
    first, marks = None, {}
    for line in trace.splitlines():
        at, _, call = line.partition(' ')
        if not at[:1].isdigit():
            continue
        first = first if first is not None else float(at)
        ms = (float(at) - first) * 1000
        if call.startswith('socket(AF_UNIX'):
            marks.setdefault('socket', ms)
        elif call.startswith('clone3(') and 'CLONE_THREAD' in call:
            marks.setdefault('thread', ms)
        elif call.startswith('futex(') and 'FUTEX_WAIT' in call and 'thread' in marks:
            # The join of the helper thread, if it had not finished yet: its return.
            marks.setdefault('join', ms)
        elif call.startswith('clone(') and 'CLONE_THREAD' not in call:
            marks.setdefault('fork', ms)
        elif call.startswith('exit_group('):
            marks['exit'] = ms
    return marks


def steps(rounds, programs):
    with tempfile.TemporaryDirectory() as folder:
        text = os.path.join(folder, 'five.txt')
        log = os.path.join(folder, 'strace.log')
        with open(text, 'wb') as out:
            out.write(b'pear\nApple\n  banana\napple\nCherry\n')
        commands = {'xclip -o': ['xclip', '-selection', 'clipboard', '-o']}
        commands.update({p: [p] for p in programs})
        found = {name: {} for name in commands}
        with display() as x:
            for _ in range(rounds):
                for name, command in commands.items():
                    x.own_with_xclip(text)
                    x.run(['strace', '-ttt', '-o', log, *command])
                    with open(log) as trace:
                        for step, ms in steps_of(trace.read()).items():
                            found[name].setdefault(step, []).append(ms)
        print(f'5-line clipboard under strace, ms from the exec, medians of {rounds} rounds')
        for name, marks in found.items():
            print(name)
            for step, times in sorted(marks.items(), key=lambda m: statistics.median(m[1])):
                print(f'  {step:12} {statistics.median(times):7.2f}')


if __name__ == '__main__':
    arguments = sys.argv[1:]
    rounds = 5 if arguments[:1] == ['floor'] else 3
    if '--rounds' in arguments:
        at = arguments.index('--rounds')
        rounds = int(arguments[at + 1])
        del arguments[at:at + 2]
    what = arguments[0] if arguments else 'large'
    count = int(arguments[1]) if len(arguments) > 1 else None
    programs = arguments[2:] or [CLIPTIDY]
    if what == 'large':
        large(count or 1000000, programs, rounds)
    elif what == 'steps':
        steps(count or 20, programs)
    elif what == 'floor':
        floor(count or 1000000, programs, rounds)
    elif what == 'kinds':
        kinds(count or 30, programs)
    else:
        small(count or 40, programs)

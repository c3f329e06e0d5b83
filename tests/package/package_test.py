#!/usr/bin/env python3
"""What a user gets: `cmake --install`, the Debian package cpack makes in the native build, and
the zip and the installer it makes in the win32 and win64 builds.

usage: package_test.py CASE --version V --source DIR --build DIR --win32-build DIR
                       --win64-build DIR --peer X11_TEST_PEER

A case that needs a package cpack has not made exits 77 (skipped).
"""
import argparse
import glob
import gzip
import os
import re
import subprocess
import sys
import tempfile
import zipfile

SKIPPED = 77

parser = argparse.ArgumentParser()
parser.add_argument("case")
for option in ["--version", "--source", "--build", "--win32-build", "--win64-build", "--peer"]:
    parser.add_argument(option, required=True)
ARGS = parser.parse_args()
VERSION = ARGS.version

sys.path.insert(0, os.path.join(ARGS.source, "tests", "wine"))
from pe_file import pe_file, RT_VERSION  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


class Skip(Exception):
    pass


def run(*command, env=None):
    return subprocess.run(command, capture_output=True, env=env, timeout=600)


def package(folder, name, pattern):
    """The package file of this version; skips when cpack has made none at all."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        others = glob.glob(os.path.join(folder, pattern))
        if not others:
            raise Skip(f"no {pattern} in {folder}: run cpack there")
        check(False, f"{name} missing; cpack made {[os.path.basename(p) for p in others]}")
        raise Skip("")
    return path


def deb():
    arch = run("dpkg", "--print-architecture").stdout.decode().strip()
    return package(ARGS.build, f"cliptidy_{VERSION}_{arch}.deb", "cliptidy_*.deb")


# Each Windows build: its folder, and the machine and kind of its executables.
WINDOWS = {"win32": (ARGS.win32_build, 0x14C, "PE32"), "win64": (ARGS.win64_build, 0x8664, "PE32+")}


def windows_zip(build="win32"):
    return package(WINDOWS[build][0], f"cliptidy-{VERSION}-{build}.zip", "cliptidy-*.zip")


def installer(build):
    return package(WINDOWS[build][0], f"cliptidy-{VERSION}-{build}.exe", "cliptidy-*-*.exe")


def manual(path):
    """The page as man shows it; groff's complaints fail the case."""
    shown = run("man", "--warnings", "-l", path,
                env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
    check(shown.returncode == 0 and shown.stderr == b"",
          f"man -l {path}: exit code {shown.returncode}, {shown.stderr.decode()!r}")
    return shown.stdout.decode()


def unpacked(deb_path, root):
    result = run("dpkg-deb", "-x", deb_path, root)
    if result.returncode != 0:
        raise RuntimeError(f"dpkg-deb -x: {result.stderr.decode()}")
    return root


def install():
    """`cmake --install` into an empty prefix: the program, its ICU, Wayland and X11 text
    plug-ins, the page, the README and licence."""
    with tempfile.TemporaryDirectory() as prefix:
        result = run("cmake", "--install", ARGS.build, "--prefix", prefix)
        check(result.returncode == 0, f"cmake --install: {result.stderr.decode()!r}")
        installed = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                           for folder, _, names in os.walk(prefix) for name in names)
        print("installed:", installed)
        check(installed == ["bin/cliptidy", "lib/cliptidy/libcliptidy-icu.so",
                            "lib/cliptidy/libcliptidy-wayland.so",
                            "lib/cliptidy/libcliptidy-x11-text.so",
                            "share/doc/cliptidy/LICENSE", "share/doc/cliptidy/README.md",
                            "share/man/man1/cliptidy.1"],
              "installed files")
        check(os.access(os.path.join(prefix, "bin/cliptidy"), os.X_OK), "program executable")
        manual(os.path.join(prefix, "share/man/man1/cliptidy.1"))


def lintian():
    """No lintian error; the warnings and notes it prints are in the test's output."""
    result = run("lintian", "--display-level", ">=pedantic", deb())
    output = result.stdout.decode() + result.stderr.decode()
    print(output or "lintian: nothing to report")
    errors = [line for line in output.splitlines() if line.startswith("E:")]
    check(result.returncode == 0 and not errors, f"lintian: exit code {result.returncode}")


def fields(deb_path):
    control = run("dpkg-deb", "-f", deb_path).stdout.decode()
    return dict(re.findall(r"^([\w-]+): ?(.*(?:\n .*)*)", control, re.M))


def deb_control():
    """Section, description, and a dependency for every shared library the program needs."""
    deb_path = deb()
    control = fields(deb_path)
    print("".join(f"{key}: {value}\n" for key, value in control.items()))
    check(control.get("Section") == "utils", "section utils")
    check(control.get("Description", "").count("\n") >= 2, "a summary and a long description")
    depends = {re.match(r"[^\s(]+", alternative.strip()).group()
               for dependency in control.get("Depends", "").split(",")
               for alternative in dependency.split("|") if alternative.strip()}
    with tempfile.TemporaryDirectory() as root:
        unpacked(deb_path, root)
        needed = []
        # The program, and the plug-ins it opens at run time: ICU's, Wayland's, so that a run on
        # X11 loads neither, and the COMPOUND_TEXT decoding's, which ICU's converters need.
        for name in ["usr/bin/cliptidy", "usr/lib/cliptidy/libcliptidy-icu.so",
                     "usr/lib/cliptidy/libcliptidy-wayland.so",
                     "usr/lib/cliptidy/libcliptidy-x11-text.so"]:
            dynamic = run("objdump", "-p", os.path.join(root, name))
            names = re.findall(r"^\s*NEEDED\s+(\S+)", dynamic.stdout.decode(), re.M)
            check(bool(names), f"{name} names the libraries it needs")
            for library, plugins in [("libicu", ("-icu.so", "-x11-text.so")),
                                     ("libwayland", ("-wayland.so",))]:
                check(name.endswith(plugins) == any(n.startswith(library) for n in names),
                      f"{name}: {library} linked by its plug-ins alone")
            needed += names
        for library in needed:
            owners = run("dpkg", "-S", f"*/{library}").stdout.decode()
            packages = {owner.split(":")[0] for line in owners.splitlines()
                        for owner in line.rsplit(": ", 1)[0].split(", ")}
            check(bool(packages & depends), f"{library} (from {sorted(packages)}) in Depends")
    # Opened at run time to show the failure report as a desktop notification.
    check("libsystemd0" in depends, "libsystemd0 (sd-bus) in Depends")


def deb_unpacked():
    """Unpacked into a scratch root, the program tidies a real X11 clipboard (xclip on the other
    side) and its manual page reads without complaint."""
    with tempfile.TemporaryDirectory() as root:
        unpacked(deb(), root)
        for name in ["usr/share/man/man1/cliptidy.1.gz", "usr/share/doc/cliptidy/README.md"]:
            check(os.path.isfile(os.path.join(root, name)), f"{name} in the package")
        manual(os.path.join(root, "usr/share/man/man1/cliptidy.1.gz"))
        x11_test = os.path.join(ARGS.source, "tests", "x11", "x11_clipboard_test.py")
        result = subprocess.run([sys.executable, "-B", x11_test,
                                 os.path.join(root, "usr/bin/cliptidy"), ARGS.peer,
                                 "tidy_examples"], timeout=600)
        check(result.returncode == 0, "the unpacked program on the tidy examples")


def crlf_only(text):
    return b"\n" in text and text.count(b"\r\n") == text.count(b"\n") == text.count(b"\r")


def zip_contents():
    """The executable, a README and the licence, unpacked into whatever folder the user picks;
    the texts with Windows line ends."""
    for build, (_, machine, kind) in WINDOWS.items():
        with zipfile.ZipFile(windows_zip(build)) as archive:
            names = sorted(archive.namelist())
            print(f"{build} zip:", names)
            check(names == ["LICENSE.txt", "README.txt", "cliptidy.exe"], f"{build} zip contents")
            for name in ["README.txt", "LICENSE.txt"]:
                check(crlf_only(archive.read(name)), f"{build} {name}: CR LF line ends only")
            readme = archive.read("README.txt").decode()
            check("Shortcut key" in readme, f"{build} README.txt: the shortcut key steps")
            with tempfile.TemporaryDirectory() as folder:
                exe = pe_file(archive.extract("cliptidy.exe", folder))
                check(exe.kind == kind and exe.machine == machine and exe.subsystem == 2,
                      f"{build} cliptidy.exe: {kind} GUI executable for {machine:#x} ({exe.kind}, "
                      f"{exe.machine:#x}, subsystem {exe.subsystem})")


def installer_contents():
    """Each installer is an executable of its build's machine that Windows runs without asking
    for an administrator, and holds what the zip holds, byte for byte, and its uninstaller.
    7-Zip reads the installer's data as NSIS packs it; the Wine tests run the 64-bit one."""
    for build, (_, machine, kind) in WINDOWS.items():
        path = installer(build)
        exe = pe_file(path)
        check(exe.kind == kind and exe.machine == machine and exe.subsystem == 2,
              f"{os.path.basename(path)}: {kind} GUI executable for {machine:#x} ({exe.kind}, "
              f"{exe.machine:#x}, subsystem {exe.subsystem})")
        check('requestedExecutionLevel level="asInvoker"' in exe.manifest(),
              f"{os.path.basename(path)}: runs as the user")
        listing = run("7zz", "l", "-slt", path)
        check(listing.returncode == 0, f"7zz l {path}: {listing.stderr.decode()!r}")
        names = sorted(set(re.findall(r"^Path = ([^$\n][^\n]*)$", listing.stdout.decode(), re.M))
                       - {path})
        print(f"{build} installer:", names)
        check(names == ["LICENSE.txt", "README.txt", "Uninstall.exe", "cliptidy.exe"],
              f"{build} installer contents")
        with tempfile.TemporaryDirectory() as folder, zipfile.ZipFile(windows_zip(build)) as zip_:
            unpacked = run("7zz", "x", f"-o{folder}", path, "cliptidy.exe", "README.txt",
                           "LICENSE.txt")
            check(unpacked.returncode == 0, f"7zz x {path}: {unpacked.stderr.decode()!r}")
            for name in zip_.namelist():
                with open(os.path.join(folder, name), "rb") as installed:
                    check(installed.read() == zip_.read(name),
                          f"{build} installer: {name} as in the zip")
            program = pe_file(os.path.join(folder, "cliptidy.exe"))
            check((program.kind, program.machine) == (kind, machine),
                  f"{build} installer: the {kind} program ({program.kind}, {program.machine:#x})")


def version_resource(path):
    """The fixed file and product versions and the version strings of an executable."""
    info = pe_file(path).resources(RT_VERSION)[1]
    fixed = info.index(b"\xbd\x04\xef\xfe")
    numbers = []
    for high, low in [(8, 12), (16, 20)]:
        ms, ls = (int.from_bytes(info[fixed + at:fixed + at + 4], "little") for at in (high, low))
        numbers.append(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
    strings = {}
    for key in ["FileVersion", "ProductVersion"]:
        at = info.index((key + "\0").encode("utf-16-le"), fixed) + 2 * len(key) + 2
        at = (at + 3) & ~3  # the value starts on a 4-byte boundary
        strings[key] = info[at:at + 128].decode("utf-16-le", "replace").split("\0")[0]
    return numbers, strings


def versions():
    """The version of the build is in the package names, the Debian control and changelog, the
    manual page, the Windows README and the version resources of the zip's executable and of the
    installers."""
    deb_path, zip_path = deb(), windows_zip()
    installers = [installer(build) for build in WINDOWS]
    print("packages:", os.path.basename(deb_path), os.path.basename(zip_path),
          *map(os.path.basename, installers))
    check(fields(deb_path).get("Version") == VERSION, "Version field")
    with tempfile.TemporaryDirectory() as root:
        unpacked(deb_path, root)
        with gzip.open(os.path.join(root, "usr/share/doc/cliptidy/changelog.gz")) as changelog:
            top = changelog.readline().decode().strip()
        print("changelog:", top)
        check(top.startswith(f"cliptidy ({VERSION}) "), "changelog's latest entry")
        page = manual(os.path.join(root, "usr/share/man/man1/cliptidy.1.gz"))
        footer = page.rstrip().splitlines()[-1]
        print("manual page:", footer)
        check(re.match(rf"cliptidy {re.escape(VERSION)}\s", footer) is not None, "manual page")
    with zipfile.ZipFile(zip_path) as archive, tempfile.TemporaryDirectory() as folder:
        readme = archive.read("README.txt").decode().splitlines()[0]
        check(readme == f"cliptidy {VERSION}", f"README.txt first line {readme!r}")
        numbers, strings = version_resource(archive.extract("cliptidy.exe", folder))
        print("cliptidy.exe:", numbers, strings)
        check(numbers == [VERSION + ".0"] * 2, "fixed file and product version")
        check(strings == {"FileVersion": VERSION, "ProductVersion": VERSION}, "version strings")
    for path in installers:
        numbers, strings = version_resource(path)
        print(f"{os.path.basename(path)}:", numbers, strings)
        check(numbers == [VERSION + ".0"] * 2 and
              strings == {"FileVersion": VERSION, "ProductVersion": VERSION},
              f"{os.path.basename(path)}: version resource")


CASES = {f.__name__: f for f in [install, lintian, deb_control, deb_unpacked, zip_contents,
                                  installer_contents, versions]}

if __name__ == "__main__":
    try:
        CASES[ARGS.case]()
    except Skip as skip:
        if not failures:
            print("skipped:", skip)
            sys.exit(SKIPPED)
    print(f"{ARGS.case}: {'failed' if failures else 'passed'}")
    sys.exit(1 if failures else 0)

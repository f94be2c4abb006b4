#!/usr/bin/env python3
"""Applies source mutations one at a time and reports which ones the tests miss.

A developer's tool, not a gate: it tells whether the fast suite notices small
faults (an off-by-one, a flipped comparison, a dropped check, swapped
arguments) in the code a list names.

Mutation lists (tests/mutations/*.txt) hold one mutation a line, fields
separated by a tab:

    path<TAB>original<TAB>replacement[<TAB>note]

path is relative to the repository; original is exact text that must occur
exactly once in the file (add context until it does); replacement takes its
place. "\\n" and "\\t" in the two texts stand for a newline and a tab. The note
is printed with a survivor, for the ones that are known and explained (an
equivalent mutant, a fault the host build cannot show). Lines starting with
'#' and empty lines are skipped.

Each mutant is written into the working tree in place (so that the build
stays incremental), built in a build folder of its own (build/mutate, the
host preset without warnings as errors: a mutant that leaves a variable
unused is still a mutant), and run through ctest; the file is restored
afterwards whatever happens: on an exception, on SIGINT/SIGTERM, and on the
next start if the script itself was killed (a copy of the original stands in
.mutate-restore/ until it is restored). A mutant that does not compile is
reported as such and counts as neither killed nor surviving.

    scripts/mutate.py tests/mutations/walk.txt
    scripts/mutate.py --exclude-labels 'e2e|conformance|install|resources' tests/mutations/*.txt
    scripts/mutate.py --only 3,7 tests/mutations/reader.txt
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESTORE_DIR = os.path.join(ROOT, ".mutate-restore")


class Mutation:
    def __init__(self, listFile, lineNumber, path, original, replacement, note):
        self.listFile = listFile
        self.lineNumber = lineNumber
        self.path = path
        self.original = original
        self.replacement = replacement
        self.note = note

    def where(self):
        return "%s:%d" % (os.path.relpath(self.listFile, ROOT), self.lineNumber)

    def describe(self):
        return "%s: %s  ->  %s" % (self.path, shorten(self.original), shorten(self.replacement))


def shorten(text, limit=70):
    text = text.replace("\n", "\\n")
    return text if len(text) <= limit else text[: limit - 3] + "..."


def unescape(text):
    return text.replace("\\n", "\n").replace("\\t", "\t")


def read_list(listFile):
    mutations = []
    with open(listFile, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) not in (3, 4):
                sys.exit("%s:%d: expected 3 or 4 tab-separated fields, found %d"
                         % (listFile, number, len(fields)))
            note = fields[3] if len(fields) == 4 else ""
            mutations.append(Mutation(listFile, number, fields[0], unescape(fields[1]),
                                      unescape(fields[2]), note))
    return mutations


def check_applicable(m):
    """The problem with a mutation before anything is changed, or None."""
    full = os.path.join(ROOT, m.path)
    if not os.path.isfile(full):
        return "no such file"
    with open(full, encoding="utf-8") as f:
        count = f.read().count(m.original)
    if count != 1:
        return "original text found %d times (must be exactly once)" % count
    if m.original == m.replacement:
        return "replacement equals the original"
    return None


# The one file changed at a time, and how to put it back.
class InPlace:
    def __init__(self, path):
        self.path = os.path.join(ROOT, path)
        self.saved = os.path.join(RESTORE_DIR, path.replace("/", "__"))

    def __enter__(self):
        os.makedirs(RESTORE_DIR, exist_ok=True)
        with open(os.path.join(RESTORE_DIR, "TARGETS"), "a", encoding="utf-8") as t:
            t.write("%s\t%s\n" % (self.saved, self.path))
        shutil.copyfile(self.path, self.saved)
        return self

    def write(self, text):
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(text)

    def __exit__(self, *exc):
        restore_all()
        return False


def restore_all(report=False):
    """Puts back every file a mutant changed (also one a killed run left)."""
    targets = os.path.join(RESTORE_DIR, "TARGETS")
    if not os.path.exists(targets):
        return
    with open(targets, encoding="utf-8") as t:
        for line in t:
            saved, path = line.rstrip("\n").split("\t")
            if os.path.exists(saved):
                # A fresh time stamp: the build must see the file as changed
                # and rebuild what the mutant compiled.
                shutil.copyfile(saved, path)
                os.utime(path, None)
                if report:
                    print("restored %s, left by an earlier run" % os.path.relpath(path, ROOT),
                          file=sys.stderr)
    shutil.rmtree(RESTORE_DIR)


# The build or suite running now, ended with the script.
CURRENT = []


def on_signal(number, frame):
    for process in CURRENT:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    restore_all()
    sys.exit(128 + number)


def run(command, timeout, log):
    """The command's exit code; None when it ran out of time (its process group killed)."""
    with open(log, "w") as out:
        process = subprocess.Popen(command, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        CURRENT.append(process)
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return None
        finally:
            CURRENT.remove(process)


def configure(args, log):
    """A build folder of the host preset, warnings not errors, made once."""
    if os.path.exists(os.path.join(args.build_dir, "CMakeCache.txt")):
        return True
    return run(["cmake", "--preset", "host", "-B", args.build_dir,
                "-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF"], args.build_timeout, log) == 0


def build(args, log):
    command = ["cmake", "--build", args.build_dir, "-j", str(args.jobs)]
    for target in args.target:
        command += ["--target", target]
    return run(command, args.build_timeout, log) == 0


def test(args, log):
    """True when the suite passes (the mutant survives)."""
    command = ["ctest", "--test-dir", args.build_dir, "-j", str(args.jobs),
               "--timeout", str(args.timeout), "--stop-on-failure", "--no-tests=error"]
    if args.labels:
        command += ["-L", args.labels]
    if args.exclude_labels:
        command += ["-LE", args.exclude_labels]
    if args.regex:
        command += ["-R", args.regex]
    # A suite that hangs as a whole counts as a failing suite.
    return run(command, args.suite_timeout, log) == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("lists", nargs="+", help="mutation list files")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "mutate"))
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--target", action="append", default=[],
                        help="build only this target (repeatable); default: all")
    parser.add_argument("--labels", default="", help="ctest -L: run only these labels")
    parser.add_argument("--exclude-labels", default="e2e|conformance|install|resources",
                        help="ctest -LE (default: %(default)s, the fast suite)")
    parser.add_argument("--regex", default="", help="ctest -R: only tests matching")
    parser.add_argument("--timeout", type=int, default=120, help="seconds per test")
    parser.add_argument("--suite-timeout", type=int, default=900,
                        help="seconds for one run of the suite")
    parser.add_argument("--build-timeout", type=int, default=900)
    parser.add_argument("--only", default="",
                        help="comma-separated 1-based numbers of the mutants to run")
    parser.add_argument("--check", action="store_true",
                        help="only check that every mutation applies, then stop")
    parser.add_argument("--no-baseline", action="store_true",
                        help="skip the run of the unchanged suite")
    args = parser.parse_args()

    restore_all(report=True)  # what an earlier, killed run left
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)

    mutations = []
    for listFile in args.lists:
        mutations += read_list(os.path.abspath(listFile))
    if args.only:
        wanted = {int(n) for n in args.only.split(",")}
        chosen = [(i, m) for i, m in enumerate(mutations, 1) if i in wanted]
    else:
        chosen = list(enumerate(mutations, 1))

    broken = [(i, m, check_applicable(m)) for i, m in chosen]
    broken = [b for b in broken if b[2]]
    for i, m, problem in broken:
        print("#%d %s: %s" % (i, m.where(), problem))
    if broken:
        sys.exit("fix the mutation lists first")
    if args.check:
        print("%d mutations apply" % len(chosen))
        return 0

    logs = os.path.join(args.build_dir, "mutate-logs")
    os.makedirs(logs, exist_ok=True)
    if not configure(args, os.path.join(logs, "configure.log")):
        sys.exit("cannot configure %s (%s)" % (args.build_dir, logs))
    if not args.no_baseline:
        if not build(args, os.path.join(logs, "baseline-build.log")):
            sys.exit("the unchanged tree does not build (%s)" % logs)
        if not test(args, os.path.join(logs, "baseline-test.log")):
            sys.exit("the unchanged suite fails: nothing to learn (%s)" % logs)

    killed, survived, stillborn = [], [], []
    for i, m in chosen:
        started = time.time()
        with InPlace(m.path) as file:
            with open(file.path, encoding="utf-8") as f:
                text = f.read()
            file.write(text.replace(m.original, m.replacement, 1))
            buildLog = os.path.join(logs, "%03d-build.log" % i)
            testLog = os.path.join(logs, "%03d-test.log" % i)
            if not build(args, buildLog):
                outcome = "does not build"
                stillborn.append((i, m))
            elif test(args, testLog):
                outcome = "SURVIVED"
                survived.append((i, m))
            else:
                outcome = "killed"
                killed.append((i, m))
        print("#%-3d %-14s %5.0fs  %s  (%s)" % (i, outcome, time.time() - started,
                                                 m.describe(), m.where()), flush=True)

    # Leave the build as the unchanged tree gives it.
    build(args, os.path.join(logs, "final-build.log"))

    print()
    print("%d mutants: %d killed, %d survived, %d did not build"
          % (len(chosen), len(killed), len(survived), len(stillborn)))
    for i, m in survived:
        print("  survivor #%d %s\n      %s%s" % (i, m.where(), m.describe(),
                                                 "\n      note: " + m.note if m.note else ""))
    unexplained = [m for _, m in survived if not m.note]
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())

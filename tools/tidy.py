#!/usr/bin/env python3
"""Runs clang-tidy (.clang-tidy's checks) over the tree's translation units, in parallel.

    tools/tidy.py BUILD_DIR [--all] [--jobs N] [--budget SECONDS]

BUILD_DIR holds the compile database (compile_commands.json, which CMake writes). A unit that
passed is stamped (BUILD_DIR/tidy-stamps); it is checked again once it, a header it includes
(from the compiler's dependency file beside its object) or .clang-tidy is newer than its stamp.
The units to check go newest first, so that what was just edited is checked first. Without
--all no unit starts after the budget (default 45 seconds): the ones left are checked by the
next run, and the run says how many there are. Exit 0 when every unit checked passed, 1 when
one did not, 77 when there is no clang-tidy 14 or no compile database.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time

WANTED_MAJOR = "14"


def find_clang_tidy():
    candidates = [os.environ.get("CLANG_TIDY", ""), "clang-tidy-" + WANTED_MAJOR, "clang-tidy"]
    for candidate in candidates:
        if not candidate or shutil.which(candidate) is None:
            continue
        try:
            version = subprocess.run([candidate, "--version"], capture_output=True, text=True,
                                     timeout=60).stdout
        except (OSError, subprocess.TimeoutExpired):
            continue
        match = re.search(r"version (\d+)", version)
        if match and match.group(1) == WANTED_MAJOR:
            return candidate
    return None


def dependencies(entry):
    """The files a unit was compiled from: its dependency file's list, or None without one."""
    match = re.search(r"(?:^|\s)-o\s+(\S+)", entry.get("command", ""))
    if not match:
        return None
    depfile = os.path.join(entry["directory"], match.group(1) + ".d")
    try:
        with open(depfile, encoding="utf-8", errors="replace") as f:
            text = f.read().replace("\\\n", " ")
    except OSError:
        return None
    _, _, files = text.partition(": ")
    return [name.replace("\\ ", " ") for name in re.split(r"(?<!\\)\s+", files) if name]


def newest_input(entry, config_time):
    """The newest modification time among the unit, what it includes and .clang-tidy."""
    newest = max(config_time, os.stat(entry["file"]).st_mtime)
    files = dependencies(entry)
    if files is None:
        return newest, False
    for name in files:
        try:
            newest = max(newest, os.stat(os.path.join(entry["directory"], name)).st_mtime)
        except OSError:
            return newest, False  # a header that went away: check the unit again
    return newest, True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--all", action="store_true", help="every unit, no budget, no stamps")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("VORNSYNC_TIDY_JOBS", 6)))
    parser.add_argument("--budget", type=float,
                        default=float(os.environ.get("VORNSYNC_TIDY_SECONDS", 45)))
    args = parser.parse_args()

    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build_dir = os.path.abspath(args.build_dir)
    database = os.path.join(build_dir, "compile_commands.json")
    clang_tidy = find_clang_tidy()
    if clang_tidy is None:
        print("skipped: no clang-tidy " + WANTED_MAJOR + " (package clang-tidy)")
        return 77
    if not os.path.isfile(database):
        print("skipped: no compile database " + database + " (configure the build first)")
        return 77
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    config_time = os.stat(os.path.join(source_dir, ".clang-tidy")).st_mtime
    stamps = os.path.join(build_dir, "tidy-stamps")

    units = []  # (newest input, file, stamp)
    seen = set()
    for entry in entries:
        name = os.path.abspath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(name, source_dir)
        if relative.startswith("..") or relative.startswith("build") or name in seen:
            continue
        seen.add(name)
        entry = dict(entry, file=name)
        stamp = os.path.join(stamps, relative + ".ok")
        newest, known = newest_input(entry, config_time)
        if not args.all and known and os.path.exists(stamp) and os.stat(stamp).st_mtime >= newest:
            continue
        units.append((newest, name, stamp))
    units.sort(reverse=True)

    started = time.monotonic()
    failed = []
    checked = 0

    def check(unit):
        _, name, stamp = unit
        began = time.time()
        result = subprocess.run([clang_tidy, "-p", build_dir, "--quiet", name],
                                capture_output=True, text=True)
        # clang-tidy prints "N warnings generated." on stderr even when it reports none.
        report = result.stdout.strip()
        ok = result.returncode == 0 and not re.search(r": (warning|error):", report)
        if ok:
            os.makedirs(os.path.dirname(stamp), exist_ok=True)
            with open(stamp, "w", encoding="utf-8"):
                pass
            os.utime(stamp, (began, began))
        return name, ok, report or result.stderr.strip()

    left = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        pending = set()
        queue = list(units)
        while queue or pending:
            while queue and len(pending) < args.jobs:
                if not args.all and time.monotonic() - started > args.budget:
                    left = len(queue)
                    queue = []
                    break
                pending.add(pool.submit(check, queue.pop(0)))
            if not pending:
                break
            done, pending = concurrent.futures.wait(
                pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                name, ok, report = future.result()
                checked += 1
                if not ok:
                    failed.append(name)
                    print(report)
    elapsed = time.monotonic() - started
    print("tidy: %d of %d units checked in %.0f s (%s, %d jobs); %d failed%s" %
          (checked, len(seen), elapsed, clang_tidy, args.jobs, len(failed),
           "; %d left for the next run" % left if left else ""))
    for name in failed:
        print("tidy: failed: " + os.path.relpath(name, source_dir))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""wine-run.sh reports a test program's result truthfully.

A stand-in `wine` on PATH plays each case: it exits with a given status, may print glibc's
exit-time loader message, may write a GoogleTest report (clean or with a failure) or none, and
makes the program's start mark unless the case is one where Wine never started the program.
Each case checks wine-run.sh's exit status and how many times it started the program.

Usage: check_wine_run.py BUILD_DIR   (the folder holding wine-run.sh)
"""
import os
import pathlib
import stat
import subprocess
import sys
import tempfile

LOADER = "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion `ns != LM_ID_BASE || i == nloaded' failed!"
CLEAN = '<testsuites tests="3" failures="0" errors="0"><testsuite name="S"/></testsuites>'
FAILED = ('<testsuites tests="3" failures="1" errors="0"><testsuite name="S"><testcase name="c">'
          '<failure message="boom"/></testcase></testsuite></testsuites>')
NONE_RAN = '<testsuites tests="0" failures="0" errors="0"/>'

# The stand-in wine: each start takes the next line of $PLAN ("status|loader|report[|unstarted]")
# and appends to $STARTS. report: clean, failed, none_ran, missing or torn (cut off mid-file);
# unstarted: the program's own code never ran, so it makes no start mark.
STAND_IN = r'''#!/usr/bin/env python3
import os, sys
report = next(a.split("xml:Z:", 1)[1] for a in sys.argv if a.startswith("--gtest_output=xml:Z:"))
with open(os.environ["STARTS"], "a") as f:
    f.write("start\n")
starts = sum(1 for _ in open(os.environ["STARTS"]))
status, loader, kind, *unstarted = os.environ["PLAN"].split(";")[starts - 1].split("|")
if not unstarted:
    open(os.environ["TIDECALL_START_MARK"].split("Z:", 1)[1], "w").close()
texts = {"clean": %r, "failed": %r, "none_ran": %r, "torn": %r[:40]}
if kind in texts:
    open(report, "w").write(texts[kind])
if loader == "yes":
    sys.stderr.write(%r + "\n")
sys.exit(int(status))
''' % (CLEAN, FAILED, NONE_RAN, CLEAN, LOADER)

# name, plan (one entry per start), expected exit status of wine-run.sh (0 or not), expected starts
CASES = [
    ("passed",                                ["0|no|clean"],                    True, 1),
    ("exit 0 without a report",               ["0|no|missing"],                  False, 1),
    ("exit 0 with a torn report",             ["0|no|torn"],                     False, 1),
    ("exit 0, the report shows a failure",    ["0|no|failed"],                   False, 1),
    ("exit 0, no test ran",                   ["0|no|none_ran"],                 False, 1),
    ("failed test",                           ["1|no|failed"],                   False, 1),
    ("loader death after a clean report",     ["134|yes|clean", "0|no|clean"],   True, 2),
    ("loader death, then a real failure",     ["134|yes|clean", "1|no|failed"],  False, 2),
    ("loader death twice",                    ["134|yes|clean", "134|yes|clean"], False, 2),
    ("loader death after a failed test",      ["134|yes|failed"],                False, 1),
    ("loader death without a report",         ["134|yes|missing"],               False, 1),
    ("other death after a clean report",      ["134|no|clean"],                  False, 1),
    ("never started, then passed",            ["1|no|missing|unstarted", "0|no|clean"], True, 2),
    ("never started, then a real failure",    ["1|no|missing|unstarted", "1|no|failed"], False, 2),
    ("never started twice",                   ["1|no|missing|unstarted", "1|no|missing|unstarted"], False, 2),
    ("started, failed before its report",     ["3|no|missing"],                  False, 1),
    ("exit 0 though never started",           ["0|no|missing|unstarted"],        False, 1),
]


def main():
    wine_run = pathlib.Path(sys.argv[1]) / "wine-run.sh"
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        bin_dir = pathlib.Path(tmp, "bin")
        bin_dir.mkdir()
        wine = bin_dir / "wine"
        wine.write_text(STAND_IN)
        wine.chmod(wine.stat().st_mode | stat.S_IXUSR)
        for name, plan, passes, starts in CASES:
            starts_file = pathlib.Path(tmp, "starts")
            starts_file.write_text("")
            report = pathlib.Path(tmp, "report.xml")
            env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", PLAN=";".join(plan),
                       STARTS=str(starts_file))
            run = subprocess.run(["bash", str(wine_run), "prog.exe", f"--gtest_output=xml:Z:{report}"],
                                 env=env, capture_output=True, text=True, timeout=60)
            started = len(starts_file.read_text().splitlines())
            if (run.returncode == 0) != passes or started != starts:
                failures += 1
                print(f"FAIL {name}: exit {run.returncode} (want {'0' if passes else 'non-zero'}), "
                      f"{started} starts (want {starts})\n    " + run.stderr.replace("\n", "\n    "))
            else:
                print(f"ok   {name}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs a test program the way a developer runs one, without the test servers.

    standalone_check.py PROGRAM GTEST_FILTER

The filter names cases that need the MariaDB or INN test server. Run alone
(no CVP_TEST_MYSQL_*, CVP_TEST_INN_* or CVP_TEST_SERVICES_REQUIRED in the
environment), the program must end normally with every such case skipped and
a message that says how to run them. With CVP_TEST_SERVICES_REQUIRED=1, as
scripts/test.sh sets it, the same cases must fail instead.
"""
import os
import re
import subprocess
import sys

TIMEOUT = 300


def run(program, gtest_filter, required):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("CVP_TEST_MYSQL_", "CVP_TEST_INN_")) and k != "CVP_TEST_SERVICES_REQUIRED"}
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    if required:
        env["CVP_TEST_SERVICES_REQUIRED"] = "1"
    p = subprocess.run([program, "--gtest_filter=" + gtest_filter], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=TIMEOUT, check=False)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def count(pattern, text):
    m = re.search(pattern, text)
    return int(m.group(1)) if m else 0


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, gtest_filter = sys.argv[1], sys.argv[2]
    problems = []

    rc, out = run(program, gtest_filter, required=False)
    ran = count(r"\[==========\] (\d+) tests? from \d+ test suites? ran", out)
    skipped = count(r"\[  SKIPPED \] (\d+) tests?", out)
    if rc != 0:
        problems.append(f"alone: exit status {rc} (a negative status is a signal), expected 0")
    if ran == 0:
        problems.append("alone: the filter selected no test")
    if skipped != ran:
        problems.append(f"alone: {skipped} of {ran} tests skipped, expected all")
    if "is not running: skipped" not in out or "to run one test program's" not in out:
        problems.append("alone: no message saying how to run the skipped cases")

    rc_req, out_req = run(program, gtest_filter, required=True)
    failed = count(r"\[  FAILED  \] (\d+) tests?, listed below", out_req)
    if rc_req != 1:
        problems.append(f"required: exit status {rc_req}, expected 1 (failed tests)")
    if failed != ran:
        problems.append(f"required: {failed} of {ran} tests failed, expected all")
    if "so this is a failure" not in out_req:
        problems.append("required: no message naming the missing server")

    if problems:
        print("--- run alone:\n" + out[-6000:])
        print("--- run with CVP_TEST_SERVICES_REQUIRED=1:\n" + out_req[-6000:])
        for p in problems:
            print("FAIL: " + p)
        return 1
    print(f"{os.path.basename(program)} {gtest_filter}: {ran} tests skipped alone, failed when required")
    return 0


if __name__ == "__main__":
    sys.exit(main())

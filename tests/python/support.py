"""Helpers shared by the kirune_py suites."""

import os
import subprocess
import sys
import unittest


def run_python(test, code, timeout):
    """Runs `code` in a fresh interpreter (the one running the tests), checks
    that it exits cleanly, and returns the finished process."""
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout)
    test.assertEqual(proc.returncode, 0, proc.stderr)
    return proc


def peak_growth_kib(test, setup, warm, measured, timeout):
    """Peak resident memory growth (KiB) over `measured`, after `setup` and
    `warm` have run in a fresh interpreter."""
    code = ("import resource, kirune_py\n" + setup + warm +
            "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n" + measured +
            "print(before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n")
    before, after = map(int, run_python(test, code, timeout).stdout.split())
    return after - before


# Memory figures mean nothing under the address sanitizer, whose quarantine
# holds freed memory back.
skip_under_asan = unittest.skipIf("asan" in os.environ.get("LD_PRELOAD", ""),
                                  "the address sanitizer's quarantine holds freed memory back")

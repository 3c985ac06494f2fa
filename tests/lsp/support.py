"""What the language server's suites share: the command under test, the
build's gaiji option, and the skip under the address sanitizer."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))

from lsp_client import Client  # noqa: E402

KIRUNE = os.environ.get("KIRUNE_CLI", "kirune")
# Built without the composed description table, only the built-in rows are there.
HAS_DESCRIPTIONS = os.environ.get("KIRUNE_GAIJI_DESCRIPTIONS", "ON") == "ON"
UNDER_ASAN = os.environ.get("KIRUNE_SANITIZE", "OFF") == "ON"

skip_under_asan = unittest.skipIf(UNDER_ASAN, "the address sanitizer's quarantine holds freed memory back")


def start(encodings=None, initialize=True):
    return Client([KIRUNE, "lsp"], encodings, initialize)


def frames(data: bytes):
    """The bodies of a byte stream that must be frames and nothing else."""
    bodies = []
    while data:
        head, sep, rest = data.partition(b"\r\n\r\n")
        assert sep, "bytes that are not a frame: %r" % data[:80]
        fields = dict(line.split(b": ", 1) for line in head.split(b"\r\n"))
        length = int(fields[b"Content-Length"])
        assert len(rest) >= length, "a cut frame"
        bodies.append(rest[:length])
        data = rest[length:]
    return bodies

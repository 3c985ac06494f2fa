"""Resident memory of kirune lsp stays flat over 10,000 edits of a 300 KB
text: growth between the 1,000th and the 10,000th edit is at most a small
constant."""

import unittest

from lsp_client import edit
from support import skip_under_asan, start

URI = "file:///long.txt"


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


@skip_under_asan
class Memory(unittest.TestCase):
    def test_rss_is_flat_over_ten_thousand_edits(self):
        # 300 KB of lines with rubies, gaiji, annotations and a fault each.
        line = "｜吾輩《わがはい》は猫である※［＃「木＋怱」、第3水準1-85-87］［＃「猫」に傍点］「名前はまだ無い」［＃改頁］\n"
        text = line * (300 * 1024 // len(line.encode()))
        client = start()
        self.addCleanup(client.kill)
        client.open(URI, text)
        first = client.diagnostics(URI, 1)
        lines = text.count("\n")
        samples = {}
        for n in range(1, 10001):
            row = ((n + 1) // 2 * 7919) % lines
            # Insert a closer, then take it away: the text keeps its size.
            if n % 2:
                client.change(URI, n + 1, [edit((row, 3), (row, 3), "」")])
            else:
                client.change(URI, n + 1, [edit((row, 3), (row, 4), "")])
            if n % 100 == 0:
                # A parse of the text as it stands, and a round trip to keep pace.
                reply = client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
                self.assertNotIn("error", reply)
            if n in (1000, 10000):
                samples[n] = rss_kib(client.proc.pid)
        diagnostics = client.diagnostics(URI, 10001, timeout=30)
        self.assertEqual(diagnostics, first)  # every closer went again
        growth = samples[10000] - samples[1000]
        print("RSS after 1,000 edits %d KiB, after 10,000 %d KiB: growth %d KiB" % (samples[1000], samples[10000], growth))
        self.assertLess(growth, 2048)
        self.assertEqual(client.close(), 0)


if __name__ == "__main__":
    unittest.main()

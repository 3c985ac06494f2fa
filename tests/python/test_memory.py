"""Repeated parsing calls on one document keep memory flat, and a source
whose sanitized form is over the u32 cap is refused with ValueError."""

import os
import sys
import unittest

import kirune_py
from support import peak_growth_kib, run_python, skip_under_asan

TOO_LONG = "source exceeds 4 GiB (u32::MAX) span limit"


class Memory(unittest.TestCase):
    def test_sources_leave_no_utf8_copy_on_the_callers_str(self):
        # A str's size counts a cached UTF-8 form; taking the text must not
        # attach one (a second copy of the whole text for as long as the
        # caller keeps it). ASCII text is read in place.
        for text in ("漢字《かんじ》と「会話」\n" * 500, "plain ascii\n" * 500):
            size = sys.getsizeof(text)
            doc = kirune_py.Document(text)
            kirune_py.parse_to_html(text)
            kirune_py.parse_to_html(source=text)
            self.assertEqual(sys.getsizeof(text), size)
            self.assertEqual(doc.source, text)
            self.assertEqual(doc.to_html(), kirune_py.parse_to_html(text))

    @skip_under_asan
    def test_ten_thousand_calls_keep_peak_memory_flat(self):
        growth = peak_growth_kib(
            self,
            setup="d = kirune_py.Document('「会話《かいわ》」と［＃注記］\\n' * 200)\n",
            warm="for _ in range(200): d.to_html(); d.nodes()\n",
            measured="for _ in range(10000): d.to_html()\n",
            timeout=300)
        # ru_maxrss is in KiB; one parse of this document touches about 100 KiB,
        # so growth per call would show as tens of MiB over 10,000 calls.
        self.assertLess(growth, 1024)

    @skip_under_asan
    def test_every_method_100000_times_keeps_memory_flat(self):
        setup = (
            "src = '漢字《かんじ》［＃「漢字」に傍点］※［＃「丸1」、U+2460］「」」'\n"
            "d = kirune_py.Document(src)\n"
            "calls = [d.to_html, d.serialize, d.diagnostics, d.nodes, d.pairs, d.source_byte_len,\n"
            "         lambda: d.source, lambda: kirune_py.parse_to_html(src)]\n"
        )
        growth = peak_growth_kib(
            self, setup,
            warm="for f in calls:\n    for _ in range(1000): f()\n",
            measured="for f in calls:\n    for _ in range(100000): f()\n",
            timeout=600)
        self.assertLess(growth, 1024)

    @skip_under_asan
    @unittest.skipUnless(sys.platform.startswith("linux"), "reads /proc/self/statm")
    def test_a_call_hands_its_parse_memory_back(self):
        # A parse of this dense text touches about 9 bytes of arena per source
        # byte. After the call what stays is the output buffer (about 2 bytes
        # per source byte here) and the heap arrays kept for the next call.
        code = (
            "import os, kirune_py\n"
            "def resident():\n"
            "    with open('/proc/self/statm') as f:\n"
            "        return int(f.read().split()[1]) * os.sysconf('SC_PAGE_SIZE')\n"
            "text = '漢字《かんじ》と「会話」、［＃「漢字」に傍点］の文。\\n' * 80000\n"
            "d = kirune_py.Document(text)\n"
            "before = resident()\n"
            "d.to_html()\n"
            "print(len(text.encode()), resident() - before)\n")
        source, growth = map(int, run_python(self, code, timeout=120).stdout.split())
        self.assertGreater(source, 4 << 20)
        self.assertLess(growth, 5 * source)


@unittest.skipUnless(os.environ.get("KIRUNE_TEST_HUGE") == "1",
                     "needs about 17 GiB of memory and five minutes; set KIRUNE_TEST_HUGE=1")
class Cap(unittest.TestCase):
    def test_sanitized_text_over_the_cap_raises_value_error(self):
        # 4294967290 bytes whose ruler lines each gain an LF when sanitized.
        line = "x\n" + "-" * 10 + "\n"
        text = line * (4294967290 // len(line))
        text += "x" * (4294967290 - len(text))
        d = kirune_py.Document(text)
        with self.assertRaises(ValueError) as cm:
            d.nodes()
        self.assertEqual(str(cm.exception), TOO_LONG)
        del d
        with self.assertRaises(ValueError) as cm:
            kirune_py.parse_to_html(text)
        self.assertEqual(str(cm.exception), TOO_LONG)
        with self.assertRaises(ValueError) as cm:
            kirune_py.parse_to_html(text + "x" * 6)  # 4294967296 UTF-8 bytes
        self.assertEqual(str(cm.exception), TOO_LONG)


if __name__ == "__main__":
    unittest.main()

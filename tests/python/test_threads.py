"""A Document is bound to the thread that created it."""

import threading
import unittest

from kirune_py import Document
from support import run_python, skip_under_asan

SENT = "kirune_py::bindings::Document is unsendable, but sent to another thread"
DROPPED = "kirune_py::bindings::Document is unsendable, but is being dropped on another thread"


def run_in_thread(func):
    result = {}

    def target():
        try:
            result["value"] = func()
        except BaseException as e:  # noqa: BLE001 - handed back to the test
            result["error"] = e

    t = threading.Thread(target=target)
    t.start()
    t.join()
    return result


class Threads(unittest.TestCase):
    def test_foreign_thread_is_refused_and_owner_keeps_working(self):
        d = Document("漢字")
        calls = [d.to_html, d.serialize, d.diagnostics, d.nodes, d.pairs, d.source_byte_len,
                 lambda: d.source]
        for call in calls:
            result = run_in_thread(call)
            self.assertIsInstance(result.get("error"), RuntimeError)
            self.assertEqual(str(result["error"]), SENT)
        self.assertEqual(d.to_html(), "<p>漢字</p>\n")
        self.assertEqual(d.source, "漢字")

    def test_many_threads_at_once_are_all_refused(self):
        d = Document("「会話」" * 100)
        errors = []
        barrier = threading.Barrier(64)

        def misuse():
            barrier.wait()
            for call in (d.to_html, d.nodes, lambda: d.source):
                try:
                    call()
                except RuntimeError as e:
                    errors.append(str(e))

        threads = [threading.Thread(target=misuse) for _ in range(64)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [SENT] * (64 * 3))
        self.assertEqual(d.to_html(), "<p>" + "「会話」" * 100 + "</p>\n")

    def test_document_made_in_another_thread_belongs_to_it(self):
        made = run_in_thread(lambda: Document("a"))["value"]
        with self.assertRaises(RuntimeError):
            made.to_html()

    def test_drop_on_a_foreign_thread_reports_and_does_not_crash(self):
        code = (
            "import sys, threading, kirune_py\n"
            "seen = []\n"
            "sys.unraisablehook = lambda u: seen.append((type(u.exc_value).__name__, str(u.exc_value)))\n"
            "box = [kirune_py.Document('abc')]\n"
            "t = threading.Thread(target=box.clear)\n"
            "t.start(); t.join()\n"
            "print(seen)\n"
            "print(kirune_py.parse_to_html('ok'), end='')\n"
        )
        proc = run_python(self, code, timeout=60)
        self.assertEqual(proc.stdout, f"[('RuntimeError', '{DROPPED}')]\n<p>ok</p>\n")

    @skip_under_asan
    def test_documents_dropped_on_another_thread_give_their_memory_back(self):
        # Made on a worker thread, released on the main one: each is reported,
        # and its memory is released all the same.
        code = (
            "import resource, sys, kirune_py\n"
            "from concurrent.futures import ThreadPoolExecutor\n"
            "reports = []\n"
            "sys.unraisablehook = lambda u: reports.append(str(u.exc_value))\n"
            "text = '\uff5c\u543e\u8f29\u300a\u308f\u304c\u306f\u3044\u300b' * 2000\n"
            "with ThreadPoolExecutor(1) as pool:\n"
            "    for i in range(300):\n"
            "        pool.submit(lambda: kirune_py.Document(text).to_html()).result()\n"
            "    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
            "    for i in range(3000):\n"
            "        d = pool.submit(kirune_py.Document, text).result()\n"
            "        del d\n"
            "after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
            "print(len(reports), after - before)\n"
        )
        proc = run_python(self, code, timeout=120)
        reports, growth_kib = map(int, proc.stdout.split())
        self.assertEqual(reports, 3000)
        self.assertLess(growth_kib, 16 * 1024)  # unreleased, 3000 sources of 30 KB would be 90 MB

    def test_drop_on_a_foreign_thread_uses_the_default_hook(self):
        code = (
            "import threading, kirune_py\n"
            "box = [kirune_py.Document('abc')]\n"
            "t = threading.Thread(target=box.clear)\n"
            "t.start(); t.join()\n"
        )
        proc = run_python(self, code, timeout=60)
        self.assertIn(f"RuntimeError: {DROPPED}", proc.stderr)


if __name__ == "__main__":
    unittest.main()

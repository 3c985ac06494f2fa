"""The reading outputs from Python: Document.to_text and Document.to_epub,
their arguments and errors, and the same book as the command writes."""

import contextlib
import inspect
import io
import os
import pathlib
import subprocess
import tempfile
import threading
import unittest
import zipfile

from kirune_py import Document

BOOK = ("題名\n書き手\n\n"
        "一［＃「一」は中見出し］\n"
        "「本文《ほんぶん》」です。\n"
        "［＃挿絵（fig.png）入る］\n"
        "［＃挿絵（gone.png）入る］\n\n"
        "底本：見本\n")

# A whole 32×32 PNG.
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000020000000200802000000fc18eda30000002a49444154"
    "78da633861a34153c4306ac1a805a3168c5a306ac1a805a3168c5a306ac1a805a3160c150b0036a1b0"
    "3d723d14190000000049454e44ae426082")


class Text(unittest.TestCase):
    def test_signature(self):
        self.assertEqual(str(inspect.signature(Document.to_text)), "(self, /, *, ruby='base', body_only=False)")

    def test_outputs(self):
        d = Document(BOOK)
        self.assertEqual(d.to_text(), "題名\n書き手\n\n一\n「本文」です。\n\n\n\n底本：見本\n")
        self.assertEqual(d.to_text(ruby="paren", body_only=True), "一\n「本文（ほんぶん）」です。\n\n\n\n")
        self.assertEqual(Document("").to_text(), "")

    def test_lenient_unless_the_document_says_otherwise(self):
        text = "「本文《ほんぶん》」"
        self.assertEqual(Document(text).to_text(), "「本文」\n")
        self.assertEqual(Document(text, lenient=True).to_text(), "「本文」\n")
        self.assertEqual(Document(text, lenient=False).to_text(), "「本文《ほんぶん》」\n")
        # The fragment keeps its own default.
        self.assertEqual(Document(text).to_html(), "<p>「本文《ほんぶん》」</p>\n")

    def test_argument_errors(self):
        d = Document("a")
        cases = [
            (("base",), {}, TypeError, "Document.to_text() takes 0 positional arguments but 1 was given"),
            ((), {"rubi": "base"}, TypeError, "Document.to_text() got an unexpected keyword argument 'rubi'"),
            ((), {"ruby": 1}, TypeError, "Document.to_text() argument 'ruby' must be str, not int"),
            ((), {"ruby": None}, TypeError, "Document.to_text() argument 'ruby' must be str, not NoneType"),
            ((), {"ruby": "kana"}, ValueError, "Document.to_text() argument 'ruby' must be 'base' or 'paren', not 'kana'"),
            ((), {"body_only": 1}, TypeError, "Document.to_text() argument 'body_only' must be bool, not int"),
        ]
        for args, kwargs, error, message in cases:
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(error) as cm:
                    d.to_text(*args, **kwargs)
                self.assertEqual(str(cm.exception), message)


class Epub(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = pathlib.Path(self.dir.name)
        (self.folder / "fig.png").write_bytes(PNG)
        self.saved = os.environ.pop("SOURCE_DATE_EPOCH", None)

    def tearDown(self):
        os.environ.pop("SOURCE_DATE_EPOCH", None)
        if self.saved is not None:
            os.environ["SOURCE_DATE_EPOCH"] = self.saved
        self.dir.cleanup()

    def test_signature(self):
        self.assertEqual(str(inspect.signature(Document.to_epub)),
                         "(self, /, *, title=None, author=None, vertical=True, images_dir=None)")

    def test_book(self):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            book = Document(BOOK).to_epub(images_dir=self.folder)
        self.assertEqual(err.getvalue(), "kirune_py: warning: illustration gone.png not found\n")
        self.assertIsInstance(book, bytes)
        self.assertEqual(book[30:58], b"mimetypeapplication/epub+zip")
        with zipfile.ZipFile(io.BytesIO(book)) as z:
            self.assertEqual(z.read("OEBPS/images/image001.png"), PNG)
            opf = z.read("OEBPS/content.opf").decode()
            self.assertIn("<dc:title>題名</dc:title>\n<dc:creator>書き手</dc:creator>", opf)
            self.assertIn('<meta property="dcterms:modified">1970-01-01T00:00:00Z</meta>', opf)
            self.assertIn('<spine page-progression-direction="rtl">', opf)
        with contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(book, Document(BOOK).to_epub(images_dir=str(self.folder)))
            os.environ["SOURCE_DATE_EPOCH"] = "1700000000"
            other = Document(BOOK).to_epub(title="別題", author="別人", vertical=False)
        with zipfile.ZipFile(io.BytesIO(other)) as z:
            opf = z.read("OEBPS/content.opf").decode()
            self.assertIn("<dc:title>別題</dc:title>\n<dc:creator>別人</dc:creator>", opf)
            self.assertIn('<meta property="dcterms:modified">2023-11-14T22:13:20Z</meta>', opf)
            self.assertIn("<spine>\n", opf)
            self.assertNotIn("OEBPS/images/image001.png", z.namelist())  # no images_dir

    def test_same_book_as_the_command(self):
        cli = os.environ.get("KIRUNE_CLI")
        if not cli:
            self.skipTest("KIRUNE_CLI is not set")
        (self.folder / "book.txt").write_text(BOOK, encoding="utf-8")
        env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
        env.pop("LD_PRELOAD", None)  # a sanitizer build's command carries its own runtime
        subprocess.run([cli, "epub", "-o", str(self.folder / "book.epub"), str(self.folder / "book.txt")],
                       check=True, env=env, capture_output=True)
        os.environ["SOURCE_DATE_EPOCH"] = "1700000000"
        with contextlib.redirect_stderr(io.StringIO()):
            book = Document(BOOK).to_epub(images_dir=self.folder)
        self.assertEqual(book, (self.folder / "book.epub").read_bytes())

    def test_argument_errors(self):
        d = Document("a")
        cases = [
            (("t",), {}, "Document.to_epub() takes 0 positional arguments but 1 was given"),
            ((), {"lang": "ja"}, "Document.to_epub() got an unexpected keyword argument 'lang'"),
            ((), {"title": 1}, "Document.to_epub() argument 'title' must be str or None, not int"),
            ((), {"author": b"x"}, "Document.to_epub() argument 'author' must be str or None, not bytes"),
            ((), {"vertical": 0}, "Document.to_epub() argument 'vertical' must be bool, not int"),
            ((), {"images_dir": 3}, "Document.to_epub() argument 'images_dir' must be str, os.PathLike or None, not int"),
            ((), {"images_dir": b"/tmp"},
             "Document.to_epub() argument 'images_dir' must be str, os.PathLike or None, not bytes"),
        ]
        for args, kwargs, message in cases:
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    d.to_epub(*args, **kwargs)
                self.assertEqual(str(cm.exception), message)

    def test_owner_thread_only(self):
        d = Document("a")
        errors = []

        def other():
            for call in (d.to_text, d.to_epub):
                try:
                    call()
                except RuntimeError as e:
                    errors.append(str(e))

        t = threading.Thread(target=other)
        t.start()
        t.join()
        self.assertEqual(errors, ["kirune_py::bindings::Document is unsendable, but sent to another thread"] * 2)


if __name__ == "__main__":
    unittest.main()

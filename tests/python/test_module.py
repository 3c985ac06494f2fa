"""The kirune_py module surface: names, docstrings, signatures, errors and
each method on small exact cases."""

import inspect
import json
import unittest

import kirune_py
from kirune_py import Document, parse_to_html

EMPTY = '{"schema_version":1,"data":[]}'


class Surface(unittest.TestCase):
    def test_names(self):
        self.assertEqual(kirune_py.__all__, ["Document", "parse_to_html"])
        self.assertEqual(Document.__module__, "builtins")
        self.assertEqual(Document.__name__, "Document")
        self.assertEqual(parse_to_html.__module__, "kirune_py")
        self.assertEqual(parse_to_html.__name__, "parse_to_html")
        self.assertTrue(kirune_py.__doc__.startswith(
            "Module entry point \u2014 registered as `kirune_py` in Python."))

    def test_docstrings_and_signatures(self):
        docs = {
            Document.to_html: "Render the document to HTML and return as a Python `str`.",
            Document.serialize: "Re-emit Kirune source text.",
            Document.nodes: "Source-keyed Kirune-node spans as JSON. See\n"
                            "[`kirune::wire::serialize_nodes`] for the schema.",
            Document.pairs: "Matched open/close pair links as JSON. See\n"
                            "[`kirune::wire::serialize_pairs`] for the schema.",
            Document.source_byte_len: "Source byte length.",
        }
        for method, doc in docs.items():
            self.assertEqual(method.__doc__, doc)
            self.assertEqual(method.__text_signature__, "($self)")
        self.assertTrue(Document.diagnostics.__doc__.startswith(
            "Diagnostics as JSON. Empty parse \u2192\n`{\"schema_version\":1,\"data\":[]}`. "
            "Wire format defined in\n[`kirune::wire`].\n\n"))
        self.assertEqual(Document.source.__doc__, "The source text the document was parsed from.")
        self.assertEqual(parse_to_html.__doc__, "Convenience: parse + render in one call.")
        self.assertEqual(str(inspect.signature(parse_to_html)), "(source, *, lenient=None)")
        self.assertEqual(str(inspect.signature(Document)), "(source, *, lenient=None)")
        self.assertEqual(kirune_py.__version__.count("."), 2)
        self.assertNotIn("__version__", kirune_py.__all__)
        self.assertIn("RuntimeError", Document.__doc__)


class Arguments(unittest.TestCase):
    CASES = [
        ((), {}, "{f} missing 1 required positional argument: 'source'"),
        (("a", "b"), {}, "{f} takes 1 positional arguments but 2 were given"),
        (("a", "b", "c"), {}, "{f} takes 1 positional arguments but 3 were given"),
        ((), {"x": "a"}, "{f} got an unexpected keyword argument 'x'"),
        (("a",), {"source": "b"}, "{f} got multiple values for argument 'source'"),
    ]

    def test_matching_errors(self):
        for func, name in ((Document, "Document.__new__()"), (parse_to_html, "parse_to_html()")):
            for args, kwargs, message in self.CASES:
                with self.subTest(func=name, args=args, kwargs=kwargs):
                    with self.assertRaises(TypeError) as cm:
                        func(*args, **kwargs)
                    self.assertEqual(str(cm.exception), message.format(f=name))
                    self.assertFalse(hasattr(cm.exception, "__notes__"))

    def test_source_type_errors_carry_the_note(self):
        cases = [(1, "'int' object is not an instance of 'str'"),
                 (None, "'None' is not an instance of 'str'"),
                 (b"x", "'bytes' object is not an instance of 'str'")]
        for func in (Document, parse_to_html):
            for value, message in cases:
                with self.subTest(func=func, value=value):
                    with self.assertRaises(TypeError) as cm:
                        func(value)
                    self.assertEqual(str(cm.exception), message)
                    self.assertEqual(cm.exception.__notes__, ["while processing 'source'"])

    def test_lone_surrogate_raises_unicode_encode_error_with_the_note(self):
        for func in (Document, parse_to_html):
            with self.assertRaises(UnicodeEncodeError) as cm:
                func("a\ud800b")
            self.assertEqual(cm.exception.__notes__, ["while processing 'source'"])

    def test_lenient_must_be_a_bool_or_none_and_keyword_only(self):
        for func, name in ((Document, "Document.__new__()"), (parse_to_html, "parse_to_html()")):
            for value, type_name in ((1, "int"), ("yes", "str")):
                with self.subTest(func=name, value=value):
                    with self.assertRaises(TypeError) as cm:
                        func("a", lenient=value)
                    self.assertEqual(str(cm.exception),
                                     f"{name} argument 'lenient' must be bool or None, not {type_name}")
            with self.assertRaises(TypeError) as cm:
                func("a", True)
            self.assertEqual(str(cm.exception), f"{name} takes 1 positional arguments but 2 were given")

    def test_keyword_and_subclass_are_accepted(self):
        class Text(str):
            pass
        self.assertEqual(Document(source="a").to_html(), "<p>a</p>\n")
        self.assertEqual(Document(Text("b")).source, "b")
        self.assertEqual(parse_to_html(source=Text("c")), "<p>c</p>\n")


class Methods(unittest.TestCase):
    def test_empty_document(self):
        d = Document("")
        self.assertEqual(d.to_html(), "")
        self.assertEqual(d.serialize(), "")
        self.assertEqual(d.diagnostics(), EMPTY)
        self.assertEqual(d.nodes(), EMPTY)
        self.assertEqual(d.pairs(), EMPTY)
        self.assertEqual(d.source_byte_len(), 0)
        self.assertEqual(d.source, "")
        self.assertEqual(parse_to_html(""), "")

    def test_source_is_the_callers_text(self):
        text = "\ufeffa\r\n"
        d = Document(text)
        self.assertEqual(d.source_byte_len(), 6)
        self.assertEqual(d.source, text)
        self.assertEqual(d.to_html(), "<p>a</p>\n")
        self.assertEqual(d.serialize(), "a\n")

    def test_views(self):
        d = Document("［＃改ページ］」")
        self.assertEqual(d.diagnostics(), '{"schema_version":1,"data":[{"kind":"unmatched_close",'
                         '"severity":"error","source":"source","span":{"start":21,"end":24}}]}')
        self.assertEqual(d.pairs(), '{"schema_version":1,"data":[{"kind":"bracket",'
                         '"open":{"start":0,"end":3},"close":{"start":18,"end":21}}]}')
        pua = Document("a\ue001")
        self.assertEqual(json.loads(pua.diagnostics())["data"],
                         [{"kind": "source_contains_pua", "severity": "warning", "source": "source",
                           "span": {"start": 1, "end": 4}, "codepoint": "\ue001"}])
        self.assertEqual(pua.to_html(), "<p>a\ufffd</p>\n")

    def test_html_and_notation(self):
        text = "一行目\n二行目\n\n\n\n「<&>」\n----------"
        d = Document(text)
        html = "<p>一行目<br />\n二行目</p>\n<p>「&lt;&amp;&gt;」</p>\n<p>----------</p>\n"
        self.assertEqual(d.to_html(), html)
        self.assertEqual(parse_to_html(text), html)
        self.assertEqual(d.serialize(), "一行目\n二行目\n\n「<&>」\n\n----------")

    def test_repeated_calls_are_equal(self):
        d = Document("「会話」と［＃注記］\n" * 50)
        first = [d.to_html(), d.serialize(), d.diagnostics(), d.nodes(), d.pairs()]
        for _ in range(3):
            self.assertEqual([d.to_html(), d.serialize(), d.diagnostics(), d.nodes(), d.pairs()], first)

    def test_lenient_reading(self):
        text = "「今日《こんにち》は」"
        strict = "<p>「今日《こんにち》は」</p>\n"
        lenient = "<p>「<ruby>今日<rp>(</rp><rt>こんにち</rt><rp>)</rp></ruby>は」</p>\n"
        self.assertEqual(parse_to_html(text), strict)
        self.assertEqual(parse_to_html(text, lenient=False), strict)
        self.assertEqual(parse_to_html(text, lenient=True), lenient)
        d = Document(source=text, lenient=True)
        self.assertEqual(d.to_html(), lenient)
        self.assertEqual(d.serialize(), "「｜今日《こんにち》は」")
        self.assertEqual(json.loads(d.nodes())["data"], [{"kind": "ruby", "span": {"start": 3, "end": 27}}])
        self.assertEqual(Document(text).to_html(), strict)

    def test_methods_take_no_arguments(self):
        d = Document("a")
        for name in ("to_html", "serialize", "diagnostics", "nodes", "pairs", "source_byte_len"):
            with self.assertRaises(TypeError):
                getattr(d, name)(1)


if __name__ == "__main__":
    unittest.main()


class Findings(unittest.TestCase):
    def test_positions_in_the_source_as_given(self):
        # BOM, CRLF and an astral character before the faults.
        doc = Document("\ufeff\U0002000b\u3042\r\n\U0002000b\u300d\r\n\u300c")
        self.assertEqual(doc.findings(), [
            {"line": 2, "column": 2, "end_line": 2, "end_column": 3, "severity": "error",
             "kind": "unmatched_close", "message": "unmatched \u300d"},
            {"line": 3, "column": 1, "end_line": 3, "end_column": 2, "severity": "error",
             "kind": "unclosed_bracket", "message": "unclosed \u300c"},
        ])
        self.assertEqual(Document("\u3042\uff3b\uff03\u306a\u3093\u3068\u304b\uff3d").findings(), [
            {"line": 1, "column": 2, "end_line": 1, "end_column": 9, "severity": "warning",
             "kind": "unrecognised_annotation",
             "message": "annotation not recognised: \uff3b\uff03\u306a\u3093\u3068\u304b\uff3d"},
        ])
        self.assertEqual(Document("clean").findings(), [])

    def test_lenient_documents_note_what_strict_reading_leaves_as_text(self):
        dialogue = "\u300c\u4eca\u65e5\u300a\u3053\u3093\u306b\u3061\u300b\u300d"  # a ruby in dialogue
        note = [
            {"line": 1, "column": 2, "end_line": 1, "end_column": 10, "severity": "note", "kind": "lenient_only",
             "message": "markup inside a quotation, read only in lenient mode: "
                        "\u4eca\u65e5\u300a\u3053\u3093\u306b\u3061\u300b"},
        ]
        # Findings read as `kirune check` reads: leniently unless told not to.
        self.assertEqual(Document(dialogue).findings(), note)
        self.assertEqual(Document(dialogue, lenient=None).findings(), note)
        self.assertEqual(Document(dialogue, lenient=True).findings(), note)
        self.assertEqual(Document(dialogue, lenient=False).findings(), [])

    def test_severity_filter_and_kept_notes(self):
        # An unmatched close (error), an unknown annotation (warning) and a
        # ruby in dialogue (a note, in lenient reading).
        doc = Document("\u300d\uff3b\uff03\u306a\u3093\u3068\u304b\uff3d"
                       "\u300c\u4eca\u65e5\u300a\u3053\u3093\u306b\u3061\u300b\u300d")
        severities = lambda found: [f["severity"] for f in found]
        self.assertEqual(severities(doc.findings()), ["error", "warning", "note"])
        self.assertEqual(severities(doc.findings(min_severity="note")), ["error", "warning", "note"])
        self.assertEqual(severities(doc.findings(min_severity="warning")), ["error", "warning"])
        self.assertEqual(severities(doc.findings(min_severity="error")), ["error"])
        with self.assertRaisesRegex(ValueError, "'min_severity' must be 'error', 'warning' or 'note'"):
            doc.findings(min_severity="fatal")
        with self.assertRaisesRegex(TypeError, "'min_severity' must be str"):
            doc.findings(min_severity=1)
        with self.assertRaises(TypeError):
            doc.findings("warning")  # keyword only
        # An unknown annotation inside the symbol explanation counts only
        # when the explanation is kept.
        ruler = "-" * 20
        explained = "\u984c\n" + ruler + "\n\uff3b\uff03\u306a\u3093\u3068\u304b\uff3d\n" + ruler + "\n\u672c\u6587\n"
        self.assertEqual(Document(explained).findings(), [])
        self.assertEqual([f["kind"] for f in Document(explained).findings(keep_notes=True)],
                         ["unrecognised_annotation"])

    def test_each_output_reads_in_its_own_mode_unless_told(self):
        dialogue = "\u300c\u4eca\u65e5\u300a\u3053\u3093\u306b\u3061\u300b\u300d"
        strict_html = "<p>" + dialogue + "</p>\n"
        for lenient in (None, False):
            self.assertEqual(Document(dialogue, lenient=lenient).to_html(), strict_html)
            self.assertEqual(parse_to_html(dialogue, lenient=lenient), strict_html)
        self.assertNotEqual(Document(dialogue, lenient=True).to_html(), strict_html)
        self.assertEqual(Document(dialogue).to_text(), "\u300c\u4eca\u65e5\u300d\n")
        self.assertEqual(Document(dialogue, lenient=False).to_text(), dialogue + "\n")

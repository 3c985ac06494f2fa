"""kirune lsp driven over pipes by a small client: initialization and
position encodings, incremental changes and their diagnostics, hover,
completion, the outline, folds, quick fixes applied, the rendered page, and
the end of a session."""

import json
import unittest

from lsp_client import edit
from support import HAS_DESCRIPTIONS, frames, start

URI = "file:///work/text.txt"


def doc(uri=URI):
    return {"textDocument": {"uri": uri}}


def at(line, character, uri=URI):
    return {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}


def rng(l0, c0, l1, c1):
    return {"start": {"line": l0, "character": c0}, "end": {"line": l1, "character": c1}}


def brief(diagnostics):
    """(range as l0:c0-l1:c1, severity, code, message) of each diagnostic."""
    out = []
    for d in diagnostics:
        r = d["range"]
        out.append(("%d:%d-%d:%d" % (r["start"]["line"], r["start"]["character"], r["end"]["line"],
                                     r["end"]["character"]), d["severity"], d["code"], d["message"]))
    return out


def apply_edits(text, edits):
    """`text` with LSP text edits applied (UTF-16 positions), last first."""
    lines = text.split("\n")

    def offset(p):
        before = "\n".join(lines[:p["line"]]) + ("\n" if p["line"] else "")
        line = lines[p["line"]].encode("utf-16-le")[:2 * p["character"]].decode("utf-16-le")
        return len(before) + len(line)
    for e in sorted(edits, key=lambda e: (e["range"]["start"]["line"], e["range"]["start"]["character"]), reverse=True):
        a, b = offset(e["range"]["start"]), offset(e["range"]["end"])
        text = text[:a] + e["newText"] + text[b:]
    return text


class Session(unittest.TestCase):
    encodings = None

    def setUp(self):
        self.client = start(self.encodings)
        self.addCleanup(self.client.kill)

    def request(self, method, params):
        reply = self.client.request(method, params)
        self.assertNotIn("error", reply, reply)
        return reply["result"]


class Initialize(unittest.TestCase):
    def test_position_encoding_is_utf8_only_when_offered(self):
        cases = [(None, "utf-16"), (["utf-16"], "utf-16"), (["utf-8", "utf-16"], "utf-8"), (["utf-16", "utf-8"], "utf-8"),
                 (["utf-32"], "utf-16")]
        for offered, chosen in cases:
            with self.subTest(offered=offered):
                client = start(offered)
                try:
                    caps = client.capabilities
                    self.assertEqual(caps["positionEncoding"], chosen)
                    self.assertEqual(caps["textDocumentSync"], {"openClose": True, "change": 2})
                    for provider in ("hoverProvider", "completionProvider", "documentSymbolProvider",
                                     "foldingRangeProvider", "codeActionProvider"):
                        self.assertIn(provider, caps)
                    self.assertEqual(caps["executeCommandProvider"], {"commands": ["kirune.render"]})
                    self.assertEqual(client.close(), 0)
                finally:
                    client.kill()


class Positions(unittest.TestCase):
    # Plane-2 kanji are two UTF-16 units and four UTF-8 bytes; CRLF is one line end.
    TEXT = "𠀋𠀋」\r\n𠮟る※［＃「木＋木＋木＋木」、第9水準1-1-1］\r\n𠀋※［＃「木＋怱」、第4水準2-15-35］"

    def test_diagnostics_and_hover_in_both_encodings(self):
        cases = {
            "utf-16": {"diagnostics": [("0:4-0:5", 1, "unmatched_close", "unmatched 」"),
                                       ("1:3-1:26", 2, "unresolved_gaiji", "gaiji not resolved: 木＋木＋木＋木")],
                       "hover_at": (2, 2), "hover_range": rng(2, 2, 2, 23)},
            "utf-8": {"diagnostics": [("0:8-0:11", 1, "unmatched_close", "unmatched 」"),
                                      ("1:7-1:64", 2, "unresolved_gaiji", "gaiji not resolved: 木＋木＋木＋木")],
                      "hover_at": (2, 4), "hover_range": rng(2, 4, 2, 51)},
        }
        for encoding, expected in cases.items():
            with self.subTest(encoding=encoding):
                client = start([encoding])
                try:
                    client.open(URI, self.TEXT)
                    self.assertEqual(brief(client.diagnostics(URI, 1)), expected["diagnostics"])
                    hover = client.request("textDocument/hover", at(*expected["hover_at"]))["result"]
                    self.assertEqual(hover["range"], expected["hover_range"])
                    self.assertEqual(hover["contents"]["value"], "gaiji **𣘺** U+2363A\n\n木＋怱、第4水準2-15-35\n\nresolved by 第4水準2-15-35")
                    # A position inside a surrogate pair or a UTF-8 sequence is
                    # the character's start: deleting "half" of 𠀋 leaves the text whole.
                    half = 1 if encoding == "utf-16" else 2
                    client.change(URI, 2, [edit((0, half), (0, half + 1), "")])
                    self.assertEqual(len(client.diagnostics(URI, 2)), 2)
                    self.assertEqual(client.close(), 0)
                finally:
                    client.kill()


class Changes(Session):
    TEXT = "｜猫《ねこ》は［＃「猫」に傍点］\n二行目"

    def test_incremental_edits_add_and_remove_brackets(self):
        c = self.client
        c.open(URI, self.TEXT)
        self.assertEqual(c.diagnostics(URI, 1), [])
        steps = [
            # (version, changes, diagnostics)
            (2, [edit((0, 5), (0, 6), "")],  # 》 removed
             [("0:2-0:3", 1, "unclosed_bracket", "unclosed 《"),
              ("0:6-0:15", 3, "lenient_only", "after the unclosed 《, read only in lenient mode: ［＃「猫」に傍点］")]),
            (3, [edit((0, 5), (0, 5), "》")], []),
            (4, [edit((1, 0), (1, 0), "」")],
             [("1:0-1:1", 1, "unmatched_close", "unmatched 」")]),
            # Two changes in one notification apply in order: the second
            # position counts the first's insertion.
            (5, [edit((1, 0), (1, 1), ""), edit((1, 3), (1, 3), "［＃改頁する］")],
             [("1:3-1:10", 2, "unrecognised_annotation", "annotation not recognised: ［＃改頁する］ (did you mean ［＃改ページ］?)")]),
            (6, [edit((0, 0), (1, 0), "")],  # a line end removed
             [("0:3-0:10", 2, "unrecognised_annotation", "annotation not recognised: ［＃改頁する］ (did you mean ［＃改ページ］?)")]),
            (7, [{"text": "全文を［＃置き換え"}],  # the whole text
             [("0:3-0:4", 1, "unclosed_bracket", "unclosed ［")]),
        ]
        for version, changes, expected in steps:
            c.change(URI, version, changes)
            self.assertEqual(brief(c.diagnostics(URI, version)), expected, version)

    def test_a_burst_of_changes_is_reported_once_for_its_last_version(self):
        c = self.client
        c.open(URI, "a")
        self.assertEqual(c.diagnostics(URI, 1), [])
        for version in range(2, 22):
            c.change(URI, version, [edit((0, 0), (0, 0), "」")])
        published = c.wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics")["params"]
        # The stale runs never started: the first publication is the last version's.
        self.assertEqual(published["version"], 21)
        self.assertEqual(len(published["diagnostics"]), 20)

    def test_closing_clears_the_diagnostics(self):
        c = self.client
        c.open(URI, "」")
        self.assertEqual(len(c.diagnostics(URI, 1)), 1)
        c.notify("textDocument/didClose", doc())
        self.assertEqual(c.diagnostics(URI), [])


class Hover(Session):
    TEXT = ("｜吾輩《わがはい》は猫［＃「猫」に傍点］※［＃「木＋怱」、第3水準1-85-87］\n"
            "※［＃「木＋木＋木＋木」、第9水準1-1-1］［＃ここから２字下げ］\n普通の文")

    def test_what_each_construct_says(self):
        self.client.open(URI, self.TEXT)
        cases = [
            ((0, 2), "ruby: base 吾輩, reading わがはい", rng(0, 0, 0, 9)),
            ((0, 13), "bouten · 傍点 · target 「猫」", rng(0, 10, 0, 20)),  # the target is in the span
            ((0, 25), "gaiji **楤** U+6964\n\n木＋怱、第3水準1-85-87\n\nresolved by 第3水準1-85-87", rng(0, 20, 0, 41)),
            ((1, 25), "containerOpen · indent · amount 2", rng(1, 23, 1, 34)),
        ]
        for position, value, expected_range in cases:
            with self.subTest(position=position):
                result = self.request("textDocument/hover", at(*position))
                self.assertEqual(result["contents"], {"kind": "markdown", "value": value})
                self.assertEqual(result["range"], expected_range)
        self.assertIsNone(self.request("textDocument/hover", at(2, 1)))

    def test_an_unresolved_gaiji_lists_the_nearest_descriptions(self):
        self.client.open(URI, self.TEXT)
        value = self.request("textDocument/hover", at(1, 3))["contents"]["value"]
        self.assertTrue(value.startswith("gaiji **unresolved**: 木＋木＋木＋木、第9水準1-1-1"), value)
        if HAS_DESCRIPTIONS:
            lines = value.split("\n")
            self.assertEqual(lines[2], "nearest descriptions:")
            self.assertEqual(len(lines), 8)
            self.assertIn("- 木＋木 林 U+6797", lines)


class Completion(Session):
    def items(self, text, line, character):
        self.client.open(URI, text)
        return self.request("textDocument/completion", at(line, character))

    def test_gaiji_descriptions_by_what_was_typed(self):
        result = self.items("前の行\n本文※［＃「木＋", 1, 8)
        items = result["items"]
        # What was typed after the last separator is replaced, so a client
        # that replaces the word before the cursor writes the same.
        replace = rng(1, 8, 1, 8)
        if HAS_DESCRIPTIONS:
            self.assertTrue(result["isIncomplete"])  # 2459 start 木＋; the client asks again as more is typed
            self.assertEqual(len(items), 1000)
            self.assertTrue(all(i["label"].startswith("木＋") for i in items))
            item = next(i for i in items if i["label"] == "木＋怱 楤")
            self.assertEqual(item["detail"], "楤 U+6964 第3水準1-85-87")
            self.assertEqual(item["filterText"], "怱")
            self.assertEqual(item["textEdit"], {"range": replace, "newText": "怱」、第3水準1-85-87］"})
            # Each reference in the form its code point needs.
            # Each reference in the form its code point needs; a component
            # match replaces all that was typed.
            for typed, label, start, new_text in [
                    ("木＋おおざと", "木＋おおざと 䢶", 6, "おおざと」、U+48B6］"),
                    ("月＋桊", "月＋桊 榺", 6, "桊」、第4水準2-15-26］"),
                    ("月＋攵", "あなかんむり／（月＋攵） 𥦵", 4, "あなかんむり／（月＋攵）」、U+259B5］")]:
                line = "※［＃「" + typed
                self.client.change(URI, 2, [{"text": line}])
                got = self.request("textDocument/completion", at(0, len(line)))["items"]
                item = next(i for i in got if i["label"] == label)
                self.assertEqual(item["textEdit"], {"range": rng(0, start, 0, len(line)), "newText": new_text})
        else:
            self.assertEqual([i["textEdit"]["newText"] for i in items],
                             ["駟のつくり」、U+67F6］", "（言＋睹のつくり）」、第3水準1-86-25］"])

    def test_gaiji_by_component_and_before_a_written_closer(self):
        if not HAS_DESCRIPTIONS:
            self.skipTest("needs the composed description table")
        result = self.items("※［＃「怱］", 0, 5)
        texts = [i["textEdit"]["newText"] for i in result["items"]]
        self.assertIn("木＋怱」、第3水準1-85-87", texts)  # the ］ after the cursor is not written again

    def test_annotation_forms_as_snippets(self):
        result = self.items("猫［＃", 0, 3)
        self.assertFalse(result["isIncomplete"])
        by_label = {i["label"]: i for i in result["items"]}
        bouten = by_label["「〇〇」に傍点"]
        self.assertEqual(bouten["insertTextFormat"], 2)
        self.assertEqual(bouten["textEdit"], {"range": rng(0, 3, 0, 3), "newText": "「$1」に傍点］$0"})
        self.assertEqual(by_label["ここから２字下げ"]["textEdit"]["newText"], "ここから${1:２}字下げ］$0")
        self.assertEqual(by_label["「〇〇」は太字"]["detail"], "bold (lenient reading)")
        self.assertEqual(by_label["改ページ"]["detail"], "pageBreak")

    def test_nothing_outside_a_bracket(self):
        for text, line, character in [("普通の文", 0, 2), ("［＃改ページ］後", 0, 8), ("※［＃「木＋怱」、", 0, 9)]:
            with self.subTest(text=text):
                # After a gaiji's description its reference is typed: no list.
                self.assertEqual(self.items(text, line, character)["items"], [])


class Outline(Session):
    TEXT = ("題\n\n"
            "第一部［＃「第一部」は大見出し］\n"
            "［＃中見出し］一［＃中見出し終わり］\n"
            "［＃ここから小見出し］\n一の一\n［＃ここで小見出し終わり］\n"
            "［＃中見出し］二［＃中見出し終わり］\n"
            "第二部［＃「第二部」は大見出し］\n"
            "［＃ここから２字下げ］\n本文\n本文\n［＃ここで字下げ終わり］\n"
            "末尾")

    def test_headings_nest_by_level(self):
        self.client.open(URI, self.TEXT)
        symbols = self.request("textDocument/documentSymbol", doc())

        def tree(items):
            return [(s["name"], s["detail"], s["range"]["start"]["line"], s["range"]["end"]["line"], tree(s["children"]))
                    for s in items]
        self.assertEqual(tree(symbols), [
            ("第一部", "大見出し", 2, 8, [
                ("一", "中見出し", 3, 7, [("一の一", "小見出し", 4, 7, [])]),
                ("二", "中見出し", 7, 8, []),
            ]),
            ("第二部", "大見出し", 8, 13, []),
        ])
        self.assertEqual(symbols[0]["selectionRange"], rng(2, 0, 2, 16))

    def test_blocks_fold(self):
        self.client.open(URI, self.TEXT)
        self.assertEqual(self.request("textDocument/foldingRange", doc()),
                         [{"startLine": 4, "endLine": 6, "kind": "region"},
                          {"startLine": 9, "endLine": 12, "kind": "region"}])


class QuickFixes(Session):
    def fix(self, text, line, version=2):
        """Applies the first quick fix offered on `line`; the new text."""
        self.client.open(URI, text)
        diagnostics = self.client.diagnostics(URI, 1)
        actions = self.request("textDocument/codeAction", {
            "textDocument": {"uri": URI}, "range": rng(line, 0, line, 0),
            "context": {"diagnostics": diagnostics}})
        self.assertTrue(actions, "no action offered")
        action = actions[0]
        self.assertEqual(action["kind"], "quickfix")
        edits = action["edit"]["changes"][URI]
        fixed = apply_edits(text, edits)
        self.client.change(URI, version, [{"range": e["range"], "text": e["newText"]} for e in edits])
        return action, fixed, self.client.diagnostics(URI, version)

    def test_the_suggested_form_replaces_a_near_miss(self):
        action, fixed, after = self.fix("前\n本文［＃改頁する］続き", 1)
        self.assertEqual(action["title"], "Replace with ［＃改ページ］")
        self.assertEqual(action["diagnostics"][0]["code"], "unrecognised_annotation")
        self.assertEqual(fixed, "前\n本文［＃改ページ］続き")
        self.assertEqual(after, [])

    def test_an_unclosed_bracket_is_closed_at_the_end_of_its_line(self):
        cases = [("「𠀋話の途中\n次の行", "「𠀋話の途中」\n次の行", "」"),
                 ("｜漢字《かんじ\n", "｜漢字《かんじ》\n", "》")]
        for text, fixed_text, closer in cases:
            with self.subTest(text=text):
                action, fixed, after = self.fix(text, 0)
                self.assertIn(closer, action["title"])
                self.assertEqual(fixed, fixed_text)
                self.assertEqual(after, [])
                self.client.notify("textDocument/didClose", doc())


class RenderAndEnd(Session):
    def test_render_returns_the_page(self):
        self.client.open(URI, "｜吾輩《わがはい》は猫である。")
        page = self.request("workspace/executeCommand", {"command": "kirune.render", "arguments": [URI]})
        self.assertTrue(page.startswith("<!DOCTYPE html>"), page[:40])
        self.assertTrue("<p><ruby>吾輩<rp>(</rp><rt>わがはい</rt><rp>)</rp></ruby>は猫である。</p>" in page)
        self.assertTrue("<title>text.txt</title>" in page)
        reply = self.client.request("workspace/executeCommand", {"command": "kirune.render",
                                                                 "arguments": ["file:///not/open.txt"]})
        self.assertEqual(reply["error"]["code"], -32602)

    def test_shutdown_then_exit_ends_with_status_0_and_only_frames_were_written(self):
        self.client.open(URI, "」")
        self.client.diagnostics(URI, 1)
        self.assertEqual(self.client.close(), 0)
        bodies = frames(bytes(self.client.raw_stdout))
        self.assertEqual([json.loads(b).get("id") for b in bodies], [1, None, 2])

    def test_exit_without_shutdown_ends_with_status_1(self):
        self.client.notify("exit")
        self.assertEqual(self.client.proc.wait(10), 1)


if __name__ == "__main__":
    unittest.main()

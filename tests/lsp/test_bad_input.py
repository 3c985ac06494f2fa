"""Input the server must survive: each bad message gets the protocol's
error answer or is ignored, and the server answers the next good request."""

import subprocess
import unittest

from lsp_client import Client, edit, frame
from support import KIRUNE, frames, start

URI = "file:///bad.txt"


class BadInput(unittest.TestCase):
    def setUp(self):
        self.client = start()
        self.addCleanup(self.client.kill)

    def still_serving(self):
        """A good request right after is answered in order."""
        reply = self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
        self.assertEqual(reply.get("result"), [], reply)

    def error_for(self, raw):
        """Sends raw bytes; the next error response (or None), then checks the server still serves."""
        self.client.open(URI, "本文")
        self.client.diagnostics(URI, 1)
        self.client.send_bytes(raw)
        self.still_serving()
        errors = [m for m in self.client.pending if "error" in m]
        self.client.pending.clear()
        return errors[0]["error"]["code"] if errors else None

    def test_bad_frames_and_messages(self):
        cases = [
            ("malformed JSON", frame(b'{"jsonrpc": "2.0", "id": 7, "method": '), -32700),
            ("not an object", frame(b'[1, 2]'), -32600),
            ("no method", frame(b'{"jsonrpc": "2.0", "id": 8}'), -32600),
            ("an id that is an object", frame(b'{"jsonrpc": "2.0", "id": {}, "method": "shutdown"}'), -32600),
            ("unknown request", frame(b'{"jsonrpc": "2.0", "id": 9, "method": "kirune/nothing"}'), -32601),
            ("unknown notification", frame(b'{"jsonrpc": "2.0", "method": "kirune/nothing"}'), None),
            ("params of the wrong shape",
             frame(b'{"jsonrpc": "2.0", "id": 10, "method": "textDocument/hover", "params": {"textDocument": 3}}'),
             -32602),
            ("a request about a text not open",
             frame(b'{"jsonrpc": "2.0", "id": 11, "method": "textDocument/hover", "params": '
                   b'{"textDocument": {"uri": "file:///none"}, "position": {"line": 0, "character": 0}}}'), -32602),
            ("invalid UTF-8 in a string", frame(b'{"jsonrpc": "2.0", "id": 12, "method": "\xff\xfe"}'), -32700),
            ("a header without Content-Length", b"Content-Type: application/json\r\n\r\n" + b'{"id": 13}', None),
            ("a header line without a colon", b"nonsense\r\n\r\n", None),
            ("Content-Length that is no number", b"Content-Length: twelve\r\n\r\n", None),
            ("an oversized header", b"X-Padding: " + b"a" * 20000 + b"\r\n\r\n", None),
            ("a response to nothing we asked", frame(b'{"jsonrpc": "2.0", "id": 99, "result": null}'), None),
        ]
        for what, raw, code in cases:
            with self.subTest(what):
                self.assertEqual(self.error_for(raw), code)
                self.client.notify("textDocument/didClose", {"textDocument": {"uri": URI}})
                self.client.diagnostics(URI)

    def test_a_change_to_a_text_not_open_is_ignored(self):
        self.client.change("file:///never-opened.txt", 2, [edit((0, 0), (0, 0), "」")])
        self.client.open(URI, "」")
        # The only diagnostics published are the open text's.
        published = self.client.wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics")
        self.assertEqual(published["params"]["uri"], URI)
        self.still_serving_after_open()

    def still_serving_after_open(self):
        reply = self.client.request("textDocument/foldingRange", {"textDocument": {"uri": URI}})
        self.assertEqual(reply["result"], [])

    def test_edits_out_of_range_are_clamped(self):
        self.client.open(URI, "一行\n二行")
        self.client.diagnostics(URI, 1)
        self.client.change(URI, 2, [edit((9, 9), (99, 99), "」"), edit((1, 1), (0, 1), "")])  # past the end; reversed
        self.assertEqual([d["message"] for d in self.client.diagnostics(URI, 2)], ["unmatched 」"])

    def test_lifecycle_errors(self):
        client = start(initialize=False)
        try:
            reply = client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
            self.assertEqual(reply["error"]["code"], -32002)  # before initialize
            client.initialize()
            self.assertEqual(client.request("initialize", {"capabilities": {}})["error"]["code"], -32600)
            self.assertIsNone(client.request("shutdown")["result"])
            # After shutdown every request but exit is an invalid request.
            for method in ("shutdown", "textDocument/hover", "kirune/nothing"):
                self.assertEqual(client.request(method, {})["error"]["code"], -32600, method)
            client.notify("exit")
            self.assertEqual(client.proc.wait(10), 0)
            frames(bytes(client.raw_stdout))  # only frames were written
        finally:
            client.kill()

    def test_stdio_is_accepted_and_other_arguments_refused(self):
        client = Client([KIRUNE, "lsp", "--stdio"], None, True)
        try:
            self.assertEqual(client.close(), 0)
        finally:
            client.kill()
        refused = subprocess.run([KIRUNE, "lsp", "--tcp"], capture_output=True, text=True, timeout=10)
        self.assertEqual((refused.returncode, refused.stdout),
                         (2, ""))
        self.assertEqual(refused.stderr, "kirune: unknown option '--tcp'\nRun 'kirune lsp --help' for usage.\n")

    def test_end_of_input_ends_the_server(self):
        self.client.proc.stdin.close()
        self.assertEqual(self.client.proc.wait(10), 1)


if __name__ == "__main__":
    unittest.main()

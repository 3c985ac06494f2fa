"""Type stubs for the kirune_py extension module."""

from os import PathLike
from typing import Literal, final

__all__ = ["Document", "parse_to_html"]

__version__: str

@final
class Document:
    """Python-facing handle to a parsed Kirune document, bound to the thread that created it.

    lenient=True reads every output leniently, lenient=False strictly; None
    reads each in its own default mode, given beside each method below.
    """

    def __new__(cls, source: str, *, lenient: bool | None = None) -> Document: ...
    # Strict unless the document was made with lenient=True.
    def to_html(self) -> str: ...
    def serialize(self) -> str: ...
    def diagnostics(self) -> str: ...
    def nodes(self) -> str: ...
    def pairs(self) -> str: ...
    # Lenient unless the document was made with lenient=False.
    def to_text(self, *, ruby: Literal["base", "paren"] = "base", body_only: bool = False) -> str: ...
    def to_epub(
        self,
        *,
        title: str | None = None,
        author: str | None = None,
        vertical: bool = True,
        images_dir: str | PathLike[str] | None = None,
    ) -> bytes: ...
    # The findings in text order, as `kirune check` finds them: line, column,
    # end_line, end_column (from 1, columns in characters, in the source as
    # given; the end is exclusive), severity ("error", "warning" or "note"),
    # kind and message. Lenient unless the document was made with
    # lenient=False; then there is no "lenient_only" note, which marks each
    # construct only the lenient rules recognised. min_severity="warning"
    # leaves out the notes, "error" the warnings too; keep_notes=True also
    # checks the symbol-explanation block between the first two ruler lines.
    def findings(
        self, *, min_severity: Literal["error", "warning", "note"] = "note", keep_notes: bool = False
    ) -> list[dict[str, int | str]]: ...
    def source_byte_len(self) -> int: ...
    @property
    def source(self) -> str: ...

# Strict unless lenient=True.
def parse_to_html(source: str, *, lenient: bool | None = None) -> str: ...

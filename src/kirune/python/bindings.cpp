// The kirune_py extension module: Document and parse_to_html on the CPython
// C API, written out by hand so that every message comes out exactly.
//
// Ownership: a Document owns a UTF-8 copy of its source and an arena whose
// first chunk (4 bytes per source byte) it also owns. Each parsing call
// releases the arena when it is done with its parse, before it makes its
// result; a first chunk large enough to be mapped also hands its pages back
// then, so that a call's peak holds the parse or the result, not both, and
// memory does not grow with the number of calls. Views into the arena never
// outlive the call that made them.
//
// Threads: the interpreter lock is held throughout; a Document is bound to
// the thread that created it and refuses every other.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "kirune/input.h"
#include "kirune/kirune.h"

namespace {

constexpr const char* kTooLong = "source exceeds 4 GiB (u32::MAX) span limit";
constexpr const char* kSentToAnotherThread =
    "kirune_py::bindings::Document is unsendable, but sent to another thread";
constexpr const char* kDroppedOnAnotherThread =
    "kirune_py::bindings::Document is unsendable, but is being dropped on another thread";

// ---------------------------------------------------------------------------
// The parsed-document owner: the source and the parser that reads it.

kirune::ParseOptions parse_options(bool lenient) {
  return lenient ? kirune::ParseOptions::lenient() : kirune::ParseOptions::strict();
}

struct KiruneDoc {
  std::string source;  // parses read it in place: it lives as long as they do
  // Each call parses afresh and hands the parse's memory back before it
  // makes its result (see `done`).
  kirune::Parser parser;
  // The output of the last call, kept for its capacity.
  std::string output;
  kirune::ParseOptions options;
  // The outputs meant for reading (to_text, to_epub) are lenient unless
  // lenient=False was given.
  kirune::ParseOptions reading_options;

  KiruneDoc(std::string_view text, bool lenient, bool reading_lenient)
      : source(text), options(parse_options(lenient)), reading_options(parse_options(reading_lenient)) {}

  const kirune::Document& parse(const kirune::ParseOptions& with) { return parser.parse_in_place(source, with); }

  // Ends a call's use of its parse: its memory goes back to the system, so a
  // call's result str is not resident beside the parse, and a document kept
  // between calls holds only its source and its output buffer.
  void done() noexcept { parser.release_memory(); }
};

using kirune::Format;

// Parses afresh and renders one view into doc.output. Throws kirune::Error
// for a text over the cap and std::bad_alloc.
void render_view(KiruneDoc& doc, Format view) {
  if (view == Format::html) {
    // The fragment is written while the text is parsed, so the parse never
    // holds its intermediate text whole. The room is what the whole-parse
    // writer takes (twice the text), so the output rarely moves as it grows.
    doc.output.clear();
    doc.output.reserve(2 * doc.source.size());
    kirune::StringSink sink(doc.output);
    doc.parser.html(doc.source, doc.options, sink);
  } else {
    doc.parse(doc.options).render(view, doc.output);
  }
  doc.done();
}

// Runs `view` and returns a new str; a Python error and nullptr on failure.
PyObject* view_as_str(KiruneDoc& doc, Format view) {
  try {
    render_view(doc, view);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const kirune::Error&) {
    PyErr_SetString(PyExc_ValueError, kTooLong);
    return nullptr;
  }
  return PyUnicode_FromStringAndSize(doc.output.data(), static_cast<Py_ssize_t>(doc.output.size()));
}

// ---------------------------------------------------------------------------
// Argument helpers.

// Adds the note to the exception being raised, keeping its type.
void add_source_note() {
  PyObject* exc = PyErr_GetRaisedException();
  if (exc == nullptr) return;
  PyObject* note = PyUnicode_FromString("while processing 'source'");
  if (note != nullptr) {
    PyObject* args[] = {exc, note};
    PyObject* name = PyUnicode_FromString("add_note");
    if (name != nullptr) {
      PyObject* res = PyObject_VectorcallMethod(name, args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
      Py_XDECREF(res);
      Py_DECREF(name);
    }
    Py_DECREF(note);
    // A failure to add the note must not replace the original error.
    if (PyErr_Occurred()) PyErr_Clear();
  }
  PyErr_SetRaisedException(exc);  // steals exc
}

// The UTF-8 form of a `source` argument for the length of a call: an ASCII
// str's own bytes, else a temporary encoding. (The str's cached UTF-8 form is
// not used: it would stay attached to the caller's str, a second copy of the
// text for as long as the caller keeps it.)
class Utf8Source {
 public:
  Utf8Source() = default;
  Utf8Source(const Utf8Source&) = delete;
  Utf8Source& operator=(const Utf8Source&) = delete;
  ~Utf8Source() { Py_XDECREF(bytes_); }

  // False with the Python error set.
  bool assign(PyObject* str) {
    if (PyUnicode_IS_ASCII(str)) {
      view_ = std::string_view(static_cast<const char*>(PyUnicode_DATA(str)),
                               static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)));
      return true;
    }
    bytes_ = PyUnicode_AsUTF8String(str);
    if (bytes_ == nullptr) return false;
    view_ = std::string_view(PyBytes_AS_STRING(bytes_), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes_)));
    return true;
  }
  std::string_view view() const { return view_; }

 private:
  PyObject* bytes_ = nullptr;
  std::string_view view_;
};

// The UTF-8 form of a `source` argument into `out`, or false with the error
// set and noted.
bool source_utf8(PyObject* arg, Utf8Source& out) {
  if (!PyUnicode_Check(arg)) {
    if (arg == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'None' is not an instance of 'str'");
    } else {
      PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'str'", Py_TYPE(arg)->tp_name);
    }
    add_source_note();
    return false;
  }
  if (!out.assign(arg)) {
    add_source_note();
    return false;
  }
  return true;
}

bool is_keyword(PyObject* key, const char* name) {
  return PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, name) == 0;
}

// The arguments every entry point takes: `source`, positional or keyword,
// and the keyword-only `lenient` (None, or absent: each output's own
// default).
struct SourceArgs {
  PyObject* source = nullptr;
  bool lenient = false;
  bool lenient_given = false;
};

// Takes one keyword argument; false with the error set. `fname` is the
// function name used in messages.
bool keyword_argument(const char* fname, PyObject* key, PyObject* value, SourceArgs& out) {
  if (is_keyword(key, "source")) {
    if (out.source != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument 'source'", fname);
      return false;
    }
    out.source = value;
    return true;
  }
  if (is_keyword(key, "lenient")) {
    if (value == Py_None) {
      out.lenient = false;
      out.lenient_given = false;
      return true;
    }
    if (!PyBool_Check(value)) {
      PyErr_Format(PyExc_TypeError, "%s argument 'lenient' must be bool or None, not %s", fname,
                   Py_TYPE(value)->tp_name);
      return false;
    }
    out.lenient = value == Py_True;
    out.lenient_given = true;
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", fname, key);
  return false;
}

bool missing_source(const char* fname) {
  PyErr_Format(PyExc_TypeError, "%s missing 1 required positional argument: 'source'", fname);
  return false;
}

// Matches vectorcall arguments against (source, *, lenient=None).
bool match_source(const char* fname, Py_ssize_t npositional, PyObject* const* positional, Py_ssize_t nkw,
                  PyObject* kwnames, PyObject* const* kwvalues, SourceArgs& out) {
  if (npositional > 1) {
    PyErr_Format(PyExc_TypeError, "%s takes 1 positional arguments but %zd were given", fname, npositional);
    return false;
  }
  out.source = npositional == 1 ? positional[0] : nullptr;
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    if (!keyword_argument(fname, PyTuple_GET_ITEM(kwnames, i), kwvalues[i], out)) return false;
  }
  return out.source != nullptr || missing_source(fname);
}

// ---------------------------------------------------------------------------
// Document.

struct DocumentObject {
  PyObject_HEAD
  KiruneDoc* doc;
  unsigned long owner;
};

DocumentObject* as_document(PyObject* self) { return reinterpret_cast<DocumentObject*>(self); }

bool on_owner_thread(PyObject* self) {
  if (as_document(self)->owner == PyThread_get_thread_ident()) return true;
  PyErr_SetString(PyExc_RuntimeError, kSentToAnotherThread);
  return false;
}

PyObject* Document_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  constexpr const char* kName = "Document.__new__()";
  const Py_ssize_t npositional = PyTuple_GET_SIZE(args);
  if (npositional > 1) {
    PyErr_Format(PyExc_TypeError, "%s takes 1 positional arguments but %zd were given", kName, npositional);
    return nullptr;
  }
  SourceArgs matched;
  matched.source = npositional == 1 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!keyword_argument(kName, key, value, matched)) return nullptr;
    }
  }
  if (matched.source == nullptr && !missing_source(kName)) return nullptr;
  PyObject* source = matched.source;
  Utf8Source utf8;
  if (!source_utf8(source, utf8)) return nullptr;

  KiruneDoc* doc = nullptr;
  try {
    doc = new KiruneDoc(utf8.view(), matched.lenient, matched.lenient || !matched.lenient_given);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  PyObject* empty = PyTuple_New(0);
  if (empty == nullptr) {
    delete doc;
    return nullptr;
  }
  PyObject* self = PyBaseObject_Type.tp_new(type, empty, nullptr);
  Py_DECREF(empty);
  if (self == nullptr) {
    delete doc;
    return nullptr;
  }
  as_document(self)->doc = doc;
  as_document(self)->owner = PyThread_get_thread_ident();
  return self;
}

void Document_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  DocumentObject* d = as_document(self);
  if (d->owner != PyThread_get_thread_ident()) {
    // Dropped on another thread: reported as a misuse. The report names the
    // type, not the dying object: handing `self` to the hook would revive it
    // and re-enter this function when the hook lets it go.
    PyObject* saved = PyErr_GetRaisedException();
    PyErr_SetString(PyExc_RuntimeError, kDroppedOnAnotherThread);
    PyErr_WriteUnraisable(reinterpret_cast<PyObject*>(type));
    PyErr_SetRaisedException(saved);
  }
  // Its memory is released either way: with the count at zero nothing else
  // can reach it, and the interpreter lock is held.
  delete d->doc;
  d->doc = nullptr;
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* document_view(PyObject* self, Format view) {
  if (!on_owner_thread(self)) return nullptr;
  return view_as_str(*as_document(self)->doc, view);
}

PyObject* Document_to_html(PyObject* self, PyObject*) { return document_view(self, Format::html); }
PyObject* Document_serialize(PyObject* self, PyObject*) { return document_view(self, Format::notation); }
PyObject* Document_diagnostics(PyObject* self, PyObject*) { return document_view(self, Format::diagnostics_json); }
PyObject* Document_nodes(PyObject* self, PyObject*) { return document_view(self, Format::nodes_json); }
PyObject* Document_pairs(PyObject* self, PyObject*) { return document_view(self, Format::pairs_json); }

// ---------------------------------------------------------------------------
// The reading outputs: to_text and to_epub, keyword-only arguments.

// Matches keyword-only arguments by name into `values` (left as they are
// when absent); false with the error set.
bool match_keywords(const char* fname, Py_ssize_t nargsf, PyObject* kwnames, PyObject* const* args,
                    std::initializer_list<const char*> names, PyObject** values) {
  const Py_ssize_t npositional = PyVectorcall_NARGS(nargsf);
  if (npositional > 0) {
    PyErr_Format(PyExc_TypeError, "%s takes 0 positional arguments but %zd %s given", fname, npositional,
                 npositional == 1 ? "was" : "were");
    return false;
  }
  const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, i);
    std::size_t k = 0;
    for (const char* name : names) {
      if (is_keyword(key, name)) break;
      ++k;
    }
    if (k == names.size()) {
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", fname, key);
      return false;
    }
    values[k] = args[npositional + i];
  }
  return true;
}

// The UTF-8 text of a str argument (None or absent: `out` unchanged);
// false with a TypeError naming the argument.
bool optional_str(const char* fname, const char* arg, PyObject* value, std::string& out) {
  if (value == nullptr || value == Py_None) return true;
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s argument '%s' must be str or None, not %s", fname, arg, Py_TYPE(value)->tp_name);
    return false;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
  if (utf8 == nullptr) return false;
  out.assign(utf8, static_cast<std::size_t>(size));
  return true;
}

bool bool_argument(const char* fname, const char* arg, PyObject* value, bool& out) {
  if (value == nullptr) return true;
  if (!PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s argument '%s' must be bool, not %s", fname, arg, Py_TYPE(value)->tp_name);
    return false;
  }
  out = value == Py_True;
  return true;
}

PyObject* Document_to_text(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  constexpr const char* kName = "Document.to_text()";
  PyObject* values[2] = {nullptr, nullptr};
  if (!match_keywords(kName, nargsf, kwnames, args, {"ruby", "body_only"}, values)) return nullptr;
  kirune::TextOptions options;
  if (values[0] != nullptr) {
    if (!PyUnicode_Check(values[0])) {
      PyErr_Format(PyExc_TypeError, "%s argument 'ruby' must be str, not %s", kName, Py_TYPE(values[0])->tp_name);
      return nullptr;
    }
    if (PyUnicode_CompareWithASCIIString(values[0], "paren") == 0) {
      options.ruby = kirune::RubyText::paren;
    } else if (PyUnicode_CompareWithASCIIString(values[0], "base") != 0) {
      PyErr_Format(PyExc_ValueError, "%s argument 'ruby' must be 'base' or 'paren', not %R", kName, values[0]);
      return nullptr;
    }
  }
  if (!bool_argument(kName, "body_only", values[1], options.body_only)) return nullptr;
  if (!on_owner_thread(self)) return nullptr;
  KiruneDoc& doc = *as_document(self)->doc;
  try {
    doc.output.clear();
    kirune::StringSink sink(doc.output);
    doc.parse(doc.reading_options).render(options, sink);
    doc.done();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const kirune::Error&) {
    PyErr_SetString(PyExc_ValueError, kTooLong);
    return nullptr;
  }
  return PyUnicode_FromStringAndSize(doc.output.data(), static_cast<Py_ssize_t>(doc.output.size()));
}

PyObject* Document_to_epub(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  constexpr const char* kName = "Document.to_epub()";
  PyObject* values[4] = {nullptr, nullptr, nullptr, nullptr};
  if (!match_keywords(kName, nargsf, kwnames, args, {"title", "author", "vertical", "images_dir"}, values)) {
    return nullptr;
  }
  kirune::EpubOptions book;
  if (!optional_str(kName, "title", values[0], book.title) || !optional_str(kName, "author", values[1], book.author) ||
      !bool_argument(kName, "vertical", values[2], book.vertical)) {
    return nullptr;
  }
  std::optional<kirune::DirectoryImages> images;
  if (values[3] != nullptr && values[3] != Py_None) {
    // A str or an os.PathLike that gives one.
    PyObject* path = PyUnicode_Check(values[3]) ? Py_NewRef(values[3]) : PyOS_FSPath(values[3]);
    if (path == nullptr || !PyUnicode_Check(path)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "%s argument 'images_dir' must be str, os.PathLike or None, not %s", kName,
                   Py_TYPE(values[3])->tp_name);
      Py_XDECREF(path);
      return nullptr;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(path, &size);
    if (utf8 != nullptr) images.emplace(std::string(utf8, static_cast<std::size_t>(size)));
    Py_DECREF(path);
    if (utf8 == nullptr) return nullptr;
    book.images = &*images;
  }
  if (!on_owner_thread(self)) return nullptr;
  // An illustration that cannot be shown: one line on sys.stderr, as the
  // command writes one.
  book.warn = [](std::string_view line) {
    PySys_WriteStderr("kirune_py: warning: %.900s\n", std::string(line).c_str());
  };
  KiruneDoc& doc = *as_document(self)->doc;
  std::string bytes;
  try {
    bytes = doc.parse(doc.reading_options).render(book);
    doc.done();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const kirune::Error&) {
    PyErr_SetString(PyExc_ValueError, kTooLong);
    return nullptr;
  } catch (const std::runtime_error& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
  return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

// One dict per finding; keys as the check command's JSON records, without the file.
// min_severity drops the findings below it; keep_notes also checks the
// symbol-explanation block.
PyObject* Document_findings(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  constexpr const char* kName = "Document.findings()";
  PyObject* values[2] = {nullptr, nullptr};
  if (!match_keywords(kName, nargsf, kwnames, args, {"min_severity", "keep_notes"}, values)) return nullptr;
  kirune::FindingSeverity least = kirune::FindingSeverity::note;
  if (values[0] != nullptr) {
    if (!PyUnicode_Check(values[0])) {
      PyErr_Format(PyExc_TypeError, "%s argument 'min_severity' must be str, not %s", kName,
                   Py_TYPE(values[0])->tp_name);
      return nullptr;
    }
    if (PyUnicode_CompareWithASCIIString(values[0], "error") == 0) {
      least = kirune::FindingSeverity::error;
    } else if (PyUnicode_CompareWithASCIIString(values[0], "warning") == 0) {
      least = kirune::FindingSeverity::warning;
    } else if (PyUnicode_CompareWithASCIIString(values[0], "note") != 0) {
      PyErr_Format(PyExc_ValueError, "%s argument 'min_severity' must be 'error', 'warning' or 'note', not %R", kName,
                   values[0]);
      return nullptr;
    }
  }
  bool keep_notes = false;
  if (!bool_argument(kName, "keep_notes", values[1], keep_notes)) return nullptr;
  if (!on_owner_thread(self)) return nullptr;
  KiruneDoc& doc = *as_document(self)->doc;
  std::vector<kirune::Finding> findings;
  try {
    doc.parse(doc.reading_options)
        .findings(
            [&](const kirune::Finding& f) {
              if (f.severity >= least) findings.push_back(f);
            },
            kirune::FindingsOptions{keep_notes});
    doc.done();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const kirune::Error&) {
    PyErr_SetString(PyExc_ValueError, kTooLong);
    return nullptr;
  }
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(findings.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const kirune::Finding& f = findings[i];
    const std::string_view severity = kirune::severity_name(f.severity);
    const std::string_view kind = f.kind_name();
    PyObject* item = Py_BuildValue("{s:I,s:I,s:I,s:I,s:s#,s:s#,s:s#}", "line", f.start.line, "column", f.start.column,
                                   "end_line", f.end.line, "end_column", f.end.column, "severity", severity.data(),
                                   static_cast<Py_ssize_t>(severity.size()), "kind", kind.data(),
                                   static_cast<Py_ssize_t>(kind.size()), "message", f.message.data(),
                                   static_cast<Py_ssize_t>(f.message.size()));
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyObject* Document_source_byte_len(PyObject* self, PyObject*) {
  if (!on_owner_thread(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(as_document(self)->doc->source.size());
}

PyObject* Document_get_source(PyObject* self, void*) {
  if (!on_owner_thread(self)) return nullptr;
  const std::string& s = as_document(self)->doc->source;
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

PyMethodDef kDocumentMethods[] = {
    {"to_html", Document_to_html, METH_NOARGS,
     "to_html($self)\n--\n\nRender the document to HTML and return as a Python `str`."},
    {"serialize", Document_serialize, METH_NOARGS, "serialize($self)\n--\n\nRe-emit Kirune source text."},
    {"diagnostics", Document_diagnostics, METH_NOARGS,
     "diagnostics($self)\n--\n\nDiagnostics as JSON. Empty parse \xE2\x86\x92\n"
     "`{\"schema_version\":1,\"data\":[]}`. Wire format defined in\n[`kirune::wire`].\n\n"
     "This method cannot fail today: every parse yields a diagnostic list and the\n"
     "JSON writer only appends to a growable buffer. Validating each diagnostic\n"
     "against the schema would be the natural place for a future failure."},
    {"nodes", Document_nodes, METH_NOARGS,
     "nodes($self)\n--\n\nSource-keyed Kirune-node spans as JSON. See\n"
     "[`kirune::wire::serialize_nodes`] for the schema."},
    {"findings", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Document_findings)),
     METH_FASTCALL | METH_KEYWORDS,
     "findings($self, /, *, min_severity='note', keep_notes=False)\n--\n\n"
     "The findings in text order, each a dict with line, column, end_line,\n"
     "end_column (from 1, columns in characters, in the source as given), severity\n"
     "(error, warning or note), kind and message, as `kirune check` finds them.\n"
     "min_severity='warning' leaves out the notes, 'error' the warnings too;\n"
     "keep_notes=True also checks the symbol-explanation block between the first\n"
     "two ruler lines. Read leniently unless the document was made with lenient=False."},
    {"pairs", Document_pairs, METH_NOARGS,
     "pairs($self)\n--\n\nMatched open/close pair links as JSON. See\n"
     "[`kirune::wire::serialize_pairs`] for the schema."},
    {"to_text", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Document_to_text)),
     METH_FASTCALL | METH_KEYWORDS,
     "to_text($self, /, *, ruby='base', body_only=False)\n--\n\n"
     "Plain text: the words, one line per line of the source. ruby='paren' writes\n"
     "base\xEF\xBC\x88reading\xEF\xBC\x89; body_only=True also leaves out the title and author lines and the\n"
     "colophon. Read leniently unless the document was made with lenient=False."},
    {"to_epub", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Document_to_epub)),
     METH_FASTCALL | METH_KEYWORDS,
     "to_epub($self, /, *, title=None, author=None, vertical=True, images_dir=None)\n--\n\n"
     "An EPUB 3 book as bytes, as `kirune epub` writes it. Illustrations are read\n"
     "from images_dir (none: each is a placeholder, with a warning line on\n"
     "sys.stderr); dcterms:modified is SOURCE_DATE_EPOCH, else 1970-01-01. Read\n"
     "leniently unless the document was made with lenient=False."},
    {"source_byte_len", Document_source_byte_len, METH_NOARGS, "source_byte_len($self)\n--\n\nSource byte length."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kDocumentGetSet[] = {
    {"source", Document_get_source, nullptr, "The source text the document was parsed from.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* kDocumentDoc =
    "Document(source, *, lenient=None)\n--\n\n"
    "Python-facing handle to a parsed Kirune document.\n\n"
    "The document is tied to the Python thread that constructed it: the parsed\n"
    "document owns an arena with interior mutable state, so access from any\n"
    "other Python thread raises a `RuntimeError` instead of sharing it unsoundly.\n\n"
    "lenient=True reads every output leniently and lenient=False strictly; None\n"
    "reads each in its own default mode: to_html, serialize, diagnostics, nodes\n"
    "and pairs strictly, to_text, to_epub and findings leniently.";

PyType_Slot kDocumentSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(Document_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(Document_dealloc)},
    {Py_tp_methods, kDocumentMethods},
    {Py_tp_getset, kDocumentGetSet},
    {Py_tp_doc, const_cast<char*>(kDocumentDoc)},
    {0, nullptr},
};

// Named "builtins.Document": no module of its own, so Document.__module__ is "builtins".
PyType_Spec kDocumentSpec = {
    "builtins.Document",
    sizeof(DocumentObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    kDocumentSlots,
};

// ---------------------------------------------------------------------------
// parse_to_html.

PyObject* parse_to_html(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  const Py_ssize_t npositional = PyVectorcall_NARGS(nargsf);
  const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  SourceArgs matched;
  if (!match_source("parse_to_html()", npositional, args, nkw, kwnames, args + npositional, matched)) return nullptr;
  Utf8Source utf8;
  if (!source_utf8(matched.source, utf8)) return nullptr;
  if (utf8.view().size() > kirune::max_text_length) {
    PyErr_SetString(PyExc_ValueError, kTooLong);
    return nullptr;
  }
  std::unique_ptr<KiruneDoc> doc;
  try {
    doc = std::make_unique<KiruneDoc>(utf8.view(), matched.lenient, matched.lenient);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  return view_as_str(*doc, Format::html);
}

PyMethodDef kParseToHtmlDef = {
    "parse_to_html", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(parse_to_html)),
    METH_FASTCALL | METH_KEYWORDS, "parse_to_html(source, *, lenient=None)\n--\n\nConvenience: parse + render in one call."};

// ---------------------------------------------------------------------------
// Module.

// Appends `name` to __all__ (creating the list when missing), then sets the
// attribute. Steals `value`.
int add_name(PyObject* module, const char* name, PyObject* value) {
  if (value == nullptr) return -1;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
      Py_DECREF(value);
      return -1;
    }
    PyErr_Clear();
    all = PyList_New(0);
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      Py_DECREF(value);
      return -1;
    }
  }
  PyObject* name_obj = PyUnicode_FromString(name);
  int rc = name_obj != nullptr && PyList_Check(all) ? PyList_Append(all, name_obj) : -1;
  if (rc == 0 && !PyList_Check(all)) rc = -1;
  Py_XDECREF(name_obj);
  Py_DECREF(all);
  if (rc == 0) rc = PyObject_SetAttrString(module, name, value);
  Py_DECREF(value);
  return rc;
}

PyObject* g_document_type = nullptr;  // created once, then reused

int kirune_exec(PyObject* module) {
  if (g_document_type == nullptr) {
    g_document_type = PyType_FromSpec(&kDocumentSpec);
    if (g_document_type == nullptr) return -1;
  }
  Py_INCREF(g_document_type);
  if (add_name(module, "Document", g_document_type) < 0) return -1;
  if (PyModule_AddStringConstant(module, "__version__", std::string(kirune::version()).c_str()) < 0) return -1;

  PyObject* modname = PyModule_GetNameObject(module);
  if (modname == nullptr) return -1;
  PyObject* func = PyCMethod_New(&kParseToHtmlDef, module, modname, nullptr);
  Py_DECREF(modname);
  if (func == nullptr) return -1;
  PyObject* fname = PyObject_GetAttrString(func, "__name__");
  if (fname == nullptr) {
    Py_DECREF(func);
    return -1;
  }
  const char* fname_utf8 = PyUnicode_AsUTF8(fname);
  const int rc = fname_utf8 != nullptr ? add_name(module, fname_utf8, func) : (Py_DECREF(func), -1);
  Py_DECREF(fname);
  return rc;
}

PyModuleDef_Slot kModuleSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(kirune_exec)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "kirune_py",
    "Module entry point \xE2\x80\x94 registered as `kirune_py` in Python.\n\n"
    "Built from the kirune C++ library with no configuration: the module reads no\n"
    "network and keeps no state between calls; only Document.to_epub reads files\n"
    "(the illustrations under images_dir) and the environment (SOURCE_DATE_EPOCH).",
    0,
    nullptr,
    kModuleSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_kirune_py(void) { return PyModuleDef_Init(&kModule); }

// The kirune_py extension module: Document and parse_to_html on the CPython
// C API, written out by hand so that every message comes out exactly.
//
// Ownership: a Document owns a UTF-8 copy of its source and an arena whose
// first chunk (4 bytes per source byte) it also owns. Each parsing call
// releases the arena before it parses, so the first chunk's pages stay warm
// and memory does not grow with the number of calls. Views into the arena
// never outlive the call that made them.
//
// Threads: the interpreter lock is held throughout; a Document is bound to
// the thread that created it and refuses every other.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "kirune/parse/parser.h"
#include "kirune/render/formats.h"
#include "kirune/support/retaining_resource.h"

namespace {

constexpr const char* kTooLong = "source exceeds 4 GiB (u32::MAX) span limit";
constexpr const char* kSentToAnotherThread =
    "kirune_py::bindings::Document is unsendable, but sent to another thread";
constexpr const char* kDroppedOnAnotherThread =
    "kirune_py::bindings::Document is unsendable, but is being dropped on another thread";

// ---------------------------------------------------------------------------
// The parsed-document owner: source bytes and arena.

struct KiruneDoc {
  std::string source;
  std::unique_ptr<std::byte[]> first_chunk;
  std::size_t chunk_size = 0;
  // Chunks beyond the first are kept across calls too: each parse of the same
  // text asks for the same chunks, so their pages stay warm.
  kirune::support::RetainingResource chunks;
  std::pmr::monotonic_buffer_resource arena;
  // The output and the heap arrays of the last call, kept for their capacity.
  std::string output;
  kirune::parse::Recycled recycled;
  kirune::parse::Leniency leniency;

  KiruneDoc(std::string_view text, bool lenient)
      : source(text),
        first_chunk(text.empty() ? nullptr : new std::byte[4 * text.size()]),
        chunk_size(4 * text.size()),
        arena(first_chunk ? std::pmr::monotonic_buffer_resource(first_chunk.get(), chunk_size, &chunks)
                          : std::pmr::monotonic_buffer_resource(&chunks)),
        leniency(lenient ? kirune::parse::Leniency::all() : kirune::parse::Leniency{}) {}
};

using kirune::Format;

// Parses afresh and renders one view into doc.output; false when the
// sanitized text is over the u32 cap. C++ exceptions (only std::bad_alloc can
// occur) stay inside.
bool render_view(KiruneDoc& doc, Format view) {
  doc.arena.release();
  std::optional<kirune::parse::ParsedDocument> parsed =
      kirune::parse::try_run_pipeline({doc.source, &doc.arena, &doc.recycled, doc.leniency});
  if (!parsed) return false;
  kirune::render::render_format(*parsed, view, doc.output);
  kirune::parse::recycle(std::move(*parsed), doc.recycled);
  return true;
}

// Runs `view` and returns a new str; a Python error and nullptr on failure.
PyObject* view_as_str(KiruneDoc& doc, Format view) {
  bool ok = false;
  try {
    ok = render_view(doc, view);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  if (!ok) {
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
// and the keyword-only `lenient`.
struct SourceArgs {
  PyObject* source = nullptr;
  bool lenient = false;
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
    if (!PyBool_Check(value)) {
      PyErr_Format(PyExc_TypeError, "%s argument 'lenient' must be bool, not %s", fname, Py_TYPE(value)->tp_name);
      return false;
    }
    out.lenient = value == Py_True;
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", fname, key);
  return false;
}

bool missing_source(const char* fname) {
  PyErr_Format(PyExc_TypeError, "%s missing 1 required positional argument: 'source'", fname);
  return false;
}

// Matches vectorcall arguments against (source, *, lenient=False).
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
    doc = new KiruneDoc(utf8.view(), matched.lenient);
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
  if (d->owner == PyThread_get_thread_ident()) {
    delete d->doc;
  } else {
    // The arena is bound to its thread: report and leave it unreleased. The
    // report names the type, not the dying object: handing `self` to the hook
    // would revive it and re-enter this function when the hook lets it go.
    PyObject* saved = PyErr_GetRaisedException();
    PyErr_SetString(PyExc_RuntimeError, kDroppedOnAnotherThread);
    PyErr_WriteUnraisable(reinterpret_cast<PyObject*>(type));
    PyErr_SetRaisedException(saved);
  }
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

// One dict per finding; keys as the check command's JSON records, without the file.
PyObject* Document_findings(PyObject* self, PyObject*) {
  if (!on_owner_thread(self)) return nullptr;
  const KiruneDoc& doc = *as_document(self)->doc;
  std::vector<kirune::Finding> findings;
  try {
    const kirune::ParseOptions options{doc.leniency.markup_in_quotations, doc.leniency.unclosed_openers_as_text,
                                       doc.leniency.ruby_over_gaiji};
    findings = kirune::parse_text(doc.source, options).findings();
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
    PyObject* item = Py_BuildValue("{s:I,s:I,s:I,s:I,s:s#,s:s#,s:s#}", "line", f.start.line, "column", f.start.column,
                                   "end_line", f.end.line, "end_column", f.end.column, "severity", severity.data(),
                                   static_cast<Py_ssize_t>(severity.size()), "kind", f.kind.data(),
                                   static_cast<Py_ssize_t>(f.kind.size()), "message", f.message.data(),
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
     "[`kirune::json::serialize_nodes`] for the schema."},
    {"findings", Document_findings, METH_NOARGS,
     "findings($self)\n--\n\nThe findings in text order, each a dict with line, column, end_line,\n"
     "end_column (from 1, columns in characters, in the source as given), severity\n"
     "(error, warning or note), kind and message."},
    {"pairs", Document_pairs, METH_NOARGS,
     "pairs($self)\n--\n\nMatched open/close pair links as JSON. See\n"
     "[`kirune::json::serialize_pairs`] for the schema."},
    {"source_byte_len", Document_source_byte_len, METH_NOARGS, "source_byte_len($self)\n--\n\nSource byte length."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kDocumentGetSet[] = {
    {"source", Document_get_source, nullptr, "The source text the document was parsed from.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* kDocumentDoc =
    "Document(source, *, lenient=False)\n--\n\n"
    "Python-facing handle to a parsed Kirune document.\n\n"
    "The document is tied to the Python thread that constructed it: the parsed\n"
    "document owns an arena with interior mutable state, so access from any\n"
    "other Python thread raises a `RuntimeError` instead of sharing it unsoundly.";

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
  if (utf8.view().size() > kirune::parse::kMaxSanitizedLength) {
    PyErr_SetString(PyExc_ValueError, kTooLong);
    return nullptr;
  }
  std::unique_ptr<KiruneDoc> doc;
  try {
    doc = std::make_unique<KiruneDoc>(utf8.view(), matched.lenient);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  return view_as_str(*doc, Format::html);
}

PyMethodDef kParseToHtmlDef = {
    "parse_to_html", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(parse_to_html)),
    METH_FASTCALL | METH_KEYWORDS, "parse_to_html(source, *, lenient=False)\n--\n\nConvenience: parse + render in one call."};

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
    "files, environment or network and keeps no state between calls.",
    0,
    nullptr,
    kModuleSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_kirune_py(void) { return PyModuleDef_Init(&kModule); }

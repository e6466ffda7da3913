// Module start-up of `vellum._vellum`: the classes `Program` and `Fonts`, the
// module functions and the exception class, registered in that order.
// Nothing of the rendering stages runs here.
#include "../../../core/src/pyref.hpp"
#include "../../../core/src/template/template.hpp"
#include "../errors.hpp"
#include "api.hpp"

namespace {

using namespace vellum;

// Both render docstrings paste this keyword list after their own opening "render(" text, so the
// module function and the method show the same parameters in their signatures.
#define RENDER_OPTIONS_SIGNATURE                                                              \
    "data=None, css=..., fonts=None, images=None, meta=None, now=None, pdf_a=False, "         \
    "pdf_ua=False, lang=None, cmyk=False, encryption=None, append_pdfs=None)"

constexpr const char* PROGRAM_DOC =
    "A compiled, reusable template program. Compiling is the expensive parse step;\n"
    "render it against many data sets. The handle is thread-safe.";

constexpr const char* FONTS_DOC =
    "A preloaded font set. Build it once, for example when a server starts, with\n"
    "`Fonts.load` and pass it to every `render` call: the registry is shared by\n"
    "reference, so the font programs are parsed once instead of on every request.\n"
    "Leaving it out falls back to fonts parsed for each call.";

constexpr const char* COMPILE_DOC =
    "compile(template_html, opts=None)\n--\n\n"
    "Compile `template_html` into a reusable [`Program`]. `opts` is reserved for\n"
    "future compile knobs (partials, missing-policy) and currently ignored; the\n"
    "default [`CompileOptions`] is used.";

constexpr const char* RENDER_DOC =
    "render(template_html, " RENDER_OPTIONS_SIGNATURE "\n--\n\n"
    "One-shot convenience: compile `template_html` and render it in a single call,\n"
    "returning the PDF `bytes`.";

constexpr const char* APPEND_PDF_DOC =
    "append_pdf(base, extras)\n--\n\n"
    "Glue one or more foreign PDF documents after `base`, page by page, returning\n"
    "the merged PDF as `bytes`. Equivalent to the `append_pdfs=` render kwarg but\n"
    "usable on already-emitted bytes. Raises `VellumPdfError` if any input fails to\n"
    "parse or the inputs together contain no pages.";

constexpr const char* PROGRAM_RENDER_DOC =
    "render($self, " RENDER_OPTIONS_SIGNATURE "\n--\n\n"
    "Render the program against `data` and return the PDF as `bytes`.\n"
    "Raises `VellumPdfError` on a fatal compile or render fault.\n"
    "Only the PDF bytes are returned; the non-fatal diagnostics are\n"
    "discarded. Use [`Program::render_full`] to get the diagnostics\n"
    "and the page count as well.";

constexpr const char* PROGRAM_RENDER_FULL_DOC =
    "render_full($self, " RENDER_OPTIONS_SIGNATURE "\n--\n\n"
    "Like [`Program::render`] but returns `(pdf_bytes, diagnostics, page_count)`\n"
    "so callers can inspect the non-fatal lints and page total.";

constexpr const char* HAS_HEADER_DOC =
    "has_header($self)\n--\n\nWhether the source declared a `<t:running-header>`.";
constexpr const char* HAS_FOOTER_DOC =
    "has_footer($self)\n--\n\nWhether the source declared a `<t:running-footer>`.";

constexpr const char* FONTS_LOAD_DOC =
    "load(fonts)\n--\n\n"
    "Parse `fonts` (raw OpenType/TrueType byte blobs) once into a reusable\n"
    "handle. Do this at startup, then reuse it across renders.";

// Casts a handler of any function type to PyCFunction through a plain function-pointer type, so
// handlers with a keyword parameter fit the method tables; the interpreter calls them with the
// arguments the entry's flags declare.
template <class F>
PyCFunction as_cfunction(F* f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Every table entry uses these flags, so each handler is called with self, a tuple of positional
// arguments and a keyword dict that may be null.
constexpr int KW_CALL = METH_VARARGS | METH_KEYWORDS;

// The all-null last entry ends the table; the interpreter stops reading there.
PyMethodDef PROGRAM_METHODS[] = {
    {"render", as_cfunction(api::program_render), KW_CALL, PROGRAM_RENDER_DOC},
    {"render_full", as_cfunction(api::program_render_full), KW_CALL, PROGRAM_RENDER_FULL_DOC},
    {"has_header", as_cfunction(api::program_has_header), KW_CALL, HAS_HEADER_DOC},
    {"has_footer", as_cfunction(api::program_has_footer), KW_CALL, HAS_FOOTER_DOC},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef FONTS_METHODS[] = {
    {"load", as_cfunction(api::fonts_load), KW_CALL | METH_STATIC, FONTS_LOAD_DOC},
    {nullptr, nullptr, 0, nullptr},
};

// These are not attached through MODULE_DEF but bound one by one in init, with the module as their
// self.
PyMethodDef MODULE_FUNCTIONS[] = {
    {"compile", as_cfunction(api::compile), KW_CALL, COMPILE_DOC},
    {"render", as_cfunction(api::render), KW_CALL, RENDER_DOC},
    {"append_pdf", as_cfunction(api::append_pdf), KW_CALL, APPEND_PDF_DOC},
    {nullptr, nullptr, 0, nullptr},
};

// A slot list ends at the zero slot id; tp_new and tp_dealloc come from the api handlers, so
// creating and freeing a Program goes through them.
PyType_Slot PROGRAM_SLOTS[] = {
    {Py_tp_doc, const_cast<char*>(PROGRAM_DOC)},
    {Py_tp_new, reinterpret_cast<void*>(api::program_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(api::program_dealloc)},
    {Py_tp_methods, PROGRAM_METHODS},
    {0, nullptr},
};

PyType_Slot FONTS_SLOTS[] = {
    {Py_tp_doc, const_cast<char*>(FONTS_DOC)},
    {Py_tp_new, reinterpret_cast<void*>(api::fonts_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(api::fonts_dealloc)},
    {Py_tp_methods, FONTS_METHODS},
    {0, nullptr},
};

// No Py_TPFLAGS_BASETYPE: neither class can be subclassed.
PyType_Spec PROGRAM_SPEC = {"vellum.Program", sizeof(api::ProgramObject), 0, Py_TPFLAGS_DEFAULT,
                            PROGRAM_SLOTS};
// The basic size makes the interpreter allocate room for the whole api object struct in every
// instance; item size 0 means instances are fixed in size.
PyType_Spec FONTS_SPEC = {"vellum.Fonts", sizeof(api::FontsObject), 0, Py_TPFLAGS_DEFAULT,
                          FONTS_SLOTS};

// An m_size of -1 declares the module's state to be global rather than per module object.
PyModuleDef MODULE_DEF = {
    PyModuleDef_HEAD_INIT,
    "_vellum",
    "The Python extension module `vellum._vellum`. Re-exported by\n"
    "the pure-Python `vellum/__init__.py` shim.",
    -1,
    nullptr,  // functions are added by hand, after the classes
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The module and its classes are process-wide: a second initialisation (for
// example from a sub-interpreter) is refused.
bool g_initialised = false;

// Adds `value` (a new reference) as `name`; false with an error set on failure.
bool add(PyObject* module, const char* name, PyObject* value) {
    // A null value means the constructor passed in already failed and set the error, so callers
    // can pass a constructor call directly.
    if (value == nullptr) return false;
    // PyModule_AddObject takes the reference only on success; on failure it stays with the caller
    // and is dropped here.
    if (PyModule_AddObject(module, name, value) < 0) {
        Py_DECREF(value);
        return false;
    }
    return true;
}

PyObject* init() {
    if (g_initialised) {
        PyErr_SetString(PyExc_ImportError,
                        "vellum._vellum can be initialised only once per process");
        return nullptr;
    }
    // Held in a Ref, so every early return below releases the half-built module.
    py::Ref module = py::Ref::steal(PyModule_Create(&MODULE_DEF));
    if (!module) return nullptr;
    // The name becomes the `__module__` of each module function bound in the loop below.
    py::Ref module_name = py::Ref::steal(PyModule_GetNameObject(module.get()));
    if (!module_name) return nullptr;

    // The type is stored in an api global for the handlers; add gives PyType_FromSpec's reference
    // to the module, and the extra reference keeps the global valid on its own.
    api::program_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&PROGRAM_SPEC));
    if (api::program_type == nullptr) return nullptr;
    Py_INCREF(api::program_type);  // one reference kept for the process
    if (!add(module.get(), "Program", reinterpret_cast<PyObject*>(api::program_type))) {
        return nullptr;
    }
    api::fonts_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&FONTS_SPEC));
    if (api::fonts_type == nullptr) return nullptr;
    Py_INCREF(api::fonts_type);
    if (!add(module.get(), "Fonts", reinterpret_cast<PyObject*>(api::fonts_type))) return nullptr;

    // Walks the table up to its null-named last entry, making a function object bound to the
    // module for each.
    for (PyMethodDef* def = MODULE_FUNCTIONS; def->ml_name != nullptr; ++def) {
        if (!add(module.get(), def->ml_name,
                 PyCFunction_NewEx(def, module.get(), module_name.get()))) {
            return nullptr;
        }
    }

    // A failure here is reported as a RuntimeError, replacing whatever error the call set.
    PyObject* exc_type = errors::create_exception_type();
    if (exc_type == nullptr) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "Failed to initialize new exception type.");
        return nullptr;
    }
    // add gives one reference away to the module, so this extra one leaves a reference held beyond
    // the module.
    Py_INCREF(exc_type);
    if (!add(module.get(), "VellumPdfError", exc_type)) return nullptr;

    // Only records that the engine's Python side can be imported from the
    // package; nothing of it runs before the first compile.
    template_::use_engine_module();
    // Set only after every step succeeded: a failed attempt leaves the flag clear, so a later
    // import runs init again.
    g_initialised = true;
    // Hands the module's reference to the interpreter; without release the Ref would free it on
    // return.
    return module.release();
}

}  // namespace

// The interpreter finds the module's start-up function by this name, PyInit_ followed by the
// module name `_vellum`.
PyMODINIT_FUNC PyInit__vellum(void) { return init(); }

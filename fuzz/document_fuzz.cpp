// libFuzzer target: a whole document through the module's `render`, as a
// caller would call it: template source and author CSS (the input split at
// its first NUL byte) with fixed data, then the PDF read back with qpdf,
// which must find no fault. The module is linked in and registered as
// `_vellum` of an embedded interpreter kept bounded in time and memory
// (python_harness); the template's output is rendered first on its own and
// an input whose HTML passes 128 KB is skipped, as the parse and styling of
// a huge document are no matter for a fuzzer's time budget. VellumPdfError
// is the normal outcome of bad input, MemoryError and KeyboardInterrupt the
// harness's own; any other exception, a crash, a sanitizer report, a hang or
// a PDF qpdf finds fault with is a fault.
#include <Python.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "python_harness.hpp"
#include "template/template.hpp"

extern "C" PyObject* PyInit__vellum(void);

namespace {

using namespace vellum;

constexpr std::size_t MAX_HTML = 128 << 10;

const char* DATA =
    "{'title': 'Report & <Co>', 'n': 3, 'price': 12.5, 'flag': True, 'none': None,"
    " 'rows': [{'name': 'widget', 'qty': 2, 'price': 1.25}, {'name': 'gadget ' * 20, 'qty': 0,"
    " 'price': -3.5}], 'text': 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, ' * 8,"
    " 'nested': {'a': {'b': [1, 2, {'c': 'd'}]}}}";

PyObject* g_module = nullptr;
PyObject* g_render = nullptr;
PyObject* g_error_type = nullptr;
PyObject* g_data = nullptr;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    if (PyErr_Occurred()) PyErr_Print();
    std::abort();
}

void register_module() { PyImport_AppendInittab("_vellum", PyInit__vellum); }

// A template's main output and regions stay small enough to render.
bool small_enough(std::string_view source) {
    auto compiled = template_::compile(source, {});
    if (!compiled) {
        PyErr_Clear();
        return false;
    }
    auto html = template_::render_named_text(compiled->program, "__main__", g_data, 0);
    PyErr_Clear();
    return html && html->text.size() <= MAX_HTML;
}

struct IgnoreContent : QPDFObjectHandle::ParserCallbacks {
    void handleObject(QPDFObjectHandle) override {}
    void handleEOF() override {}
};

// The written file must read back without a warning, page contents included.
void check_pdf(PyObject* pdf) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(pdf, &bytes, &size) < 0) fail("render returned no bytes");
    try {
        QPDF reader;
        reader.setSuppressWarnings(true);
        reader.processMemoryFile("rendered", bytes, static_cast<std::size_t>(size));
        IgnoreContent ignore;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(reader).getAllPages()) {
            page.parseContents(&ignore);
        }
        if (reader.anyWarnings()) {
            for (const QPDFExc& warning : reader.getWarnings()) {
                std::fprintf(stderr, "qpdf: %s\n", warning.what());
            }
            fail("the PDF has faults");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qpdf: %s\n", e.what());
        fail("the PDF cannot be read");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_python(register_module);
    g_module = PyImport_ImportModule("_vellum");
    if (g_module == nullptr) fail("cannot import _vellum");
    g_render = PyObject_GetAttrString(g_module, "render");
    g_error_type = PyObject_GetAttrString(g_module, "VellumPdfError");
    g_data = fuzz::eval_python(DATA);
    if (g_render == nullptr || g_error_type == nullptr || g_data == nullptr) fail("bad set-up");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const std::size_t split = input.find('\0');
    const std::string_view source = input.substr(0, split);
    const std::string_view css = split == std::string_view::npos ? "" : input.substr(split + 1);
    {
        const fuzz::Deadline deadline(std::chrono::milliseconds(2000));
        if (!small_enough(source)) return 0;
        PyObject* source_obj = PyUnicode_DecodeUTF8(source.data(), static_cast<Py_ssize_t>(source.size()), "replace");
        PyObject* css_obj = PyUnicode_DecodeUTF8(css.data(), static_cast<Py_ssize_t>(css.size()), "replace");
        if (source_obj == nullptr || css_obj == nullptr) fail("cannot make the arguments");
        PyObject* pdf = PyObject_CallFunctionObjArgs(g_render, source_obj, g_data, css_obj, nullptr);
        Py_DECREF(source_obj);
        Py_DECREF(css_obj);
        if (pdf != nullptr) {
            check_pdf(pdf);
            Py_DECREF(pdf);
        } else if (PyErr_ExceptionMatches(g_error_type) ||
                   PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) ||
                   PyErr_ExceptionMatches(PyExc_MemoryError)) {
            PyErr_Clear();
        } else {
            fail("render raised an exception other than VellumPdfError");
        }
    }
    if (PyErr_Occurred()) fail("an interpreter error was left pending");
    return 0;
}

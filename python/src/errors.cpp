/*
 * Builds VellumPdfError instances for library faults and passes interpreter exceptions around as
 * objects. create_exception_type must have run before any build, since build calls the class it
 * stores. Each build step that fails returns the interpreter's pending exception instead. Callers
 * therefore get one exception object either way and hand it to raise.
 */
#include "errors.hpp"

#include <type_traits>

namespace vellum::errors {

namespace {

// Created once per process and kept for its life.
PyObject* g_exception_type = nullptr;

constexpr const char* EXCEPTION_DOC =
    "Fatal compile/render fault. Carries `.code` (stable string) and `.span`.";

// The pending interpreter exception as an object (normalised).
py::Ref take_pending() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    // Normalising makes value an exception instance even when only a type or a bare value was
    // pending.
    PyErr_NormalizeException(&type, &value, &tb);
    // The traceback is attached to the instance so it survives dropping tb below.
    if (value != nullptr && tb != nullptr) PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return py::Ref::steal(value);
}

// Library texts are UTF-8; a stray invalid byte must not turn a fault report
// into a decoding error, so it is replaced.
py::Ref text(std::string_view s) {
    return py::Ref::steal(
        PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

py::Ref u32(std::uint32_t v) { return py::Ref::steal(PyLong_FromUnsignedLong(v)); }

}  // namespace

PyObject* exception_type() { return g_exception_type; }

PyObject* create_exception_type() {
    // Later calls return the stored class without creating another.
    if (g_exception_type == nullptr) {
        g_exception_type = PyErr_NewExceptionWithDoc("vellum.VellumPdfError", EXCEPTION_DOC,
                                                     PyExc_Exception, nullptr);
    }
    return g_exception_type;
}

py::Ref build(error::ErrorCode code, std::string_view message, const error::Span& span) {
    py::Ref msg = text(message);
    if (!msg) return take_pending();
    // The message is the only constructor argument, so the instance's args is (message,).
    py::Ref exc = py::Ref::steal(PyObject_CallFunctionObjArgs(g_exception_type, msg.get(), nullptr));
    if (!exc) return take_pending();

    py::Ref code_text = text(error::code_name(code));
    if (!code_text || PyObject_SetAttrString(exc.get(), "code", code_text.get()) < 0) {
        return take_pending();
    }
    py::Ref span_dict = py::Ref::steal(PyDict_New());
    if (!span_dict) return take_pending();
    // The span is exposed as a dictionary with three integer keys.
    const std::pair<const char*, std::uint32_t> fields[] = {
        {"line", span.line}, {"col", span.col}, {"byte_offset", span.byte_offset}};
    for (const auto& [key, value] : fields) {
        py::Ref v = u32(value);
        if (!v || PyDict_SetItemString(span_dict.get(), key, v.get()) < 0) return take_pending();
    }
    if (PyObject_SetAttrString(exc.get(), "span", span_dict.get()) < 0) return take_pending();
    if (PyObject_SetAttrString(exc.get(), "message", msg.get()) < 0) return take_pending();
    return exc;
}

py::Ref build(const error::CompileError& err) { return build(err.code, err.message, err.span); }

// NoPages gets a fixed text, and every other variant reports its detail. Both map to the Render
// code with an empty span.
py::Ref from_append(const append::AppendError& err) {
    std::string message = std::visit(
        [](const auto& e) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, append::NoPages>) {
                return "no pages to append: inputs contain no pages";
            } else {
                return "malformed PDF input: " + e.detail;
            }
        },
        err);
    return build(error::ErrorCode::Render, message, error::Span{});
}

py::Ref pending() { return take_pending(); }

void raise(const py::Ref& exc) {
    // Raises with the instance's own class, so an exception returned by pending keeps its type
    // when raised again.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), exc.get());
}

}  // namespace vellum::errors

/*
 * Turns a render's lints into a Python list of dictionaries for the caller. The lints keep their
 * order, and each dictionary has code, message, line and col. The first interpreter call that
 * fails ends the conversion, and the pending exception is returned in place of the list.
 */
#include "convert.hpp"

#include "errors.hpp"

namespace vellum::convert {

namespace {

// A null value counts as failure, so a failed text or PyLong call stops the chain before
// PyDict_SetItemString.
bool set_item(PyObject* dict, const char* key, py::Ref value) {
    return value && PyDict_SetItemString(dict, key, value.get()) == 0;
}

// Invalid UTF-8 bytes are replaced rather than failing the conversion.
py::Ref text(std::string_view s) {
    return py::Ref::steal(
        PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

}  // namespace

std::expected<py::Ref, py::Ref> diagnostics_to_py(const error::Diagnostics& diagnostics) {
    py::Ref list = py::Ref::steal(PyList_New(0));
    if (!list) return std::unexpected(errors::pending());
    for (const error::Lint& lint : diagnostics.lints) {
        py::Ref dict = py::Ref::steal(PyDict_New());
        if (!dict || !set_item(dict.get(), "code", text(error::lint_name(lint.code))) ||
            !set_item(dict.get(), "message", text(lint.message)) ||
            !set_item(dict.get(), "line", py::Ref::steal(PyLong_FromUnsignedLong(lint.span.line))) ||
            !set_item(dict.get(), "col", py::Ref::steal(PyLong_FromUnsignedLong(lint.span.col))) ||
            PyList_Append(list.get(), dict.get()) < 0) {
            return std::unexpected(errors::pending());
        }
    }
    return list;
}

}  // namespace vellum::convert

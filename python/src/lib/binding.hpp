#pragma once
// Our binding layer over the limited C API: matching a call's positional
// arguments and keywords to a parameter list, and converting Python values
// into the records the library takes. Every fault is an exception object
// (never a pending interpreter error), so callers can wrap or raise it.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../../../core/src/append.hpp"
#include "../../../core/src/pyref.hpp"

namespace vellum::binding {

template <class T>
using Result = std::expected<T, py::Ref>;

// The interpreter's pending exception, taken as an object.
std::unexpected<py::Ref> pending();
// A new exception of `type` with `message` as its one argument.
std::unexpected<py::Ref> fault(PyObject* type, std::string_view message);
// TypeError "'<type of value>' object cannot be converted to '<expected>'".
std::unexpected<py::Ref> mismatch(PyObject* value, std::string_view expected);
// The `__name__` of the value's type.
std::string type_name(PyObject* value);

struct Param {
    const char* name;
    bool required;
};

// Matches `args` (a tuple) and `kwargs` (a dict or null) to `params`. The
// result holds one borrowed reference per parameter, null when not given.
// `call` is the name used in messages, e.g. "render()".
Result<std::vector<PyObject*>> bind(std::string_view call, std::span<const Param> params,
                                    PyObject* args, PyObject* kwargs);

// The fault `exc` with its message preceded by `prefix`, keeping its type.
// Exceptions that are not errors of the value (KeyboardInterrupt,
// SystemExit, MemoryError, ...) pass through unchanged, and so does one
// whose type cannot be made from one message (UnicodeEncodeError).
py::Ref prefixed(std::string_view prefix, py::Ref exc);
// The conversion fault of parameter `name` as "argument '<name>': <msg>".
py::Ref wrap_argument(std::string_view name, py::Ref exc);
// A value's repr() as UTF-8, for a message; "?" when it has none.
std::string repr(PyObject* value);

template <class T>
Result<T> argument(std::string_view name, Result<T> converted) {
    if (!converted) return std::unexpected(wrap_argument(name, std::move(converted.error())));
    return converted;
}

// Absent values: null (not given) or None.
inline bool absent(PyObject* value) { return value == nullptr || value == Py_None; }

Result<std::string> to_str(PyObject* value);
// Only True and False (and NumPy's boolean scalars); no integers, no None.
Result<bool> to_bool(PyObject* value);
Result<std::int64_t> to_i64(PyObject* value);
// A byte blob: bytes, bytearray, or any other non-str sequence of ints 0..255.
Result<append::Bytes> to_blob(PyObject* value);
// A non-str sequence of byte blobs.
Result<std::vector<append::Bytes>> to_blobs(PyObject* value);
// A dict or dict subclass (borrowed back).
Result<PyObject*> to_dict(PyObject* value);

// dict lookup without calling Python code for the key; nullopt when absent.
Result<std::optional<PyObject*>> dict_get(PyObject* dict, const char* key);

}  // namespace vellum::binding

/*
 * Implements argument matching, value conversion and the building of exception objects. Every
 * public function returns its fault as an owned exception object: an interpreter error raised by a
 * C API call is taken over through pending(), while the helpers that only build message text clear
 * such errors and fall back to "?" or an empty string. Conversions are strict about types, and
 * each mismatch is a TypeError naming the value's type. prefixed and wrap_argument let callers put
 * a location, such as an argument name, in front of a message.
 */
#include "binding.hpp"

#include <algorithm>

#include "../errors.hpp"

namespace vellum::binding {

namespace {

// Invalid UTF-8 becomes U+FFFD rather than failing, so a message built from arbitrary bytes still
// decodes; the result is null only on an interpreter error such as memory exhaustion.
py::Ref text(std::string_view s) {
    return py::Ref::steal(
        PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

// A str as UTF-8 for a message; lone surrogates are escaped, not refused.
std::string message_text(PyObject* s) {
    // backslashreplace writes an unencodable character as an escape; any remaining failure is
    // cleared and gives "?", so building a message never raises.
    py::Ref bytes = py::Ref::steal(PyUnicode_AsEncodedString(s, "utf-8", "backslashreplace"));
    if (!bytes) {
        PyErr_Clear();
        return "?";
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) {
        PyErr_Clear();
        return "?";
    }
    return std::string(data, static_cast<std::size_t>(size));
}

std::string type_attr(PyObject* type, const char* attr) {
    // A failed lookup or a non-str value is cleared and gives an empty string, which callers treat
    // as unknown.
    py::Ref value = py::Ref::steal(PyObject_GetAttrString(type, attr));
    if (!value || !PyUnicode_Check(value.get())) {
        PyErr_Clear();
        return {};
    }
    return message_text(value.get());
}

// NumPy's boolean scalar, recognised by its type without importing NumPy.
bool is_numpy_bool(PyObject* value) {
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    // The check reads the type's __module__ and __name__, so NumPy is never imported; both bool_
    // and bool are accepted as names.
    if (type_attr(type, "__module__") != "numpy") return false;
    const std::string name = type_attr(type, "__name__");
    return name == "bool_" || name == "bool";
}

std::string quoted(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.append(1, '\'').append(name).append(1, '\'');
    return out;
}

// 'a'; 'a' and 'b'; 'a', 'b' and 'c'.
std::string join_names(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
        out += quoted(names[i]);
    }
    return out;
}

std::unexpected<py::Ref> type_error(std::string_view message) {
    return fault(PyExc_TypeError, message);
}

// Refusal of a str where a sequence is expected: a str is a sequence of
// characters, never of bytes.
std::unexpected<py::Ref> str_refused(std::string_view what) {
    return type_error("a str cannot be taken as a sequence of " + std::string(what));
}

// Calls `each(item)` for every item of the iterable `value`.
template <class F>
Result<void> for_each_item(PyObject* value, F&& each) {
    // PyIter_Next returns null both at the end and on error; the loop breaks either way and
    // PyErr_Occurred tells the two apart afterwards.
    py::Ref it = py::Ref::steal(PyObject_GetIter(value));
    if (!it) return pending();
    while (true) {
        py::Ref item = py::Ref::steal(PyIter_Next(it.get()));
        if (!item) break;
        // A fault from each stops the walk at once, and the iterator reference is dropped with it.
        if (auto r = each(item.get()); !r) return std::unexpected(std::move(r.error()));
    }
    if (PyErr_Occurred()) return pending();
    return {};
}

Result<std::uint8_t> to_byte(PyObject* item) {
    if (!PyLong_Check(item)) return mismatch(item, "int");
    // Beyond the range of long, PyLong_AsLong raises OverflowError, taken as pending; within it,
    // the two checks below keep 0..255.
    const long v = PyLong_AsLong(item);
    if (v == -1 && PyErr_Occurred()) return pending();
    // The interpreter's own wording for an unsigned byte conversion.
    if (v < 0) return fault(PyExc_OverflowError, "unsigned byte integer is less than minimum");
    if (v > 255) return fault(PyExc_OverflowError, "unsigned byte integer is greater than maximum");
    return static_cast<std::uint8_t>(v);
}

}  // namespace

std::unexpected<py::Ref> pending() { return std::unexpected(errors::pending()); }

std::unexpected<py::Ref> fault(PyObject* type, std::string_view message) {
    // If building the message or the exception fails, the interpreter's own error (such as
    // MemoryError) is returned in its place, so the result always holds an exception.
    py::Ref msg = text(message);
    if (!msg) return pending();
    py::Ref exc = py::Ref::steal(PyObject_CallFunctionObjArgs(type, msg.get(), nullptr));
    if (!exc) return pending();
    return std::unexpected(std::move(exc));
}

std::string type_name(PyObject* value) {
    std::string name = type_attr(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__");
    // "object" is used when the type's name cannot be read.
    return name.empty() ? "object" : name;
}

std::unexpected<py::Ref> mismatch(PyObject* value, std::string_view expected) {
    return type_error(quoted(type_name(value)) + " object cannot be converted to " +
                      quoted(expected));
}

Result<std::vector<PyObject*>> bind(std::string_view call, std::span<const Param> params,
                                    PyObject* args, PyObject* kwargs) {
    const std::string name(call);
    // One slot per parameter, all null; a slot stays null until a positional or a keyword fills
    // it.
    std::vector<PyObject*> out(params.size(), nullptr);
    const std::size_t required = static_cast<std::size_t>(
        std::count_if(params.begin(), params.end(), [](const Param& p) { return p.required; }));

    const Py_ssize_t given = args != nullptr ? PyTuple_Size(args) : 0;
    if (given < 0) return pending();
    // Example: three parameters, one of them required, and four given: "render() takes from 1 to 3
    // positional arguments but 4 were given"; with all three required, it reads "takes 3
    // positional arguments".
    if (static_cast<std::size_t>(given) > params.size()) {
        const std::string count = std::to_string(params.size());
        std::string takes =
            required == params.size()
                ? count + (params.size() == 1 ? " positional argument" : " positional arguments")
                : "from " + std::to_string(required) + " to " + count + " positional arguments";
        return type_error(name + " takes " + takes + " but " + std::to_string(given) +
                          (given == 1 ? " was" : " were") + " given");
    }
    // Positionals fill slots in parameter order; PyTuple_GetItem borrows, so the result is valid
    // only while args lives.
    for (Py_ssize_t i = 0; i < given; ++i) out[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);

    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            // Keyword names are compared as ASCII, so a name that no parameter has is reported as
            // unexpected.
            if (!PyUnicode_Check(key)) return type_error(name + " keywords must be strings");
            auto match = std::find_if(params.begin(), params.end(), [&](const Param& p) {
                return PyUnicode_CompareWithASCIIString(key, p.name) == 0;
            });
            if (match == params.end()) {
                return type_error(name + " got an unexpected keyword argument '" +
                                  message_text(key) + "'");
            }
            PyObject*& slot = out[static_cast<std::size_t>(match - params.begin())];
            // A keyword naming a slot that a positional already filled is refused, as Python's own
            // calls do.
            if (slot != nullptr) {
                return type_error(name + " got multiple values for argument '" + match->name + "'");
            }
            slot = value;
        }
    }

    // Missing required names are gathered in parameter order and reported together, e.g. "f()
    // missing 2 required positional arguments: 'a' and 'b'".
    std::vector<std::string_view> missing;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].required && out[i] == nullptr) missing.push_back(params[i].name);
    }
    if (!missing.empty()) {
        return type_error(name + " missing " + std::to_string(missing.size()) + " required " +
                          (missing.size() == 1 ? "positional argument: "
                                               : "positional arguments: ") +
                          join_names(missing));
    }
    return out;
}

py::Ref wrap_argument(std::string_view name, py::Ref exc) {
    return prefixed("argument '" + std::string(name) + "': ", std::move(exc));
}

std::string repr(PyObject* value) {
    py::Ref text = py::Ref::steal(PyObject_Repr(value));
    if (!text) {
        PyErr_Clear();
        return "?";
    }
    return message_text(text.get());
}

py::Ref prefixed(std::string_view prefix, py::Ref exc) {
    // Only errors of the value are annotated; interrupts, exits and memory
    // exhaustion reach the caller as they were raised.
    if (PyObject_IsInstance(exc.get(), PyExc_Exception) != 1 ||
        PyObject_IsInstance(exc.get(), PyExc_MemoryError) != 0) {
        PyErr_Clear();
        return exc;
    }
    py::Ref str = py::Ref::steal(PyObject_Str(exc.get()));
    if (!str) {
        PyErr_Clear();
        return exc;
    }
    // Example: TypeError("'int' object cannot be converted to 'str'") with the prefix "argument
    // 'css': " becomes a new TypeError holding both; only the message carries over, not the other
    // attributes of the original.
    py::Ref msg = text(std::string(prefix) + message_text(str.get()));
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(exc.get()));
    py::Ref wrapped =
        msg ? py::Ref::steal(PyObject_CallFunctionObjArgs(type, msg.get(), nullptr)) : py::Ref{};
    // An exception type that cannot be made from one message (such as
    // UnicodeEncodeError) is raised unchanged.
    if (!wrapped || PyObject_IsInstance(wrapped.get(), type) != 1) {
        PyErr_Clear();
        return exc;
    }
    return wrapped;
}

Result<std::string> to_str(PyObject* value) {
    // Subclasses of str are accepted; the result is their UTF-8 bytes and may contain NUL.
    if (!PyUnicode_Check(value)) return mismatch(value, "str");
    // Refuses lone surrogates with the interpreter's own UnicodeEncodeError.
    py::Ref utf8 = py::Ref::steal(PyUnicode_AsUTF8String(value));
    if (!utf8) return pending();
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(utf8.get(), &data, &size) < 0) return pending();
    return std::string(data, static_cast<std::size_t>(size));
}

Result<bool> to_bool(PyObject* value) {
    // Identity with the two singletons: 1, 0, None and bool-like objects other than NumPy's are
    // refused.
    if (value == Py_True) return true;
    if (value == Py_False) return false;
    if (is_numpy_bool(value)) {
        // PyObject_IsTrue gives 1, 0, or -1 on error.
        const int truth = PyObject_IsTrue(value);
        if (truth < 0) return pending();
        return truth == 1;
    }
    return mismatch(value, "bool");
}

Result<std::int64_t> to_i64(PyObject* value) {
    if (!PyLong_Check(value)) return mismatch(value, "int");
    // bool passes PyLong_Check, so True converts to 1. Outside 64 bits, PyLong_AsLongLong raises
    // OverflowError; -1 alone is a valid value, hence the PyErr_Occurred check.
    const long long v = PyLong_AsLongLong(value);
    if (v == -1 && PyErr_Occurred()) return pending();
    return static_cast<std::int64_t>(v);
}

Result<append::Bytes> to_blob(PyObject* value) {
    // str is refused before the sequence test, since a str is itself a sequence.
    if (PyUnicode_Check(value)) return str_refused("bytes");
    if (PyBytes_Check(value)) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(value, &data, &size) < 0) return pending();
        return append::Bytes(data, data + size);
    }
    if (PyByteArray_Check(value)) {
        // The bytearray's current contents are copied into the blob.
        const char* data = PyByteArray_AsString(value);
        const Py_ssize_t size = PyByteArray_Size(value);
        return append::Bytes(data, data + size);
    }
    // Any other sequence is read item by item: [72, 105] gives two bytes, while 256 or -1 stops
    // with OverflowError and a non-int item with a TypeError.
    if (!PySequence_Check(value)) return mismatch(value, "Sequence");
    append::Bytes out;
    auto r = for_each_item(value, [&](PyObject* item) -> Result<void> {
        auto byte = to_byte(item);
        if (!byte) return std::unexpected(std::move(byte.error()));
        out.push_back(*byte);
        return {};
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return out;
}

Result<std::vector<append::Bytes>> to_blobs(PyObject* value) {
    // Each item goes through to_blob, so a str item is refused there too; the first bad item ends
    // the conversion.
    if (PyUnicode_Check(value)) return str_refused("byte blobs");
    if (!PySequence_Check(value)) return mismatch(value, "Sequence");
    std::vector<append::Bytes> out;
    auto r = for_each_item(value, [&](PyObject* item) -> Result<void> {
        auto blob = to_blob(item);
        if (!blob) return std::unexpected(std::move(blob.error()));
        out.push_back(std::move(*blob));
        return {};
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return out;
}

Result<PyObject*> to_dict(PyObject* value) {
    // dict subclasses pass; the same borrowed pointer comes back, with no new reference.
    if (!PyDict_Check(value)) return mismatch(value, "dict");
    return value;
}

Result<std::optional<PyObject*>> dict_get(PyObject* dict, const char* key) {
    // A new str key is built on each call; it is null only on an interpreter error.
    py::Ref k = py::Ref::steal(PyUnicode_FromString(key));
    if (!k) return pending();
    // The value is borrowed; the lookup reads the dict storage directly, so a subclass's
    // __getitem__ and __missing__ are not called. Null with no error set means the key is absent.
    PyObject* value = PyDict_GetItemWithError(dict, k.get());
    if (value == nullptr) {
        if (PyErr_Occurred()) return pending();
        return std::nullopt;
    }
    return value;
}

}  // namespace vellum::binding

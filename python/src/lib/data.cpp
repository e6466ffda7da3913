#include "data.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <cstdint>
#include <vector>

#include "../../../core/src/error.hpp"
#include "../../../core/src/hash_table.hpp"

namespace vellum::data {

namespace {

using binding::Result;

// A container being filled and the next item to convert. An exact dict whose
// keys are all exact str, and every sequence, is converted in place: `out`
// starts as a copy of the source (the snapshot) and the items that convert
// to another object are replaced, so items that stay as they are (str, None,
// bool, int, float) cost no insertion. Other mappings are rebuilt from a
// snapshot of their (key, value) pairs.
enum class FrameKind { List, Dict, Pairs };

struct Frame {
    PyObject* source;  // kept alive by the memo; null when not in the memo
    py::Ref out;
    py::Ref items;  // Pairs: the list of (key, value) pairs
    Py_ssize_t next = 0;  // List, Pairs: the index; Dict: the PyDict_Next position
    // Dict, Pairs: the key of the item being converted, held by `out` or
    // `items`; null before the first and while a pair is checked.
    PyObject* key = nullptr;
    FrameKind kind = FrameKind::List;
    // The source is an exact dict, list or tuple, so it and `out` each hold
    // one reference to every item.
    bool exact_source = false;
};

// Converted containers by identity. A container met again while it is still
// being filled is a cycle; one met after it is finished is shared, so data
// that repeats a sub-object converts once instead of once per path.
struct MemoEntry {
    py::Ref source;  // held so the identity cannot be reused
    py::Ref out;
    bool done = false;
};

// MemoEntry by container identity (its `source`).
class Memo {
public:
    MemoEntry* find(PyObject* key) {
        return table_.find(identity_hash(key),
                           [&](const MemoEntry& entry) { return entry.source.get() == key; });
    }

    // `entry.source` must not be present yet.
    void insert(MemoEntry entry) {
        const std::uint64_t hash = identity_hash(entry.source.get());
        table_.insert(hash, std::move(entry));
    }

private:
    static std::uint64_t identity_hash(PyObject* key) {
        // Objects are at least 16-byte aligned; Fibonacci hashing spreads the
        // rest into the product's high half, moved down for the table.
        return (reinterpret_cast<std::uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 32;
    }

    hash_table::HashTable<MemoEntry> table_;
};

// collections.abc.Mapping and Sequence, looked up once per process.
struct AbcTypes {
    PyObject* mapping = nullptr;
    PyObject* sequence = nullptr;
};

Result<AbcTypes> abc_types() {
    static AbcTypes types;
    if (types.mapping == nullptr) {
        py::Ref module = py::Ref::steal(PyImport_ImportModule("collections.abc"));
        if (!module) return binding::pending();
        py::Ref mapping = py::Ref::steal(PyObject_GetAttrString(module.get(), "Mapping"));
        py::Ref sequence = py::Ref::steal(PyObject_GetAttrString(module.get(), "Sequence"));
        if (!mapping || !sequence) return binding::pending();
        types = AbcTypes{mapping.release(), sequence.release()};
    }
    return types;
}

Result<bool> is_instance(PyObject* value, PyObject* AbcTypes::*which) {
    auto types = abc_types();
    if (!types) return std::unexpected(std::move(types.error()));
    const int r = PyObject_IsInstance(value, (*types).*which);
    if (r < 0) return binding::pending();
    return r == 1;
}

Result<py::Ref> plain_str(PyObject* value) {
    // Refuses lone surrogates with the interpreter's own UnicodeEncodeError.
    py::Ref utf8 = py::Ref::steal(PyUnicode_AsUTF8String(value));
    if (!utf8) return binding::pending();
    if (PyUnicode_CheckExact(value)) return py::Ref::borrow(value);
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(utf8.get(), &data, &size) < 0) return binding::pending();
    py::Ref s = py::Ref::steal(PyUnicode_FromStringAndSize(data, size));
    if (!s) return binding::pending();
    return s;
}

// Whether the str `value` of `length` characters holds no surrogate, read
// character by character: cheaper than a trial encoding for a very short text.
constexpr Py_ssize_t SHORT_TEXT = 2;
bool short_without_surrogate(PyObject* value, Py_ssize_t length) {
    for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = PyUnicode_ReadChar(value, i);
        if (c >= 0xD800 && c <= 0xDFFF) return false;
    }
    return true;
}

// Exact str objects already known to encode to UTF-8, by identity: keys and
// short values repeat across the records of a list. Each slot holds a
// reference, so an address in it is not reused for another object.
class CheckedTexts {
public:
    CheckedTexts() = default;
    CheckedTexts(const CheckedTexts&) = delete;
    CheckedTexts& operator=(const CheckedTexts&) = delete;
    ~CheckedTexts() {
        for (PyObject* text : slots_) Py_XDECREF(text);
    }

    bool contains(PyObject* text) const { return slots_[slot_of(text)] == text; }
    void add(PyObject* text) {
        PyObject*& slot = slots_[slot_of(text)];
        Py_INCREF(text);
        Py_XDECREF(slot);
        slot = text;
    }

private:
    static std::size_t slot_of(PyObject* text) {
        const auto bits = reinterpret_cast<std::uintptr_t>(text) >> 4;
        return static_cast<std::size_t>(bits * 0x9E3779B97F4A7C15ull >> 56);
    }
    std::array<PyObject*, 256> slots_{};
};

// The texts CheckedTexts remembers: every key, and values up to this many
// characters (longer values seldom repeat and would only push keys out).
constexpr Py_ssize_t REMEMBERED_TEXT = 32;

Result<py::Ref> plain_int(PyObject* value) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (v == -1 && PyErr_Occurred()) return binding::pending();
    unsigned long long u = 0;
    if (overflow < 0) return binding::fault(PyExc_Exception, "JSON number out of range");
    if (overflow > 0) {
        u = PyLong_AsUnsignedLongLong(value);
        if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            return binding::fault(PyExc_Exception, "JSON number out of range");
        }
    }
    // An exact int in range is its own plain value.
    if (PyLong_CheckExact(value)) return py::Ref::borrow(value);
    PyObject* out = overflow == 0 ? PyLong_FromLongLong(v) : PyLong_FromUnsignedLongLong(u);
    if (out == nullptr) return binding::pending();
    return py::Ref::steal(out);
}

class Converter {
public:
    Result<py::Ref> run(PyObject* root) {
        auto first = visit(root);
        if (!first) return std::unexpected(at_path(std::move(first.error())));
        while (!stack_.empty()) {
            if (auto r = step(); !r) return std::unexpected(at_path(std::move(r.error())));
        }
        return first;
    }

private:
    // A fault of the item being converted, its message preceded by the path
    // to it: "data['items'][1]['price']: ...".
    py::Ref at_path(py::Ref exc) const {
        std::string path = "data";
        for (const Frame& frame : stack_) {
            if (frame.kind == FrameKind::List) {
                path += '[' + std::to_string(frame.next - 1) + ']';
            } else if (frame.key != nullptr) {
                path += '[' + error::shown(binding::repr(frame.key)) + ']';
            }
        }
        return binding::prefixed(path + ": ", std::move(exc));
    }

    // Converts one item of the top frame into its output.
    Result<void> step() {
        Frame& top = stack_.back();
        switch (top.kind) {
            case FrameKind::List: return step_list(top);
            case FrameKind::Dict: return step_dict(top);
            case FrameKind::Pairs: return step_pairs(top);
        }
        return {};
    }

    void finish() {
        if (PyObject* source = stack_.back().source) memo_.find(source)->done = true;
        stack_.pop_back();
    }

    Result<void> step_list(Frame& top) {
        if (top.next == PyList_Size(top.out.get())) {
            finish();
            return {};
        }
        const Py_ssize_t at = top.next++;
        PyObject* out = top.out.get();  // held by the frame even when `top` moves
        PyObject* item = PyList_GetItem(out, at);  // held by `out`, private
        if (PyUnicode_CheckExact(item)) return check_text(item, false);
        auto v = visit(item);
        if (!v) return std::unexpected(std::move(v.error()));
        if (v->get() != item && PyList_SetItem(out, at, v->release()) < 0) {
            return binding::pending();
        }
        return {};
    }

    Result<void> step_dict(Frame& top) {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        // Replacing the value of a present key keeps the iteration valid.
        if (!PyDict_Next(top.out.get(), &top.next, &key, &value)) {
            finish();
            return {};
        }
        top.key = key;
        PyObject* out = top.out.get();  // held by the frame even when `top` moves
        if (auto k = check_text(key, true); !k) return k;  // an exact str key stays itself
        if (PyUnicode_CheckExact(value)) return check_text(value, false);
        auto v = visit(value);
        if (!v) return std::unexpected(std::move(v.error()));
        if (v->get() != value && PyDict_SetItem(out, key, v->get()) < 0) {
            return binding::pending();
        }
        return {};
    }

    Result<void> step_pairs(Frame& top) {
        if (top.next == PyList_Size(top.items.get())) {
            finish();
            return {};
        }
        PyObject* item = PyList_GetItem(top.items.get(), top.next++);
        py::Ref out = top.out;
        top.key = nullptr;
        if (!PyTuple_Check(item) || PyTuple_Size(item) != 2) {
            return binding::fault(PyExc_TypeError, "a mapping's items() must give (key, value) pairs");
        }
        PyObject* key = PyTuple_GetItem(item, 0);
        top.key = key;
        if (!PyUnicode_Check(key)) {
            return binding::fault(PyExc_TypeError, "dictionary key must be a str, not '" +
                                                       binding::type_name(key) + "'");
        }
        auto k = plain_key(key);
        if (!k) return std::unexpected(std::move(k.error()));
        auto v = visit(PyTuple_GetItem(item, 1));
        if (!v) return std::unexpected(std::move(v.error()));
        if (PyDict_SetItem(out.get(), k->get(), v->get()) < 0) return binding::pending();
        return {};
    }

    // Whether every key of the exact dict `dict` is an exact str.
    static bool exact_str_keys(PyObject* dict) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(dict, &pos, &key, &value)) {
            if (!PyUnicode_CheckExact(key)) return false;
        }
        return true;
    }

    // Checks that the exact str `value` encodes to UTF-8; it stays as it is.
    // Short texts and identifier keys (most keys) need no trial encoding.
    Result<void> check_text(PyObject* value, bool key) {
        if (checked_.contains(value)) return {};
        const Py_ssize_t length = PyUnicode_GetLength(value);
        if (length < 0) return binding::pending();
        if (!(length <= SHORT_TEXT && short_without_surrogate(value, length)) &&
            !(key && PyUnicode_IsIdentifier(value) == 1)) {
            auto checked = plain_str(value);  // refuses lone surrogates
            if (!checked) return std::unexpected(std::move(checked.error()));
        }
        if (key || length <= REMEMBERED_TEXT) checked_.add(value);
        return {};
    }

    Result<py::Ref> exact_text(PyObject* value, bool key) {
        if (auto checked = check_text(value, key); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        return py::Ref::borrow(value);
    }

    // A mapping key as a plain str.
    Result<py::Ref> plain_key(PyObject* key) {
        if (PyUnicode_CheckExact(key)) return exact_text(key, true);
        return plain_str(key);
    }

    // The converted value of anything but a container; nothing for a container.
    std::optional<Result<py::Ref>> visit_scalar(PyObject* value) {
        if (value == Py_None) return py::Ref::borrow(Py_None);
        if (PyBool_Check(value)) return py::Ref::borrow(value);
        if (PyLong_Check(value)) return plain_int(value);
        if (PyFloat_Check(value)) {
            const double d = PyFloat_AsDouble(value);
            if (d == -1.0 && PyErr_Occurred()) return binding::pending();
            if (!std::isfinite(d)) return py::Ref::borrow(Py_None);
            if (PyFloat_CheckExact(value)) return py::Ref::borrow(value);
            return py::Ref::steal(PyFloat_FromDouble(d));
        }
        if (PyUnicode_Check(value)) return plain_str(value);
        if (PyBytes_Check(value) || PyByteArray_Check(value)) {
            return binding::fault(PyExc_Exception, "invalid type: '" + binding::type_name(value) +
                                                       "' object is not a JSON-like value");
        }
        return std::nullopt;
    }

    // The converted value; a container is returned empty and pushed as a
    // frame to be filled.
    Result<py::Ref> visit(PyObject* value) {
        // The common exact types first: the subtype checks below are calls.
        if (PyUnicode_CheckExact(value)) return exact_text(value, false);
        const bool exact_dict = PyDict_CheckExact(value);
        const bool exact_list = PyList_CheckExact(value);
        if (!exact_dict && !exact_list) {
            if (auto scalar = visit_scalar(value)) return std::move(*scalar);
        }
        // An exact dict or list whose only references are its exact parent's
        // and the parent's snapshot's has no other path to it: it is met
        // once and cannot contain itself, so it skips the memo. Outside code
        // (a mapping's items(), a sequence's iteration) may add paths, so
        // once any has run every container goes through the memo.
        const bool private_child = (exact_dict || exact_list) && !foreign_ && !stack_.empty() &&
                                   stack_.back().exact_source && Py_REFCNT(value) == 2;
        if (!private_child) {
            if (MemoEntry* seen = memo_.find(value)) {
                if (!seen->done) {
                    return binding::fault(PyExc_ValueError, "data contains a reference cycle");
                }
                return seen->out;
            }
        }
        if (!exact_dict && !exact_list && !PyTuple_CheckExact(value) && !PyAnySet_CheckExact(value)) {
            foreign_ = true;
        }

        bool mapping = false;
        if (PyDict_Check(value)) {
            mapping = true;
        } else if (!PyList_Check(value) && !PyTuple_Check(value) && !PyAnySet_Check(value)) {
            auto is_mapping = is_instance(value, &AbcTypes::mapping);
            if (!is_mapping) return std::unexpected(std::move(is_mapping.error()));
            mapping = *is_mapping;
            if (!mapping) {
                auto is_sequence = is_instance(value, &AbcTypes::sequence);
                if (!is_sequence) return std::unexpected(std::move(is_sequence.error()));
                if (!*is_sequence) {
                    return binding::fault(PyExc_TypeError, "'" + binding::type_name(value) +
                                                               "' object cannot be converted to a "
                                                               "JSON-like value");
                }
            }
        }
        // A snapshot: the source may change while its items convert.
        Frame frame{private_child ? nullptr : value, {}, {}, 0, nullptr, FrameKind::List,
                    exact_list || PyTuple_CheckExact(value)};
        if (!mapping) {
            frame.out = py::Ref::steal(PySequence_List(value));
            if (!frame.out) return binding::pending();
        } else if (exact_dict && exact_str_keys(value)) {
            frame.kind = FrameKind::Dict;
            frame.exact_source = true;
            frame.out = py::Ref::steal(PyDict_Copy(value));
            if (!frame.out) return binding::pending();
        } else {
            frame.kind = FrameKind::Pairs;
            frame.items = py::Ref::steal(PyMapping_Items(value));
            if (!frame.items) return binding::pending();
            if (!PyList_Check(frame.items.get())) {
                return binding::fault(PyExc_TypeError, "a mapping's items() must give a list");
            }
            frame.out = py::Ref::steal(PyDict_New());
            if (!frame.out) return binding::pending();
        }
        py::Ref out = frame.out;
        if (!private_child) memo_.insert(MemoEntry{py::Ref::borrow(value), out, false});
        stack_.push_back(std::move(frame));
        return out;
    }

    std::vector<Frame> stack_;
    Memo memo_;
    CheckedTexts checked_;
    bool foreign_ = false;  // outside code may have run
};

}  // namespace

binding::Result<py::Ref> to_json_like(PyObject* value) { return Converter{}.run(value); }

}  // namespace vellum::data

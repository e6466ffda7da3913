#include "data.hpp"

#include <cmath>
#include <unordered_map>
#include <vector>

namespace vellum::data {

namespace {

using binding::Result;

// A container being filled: its output, a snapshot of its items (for a
// mapping, (key, value) pairs) and the next item to convert.
struct Frame {
    PyObject* source;  // kept alive by the memo
    py::Ref out;
    py::Ref items;  // a list
    Py_ssize_t next = 0;
    bool mapping = false;
};

// Converted containers by identity. A container met again while it is still
// being filled is a cycle; one met after it is finished is shared, so data
// that repeats a sub-object converts once instead of once per path.
struct MemoEntry {
    py::Ref source;  // held so the identity cannot be reused
    py::Ref out;
    bool done = false;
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

Result<py::Ref> plain_int(PyObject* value) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (v == -1 && PyErr_Occurred()) return binding::pending();
    PyObject* out = nullptr;
    if (overflow == 0) {
        out = PyLong_FromLongLong(v);
    } else if (overflow > 0) {
        const unsigned long long u = PyLong_AsUnsignedLongLong(value);
        if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            return binding::fault(PyExc_Exception, "JSON number out of range");
        }
        out = PyLong_FromUnsignedLongLong(u);
    } else {
        return binding::fault(PyExc_Exception, "JSON number out of range");
    }
    if (out == nullptr) return binding::pending();
    return py::Ref::steal(out);
}

class Converter {
public:
    Result<py::Ref> run(PyObject* root) {
        auto first = visit(root);
        if (!first) return first;
        while (!stack_.empty()) {
            if (auto r = step(); !r) return std::unexpected(std::move(r.error()));
        }
        return first;
    }

private:
    // Converts one item of the top frame into its output.
    Result<void> step() {
        Frame& top = stack_.back();
        if (top.next == PyList_Size(top.items.get())) {
            memo_[top.source].done = true;
            stack_.pop_back();
            return {};
        }
        PyObject* item = PyList_GetItem(top.items.get(), top.next++);
        py::Ref out = top.out;  // `top` may move when visit() pushes
        if (!top.mapping) {
            auto v = visit(item);
            if (!v) return std::unexpected(std::move(v.error()));
            if (PyList_Append(out.get(), v->get()) < 0) return binding::pending();
            return {};
        }
        if (!PyTuple_Check(item) || PyTuple_Size(item) != 2) {
            return binding::fault(PyExc_TypeError, "a mapping's items() must give (key, value) pairs");
        }
        PyObject* key = PyTuple_GetItem(item, 0);
        if (!PyUnicode_Check(key)) {
            return binding::fault(PyExc_TypeError, "dictionary key must be a str, not '" +
                                                       binding::type_name(key) + "'");
        }
        auto k = plain_str(key);
        if (!k) return std::unexpected(std::move(k.error()));
        auto v = visit(PyTuple_GetItem(item, 1));
        if (!v) return std::unexpected(std::move(v.error()));
        if (PyDict_SetItem(out.get(), k->get(), v->get()) < 0) return binding::pending();
        return {};
    }

    // The converted value; a container is returned empty and pushed as a
    // frame to be filled.
    Result<py::Ref> visit(PyObject* value) {
        if (value == Py_None) return py::Ref::borrow(Py_None);
        if (PyBool_Check(value)) return py::Ref::borrow(value);
        if (PyLong_Check(value)) return plain_int(value);
        if (PyFloat_Check(value)) {
            const double d = PyFloat_AsDouble(value);
            if (d == -1.0 && PyErr_Occurred()) return binding::pending();
            if (!std::isfinite(d)) return py::Ref::borrow(Py_None);
            return py::Ref::steal(PyFloat_FromDouble(d));
        }
        if (PyUnicode_Check(value)) return plain_str(value);
        if (PyBytes_Check(value) || PyByteArray_Check(value)) {
            return binding::fault(PyExc_Exception, "invalid type: '" + binding::type_name(value) +
                                                       "' object is not a JSON-like value");
        }
        if (auto it = memo_.find(value); it != memo_.end()) {
            if (!it->second.done) {
                return binding::fault(PyExc_ValueError, "data contains a reference cycle");
            }
            return it->second.out;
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
        py::Ref items = py::Ref::steal(mapping ? PyMapping_Items(value) : PySequence_List(value));
        if (!items) return binding::pending();
        if (!PyList_Check(items.get())) {
            return binding::fault(PyExc_TypeError, "a mapping's items() must give a list");
        }
        py::Ref out = py::Ref::steal(mapping ? PyDict_New() : PyList_New(0));
        if (!out) return binding::pending();
        memo_[value] = MemoEntry{py::Ref::borrow(value), out, false};
        stack_.push_back(Frame{value, out, std::move(items), 0, mapping});
        return out;
    }

    std::vector<Frame> stack_;
    std::unordered_map<PyObject*, MemoEntry> memo_;
};

}  // namespace

binding::Result<py::Ref> to_json_like(PyObject* value) { return Converter{}.run(value); }

}  // namespace vellum::data

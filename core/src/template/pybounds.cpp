/*
 * Builds the callable the engine calls for its intercepted `*` and `%`, with its bounds packed as
 * a 3-tuple in the function's self slot. Each call reads that tuple back through bounds_of and
 * then takes one of two paths. A repetition goes through repeat, which compares length times count
 * against max_result before multiplying. A str % values goes through printf_widths, whose summed
 * widths and precisions are handed to check_widths once they pass the limit. Every sum is held at
 * SATURATED, so no count overflows.
 */
#include "pybounds.hpp"

#include <algorithm>

namespace vellum::template_::pybounds {

namespace {

// What the callable carries: (too_large_type, check_widths, max_result).
struct Bounds {
    PyObject* too_large_type;
    PyObject* check_widths;
    long long max_result;
};

// The items are borrowed references and stay valid while self lives. A -1 limit with an error set
// is the one conversion failure.
bool bounds_of(PyObject* self, Bounds& out) {
    if (!PyTuple_Check(self) || PyTuple_Size(self) != 3) {
        PyErr_SetString(PyExc_SystemError, "call_binop without its bounds");
        return false;
    }
    out.too_large_type = PyTuple_GetItem(self, 0);
    out.check_widths = PyTuple_GetItem(self, 1);
    out.max_result = PyLong_AsLongLong(PyTuple_GetItem(self, 2));
    return !(out.max_result == -1 && PyErr_Occurred());
}

bool repeatable(PyObject* v) {
    return PyUnicode_Check(v) || PyBytes_Check(v) || PyList_Check(v) || PyTuple_Check(v);
}

// left * right where one side is a sequence: refused when the count is an
// integer and the result would pass the limit.
PyObject* repeat(const Bounds& bounds, PyObject* left, PyObject* right) {
    // Reached only when a side is repeatable. In list * list the count is not an int, so the plain
    // multiply raises its own TypeError.
    PyObject* const seq = repeatable(left) ? left : right;
    PyObject* const count = seq == left ? right : left;
    if (PyLong_Check(count)) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(count, &overflow);
        if (n == -1 && overflow == 0 && PyErr_Occurred()) return nullptr;
        const Py_ssize_t length = PyObject_Size(seq);
        if (length < 0) return nullptr;
        // Dividing avoids overflowing n * length. With max_result 1000 and length 10, n = 101 is
        // refused because 101 > 100. An empty sequence, a zero or negative count, or a negative
        // overflow gives an empty result and passes.
        const bool too_large =
            length > 0 && (overflow > 0 || (n > 0 && n > bounds.max_result / length));
        if (too_large) {
            // The size for the message, exactly, as the interpreter counts.
            py::Ref length_obj = py::Ref::steal(PyLong_FromSsize_t(length));
            py::Ref size = length_obj ? py::Ref::steal(PyNumber_Multiply(length_obj.get(), count))
                                      : py::Ref{};
            if (!size) return nullptr;
            const char* unit = PyUnicode_Check(seq) || PyBytes_Check(seq) ? "characters" : "items";
            PyErr_Format(bounds.too_large_type,
                         "repetition would make %S %s, more than the limit of %lld", size.get(),
                         unit, bounds.max_result);
            return nullptr;
        }
    }
    return PyNumber_Multiply(left, right);
}

// Widths and their sums stop growing here (the engine's side counts the
// same way).
constexpr long long SATURATED = 1'000'000'000'000'000'000;

void add_saturating(long long& total, long long amount) {
    // The sum is compared against SATURATED - total so it never overflows, which needs total ≤
    // SATURATED. For example, SATURATED - 5 plus 10 gives SATURATED.
    total = amount > SATURATED - total ? SATURATED : total + amount;
}

// The widths and precisions of the conversions of `fmt % values`, summed:
// "*" takes its number from the values, as the operator does. False with an
// error set on an interpreter failure.
bool printf_widths(PyObject* fmt, PyObject* values, long long& total) {
    const Py_ssize_t n = PyUnicode_GetLength(fmt);
    if (n < 0) return false;
    const bool tuple = PyTuple_Check(values);
    const Py_ssize_t count = tuple ? PyTuple_Size(values) : 1;
    Py_ssize_t next_value = 0;
    Py_ssize_t i = 0;
    // Reads past the end give 0, which matches no digit, flag or '*', so every scan stops there.
    const auto at = [&](Py_ssize_t k) -> Py_UCS4 { return k < n ? PyUnicode_ReadChar(fmt, k) : 0; };
    // A number written in the format, or taken from the values for "*".
    const auto amount = [&]() -> long long {
        if (at(i) == '*') {
            ++i;
            // A missing or non-int value counts 0 and a negative one is clamped to 0. A failed
            // conversion's error is cleared, and its -1 also counts 0.
            PyObject* v = next_value < count ? (tuple ? PyTuple_GetItem(values, next_value) : values)
                                             : nullptr;
            ++next_value;
            if (v == nullptr || !PyLong_Check(v)) return 0;
            int overflow = 0;
            const long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
            if (x == -1 && overflow == 0) PyErr_Clear();
            return overflow > 0 ? SATURATED : std::min(std::max(x, 0LL), SATURATED);
        }
        long long x = 0;
        for (Py_UCS4 c = at(i); c >= '0' && c <= '9'; c = at(++i)) {
            // The next x * 10 + digit is allowed only when it stays at or below SATURATED.
            x = x > (SATURATED - (c - '0')) / 10 ? SATURATED : x * 10 + (c - '0');
        }
        return x;
    };
    total = 0;
    while (i < n) {
        if (at(i++) != '%') continue;
        bool keyed = false;
        // A keyed conversion reads its value from a mapping, so it does not advance next_value.
        // The depth count lets the key hold nested parentheses, and i ends just past the closing
        // one.
        if (at(i) == '(') {
            // A mapping key, up to its balancing parenthesis.
            keyed = true;
            int depth = 0;
            for (; i < n; ++i) {
                const Py_UCS4 c = at(i);
                if (c == '(') ++depth;
                if (c == ')' && --depth == 0) break;
            }
            ++i;
        }
        for (Py_UCS4 c = at(i); c == '-' || c == '#' || c == '0' || c == ' ' || c == '+'; c = at(++i)) {
        }
        add_saturating(total, amount());
        if (at(i) == '.') {
            ++i;
            add_saturating(total, amount());
        }
        if (const Py_UCS4 c = at(i); c == 'h' || c == 'l' || c == 'L') ++i;
        const Py_UCS4 kind = at(i++);
        // "%%" consumes no value.
        if (kind != '%' && !keyed) ++next_value;
    }
    // A failure from reading a character shows here as a pending error.
    return !PyErr_Occurred();
}

// call_binop(context, operator, left, right).
PyObject* call_binop(PyObject* self, PyObject* args) {
    Bounds bounds{};
    if (!bounds_of(self, bounds)) return nullptr;
    PyObject* context = nullptr;
    PyObject* op = nullptr;
    PyObject* left = nullptr;
    PyObject* right = nullptr;
    if (!PyArg_UnpackTuple(args, "call_binop", 4, 4, &context, &op, &left, &right)) return nullptr;
    if (PyUnicode_CompareWithASCIIString(op, "*") == 0) {
        if (repeatable(left) || repeatable(right)) return repeat(bounds, left, right);
        return PyNumber_Multiply(left, right);
    }
    if (PyUnicode_CompareWithASCIIString(op, "%") == 0) {
        if (PyUnicode_Check(left)) {
            long long total = 0;
            if (!printf_widths(left, right, total)) return nullptr;
            // check_widths is expected to raise. If it returns instead, its result is dropped and
            // the formatting still runs.
            if (total > bounds.max_result) {
                py::Ref total_obj = py::Ref::steal(PyLong_FromLongLong(total));
                if (!total_obj) return nullptr;
                py::Ref done = py::Ref::steal(
                    PyObject_CallFunctionObjArgs(bounds.check_widths, total_obj.get(), nullptr));
                if (!done) return nullptr;
            }
        }
        return PyNumber_Remainder(left, right);
    }
    PyErr_Format(PyExc_SystemError, "operator %R is not intercepted", op);
    return nullptr;
}

// Every callable made from this definition points at it, so it must outlive them all.
PyMethodDef CALL_BINOP_DEF = {"call_binop", call_binop, METH_VARARGS, nullptr};

}  // namespace

PyObject* binop_callable(PyObject* too_large_type, PyObject* check_widths, long long max_result) {
    py::Ref limit = py::Ref::steal(PyLong_FromLongLong(max_result));
    if (!limit) return nullptr;
    // PyCFunction_NewEx takes its own reference to the tuple, so releasing `self` here leaves the
    // tuple owned by the function.
    py::Ref self = py::Ref::steal(PyTuple_Pack(3, too_large_type, check_widths, limit.get()));
    if (!self) return nullptr;
    return PyCFunction_NewEx(&CALL_BINOP_DEF, self.get(), nullptr);
}

}  // namespace vellum::template_::pybounds

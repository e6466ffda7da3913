#include "pyfilters.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "filters.hpp"
#include "functions.hpp"

namespace vellum::template_::pyfilters {

namespace {

// The engine's invalid-operation exception type and its undefined-value
// base class (owned, set once).
PyObject* g_fault_type = nullptr;
PyObject* g_undefined_type = nullptr;

// The UTF-8 text of a str object; `holder` keeps the bytes alive.
bool utf8_of_str(PyObject* str, py::Ref& holder, std::string_view& out) {
    holder = py::Ref::steal(PyUnicode_AsUTF8String(str));
    if (!holder) return false;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(holder.get(), &data, &size) < 0) return false;
    out = std::string_view(data, static_cast<std::size_t>(size));
    return true;
}

// The text a value prints as.
bool text_of(PyObject* value, py::Ref& holder, std::string_view& out) {
    py::Ref str = py::Ref::steal(PyObject_Str(value));
    return str && utf8_of_str(str.get(), holder, out);
}

// An interrupt, an exit or an allocation failure, which pass through
// unchanged.
bool passthrough_pending() {
    return PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) ||
           PyErr_ExceptionMatches(PyExc_SystemExit) || PyErr_ExceptionMatches(PyExc_MemoryError);
}

// How a fault shows the value given: "None", else its repr after its type's
// name unless the repr starts with it, cut short: "str '12.50'", "bool
// True", "Markup('12.50')". A value that cannot show itself is named by its
// type; nothing when an error that passes through is pending.
std::optional<std::string> shown(PyObject* value) {
    if (value == Py_None) return "None";
    constexpr Py_ssize_t MAX_REPR = 60;
    std::string type, repr;
    py::Ref holder;
    std::string_view text;
    py::Ref type_name = py::Ref::steal(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__"));
    if (type_name && PyUnicode_Check(type_name.get()) &&
        utf8_of_str(type_name.get(), holder, text)) {
        type = text;
    }
    py::Ref repr_obj = py::Ref::steal(PyObject_Repr(value));
    const Py_ssize_t length = repr_obj ? PyUnicode_GetLength(repr_obj.get()) : -1;
    if (length > MAX_REPR) {
        repr_obj = py::Ref::steal(PyUnicode_Substring(repr_obj.get(), 0, MAX_REPR - 1));
    }
    if (repr_obj && utf8_of_str(repr_obj.get(), holder, text)) {
        repr = text;
        if (length > MAX_REPR) repr += "\u2026";
    }
    if (PyErr_Occurred()) {
        if (passthrough_pending()) return std::nullopt;
        PyErr_Clear();
    }
    if (repr.empty()) return type.empty() ? "an object" : type;
    if (type.empty() || repr.starts_with(type + "(")) return repr;
    return type + " " + repr;
}

PyObject* fault(std::string_view message) {
    py::Ref text = py::Ref::steal(
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (text) PyErr_SetObject(g_fault_type, text.get());
    return nullptr;
}

// The fault "<message>, got <value>". An undefined value raises the
// engine's undefined error instead, as any other use of it does.
PyObject* refuse(std::string_view message, PyObject* value, std::string_view note = {}) {
    const int undefined = PyObject_IsInstance(value, g_undefined_type);
    if (undefined < 0) return nullptr;
    if (undefined == 1) {
        // An undefined value fails when asked for a number, with the name it was looked up by.
        py::Ref number = py::Ref::steal(PyNumber_Float(value));
        if (PyErr_Occurred()) return nullptr;
    }
    const std::optional<std::string> given = shown(value);
    if (!given) return nullptr;
    return fault(std::string(message) + ", got " + *given + std::string(note));
}

std::string must_be(const char* filter, const char* arg, std::string_view what) {
    return std::string(filter) + "(): " + arg + " must be " + std::string(what);
}

// An int, not a bool.
bool is_integer(PyObject* value) { return PyLong_Check(value) && !PyBool_Check(value); }

// An int's value when it fits in 64 bits, else `overflow` -1 or 1; anything
// but an int is refused as not being `what`. False with an error set.
bool read_integer(const char* filter, const char* arg, std::string_view what, PyObject* value,
                  long long& n, int& overflow) {
    if (!is_integer(value)) {
        refuse(must_be(filter, arg, what), value);
        return false;
    }
    n = PyLong_AsLongLongAndOverflow(value, &overflow);
    return !(n == -1 && PyErr_Occurred());
}

// An amount: an int exactly, a float by its shortest text; a bool or
// anything else is refused.
bool read_amount(const char* filter, const char* arg, PyObject* value, filters::Decimal& out) {
    if (PyFloat_Check(value)) {
        const double x = PyFloat_AsDouble(value);
        if (x == -1.0 && PyErr_Occurred()) return false;
        out = filters::decimal_of(x);
        return true;
    }
    long long n = 0;
    int overflow = 0;
    if (!read_integer(filter, arg, "a number", value, n, overflow)) return false;
    std::optional<filters::Decimal> exact;
    if (overflow == 0) {
        char buf[24];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
        exact = filters::decimal_of_integer(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    } else {
        // Beyond 64 bits (a literal or an arithmetic result): its decimal digits.
        py::Ref digits = py::Ref::steal(PyNumber_ToBase(value, 10));
        py::Ref holder;
        std::string_view text;
        if (!digits || !utf8_of_str(digits.get(), holder, text)) return false;
        exact = filters::decimal_of_integer(text);
    }
    if (!exact) {
        PyErr_SetString(PyExc_SystemError, "an integer's decimal text is not digits");
        return false;
    }
    out = std::move(*exact);
    return true;
}

// An integer argument; one beyond 64 bits is clamped, for the filter's
// range check to refuse. Absent or None gives nothing when optional.
bool read_int(const char* filter, const char* arg, PyObject* value, bool optional,
              std::optional<std::int64_t>& out) {
    if (optional && (value == nullptr || value == Py_None)) return true;
    long long n = 0;
    int overflow = 0;
    if (!read_integer(filter, arg, "an integer", value, n, overflow)) return false;
    out = overflow == 0   ? n
          : overflow > 0 ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::int64_t>::min();
    return true;
}

// An optional text argument: absent or None gives nothing; anything but a
// str is refused.
bool read_text(const char* filter, const char* arg, PyObject* value, py::Ref& holder,
               std::optional<std::string_view>& out, std::string_view note = {}) {
    if (value == nullptr || value == Py_None) return true;
    if (!PyUnicode_Check(value)) {
        refuse(must_be(filter, arg, "text"), value, PyBool_Check(value) ? note : "");
        return false;
    }
    std::string_view text;
    if (!utf8_of_str(value, holder, text)) return false;
    out = text;
    return true;
}

PyObject* to_str(const std::string& text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The filtered value and the arguments after it, in order, as given.
using Given = std::array<PyObject*, 3>;

// A filter's text, or its fault naming the value given for the argument it
// is about.
PyObject* finish(const filters::Result& result, const Given& given) {
    if (result) return to_str(*result);
    PyObject* value = given[result.error().arg];
    return refuse(result.error().message, value != nullptr ? value : Py_None);
}

char** keywords(const char** names) { return const_cast<char**>(names); }

// number() and percent() share their arguments.
template <typename F>
PyObject* amount_filter(const char* format, const char* name, PyObject* args, PyObject* kwargs,
                        F&& call) {
    static const char* names[] = {"value", "decimals", nullptr};
    PyObject* value = nullptr;
    PyObject* decimals_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords(names), &value,
                                     &decimals_obj)) {
        return nullptr;
    }
    filters::Decimal amount;
    std::optional<std::int64_t> decimals;
    if (!read_amount(name, "value", value, amount) ||
        !read_int(name, "decimals", decimals_obj, true, decimals)) {
        return nullptr;
    }
    return finish(call(amount, decimals), {value, decimals_obj, nullptr});
}

PyObject* py_number(PyObject* args, PyObject* kwargs) {
    return amount_filter("O|O:number", "number", args, kwargs, filters::number);
}

PyObject* py_percent(PyObject* args, PyObject* kwargs) {
    return amount_filter("O|O:percent", "percent", args, kwargs, filters::percent);
}

PyObject* py_currency(PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"amount", "code", "locale", nullptr};
    PyObject* amount_obj = nullptr;
    PyObject* code_obj = nullptr;
    PyObject* locale_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:currency", keywords(names), &amount_obj,
                                     &code_obj, &locale_obj)) {
        return nullptr;
    }
    filters::Decimal amount;
    if (!read_amount("currency", "amount", amount_obj, amount)) return nullptr;
    if (!PyUnicode_Check(code_obj)) return refuse(filters::CURRENCY_CODE_FAULT, code_obj);
    py::Ref code_holder, locale_holder;
    std::optional<std::string_view> code, locale;
    if (!read_text("currency", "code", code_obj, code_holder, code) ||
        !read_text("currency", "locale", locale_obj, locale_holder, locale)) {
        return nullptr;
    }
    return finish(filters::currency(amount, *code, locale), {amount_obj, code_obj, locale_obj});
}

PyObject* py_ordinal(PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"n", nullptr};
    PyObject* n_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:ordinal", keywords(names), &n_obj)) {
        return nullptr;
    }
    long long n = 0;
    if (is_integer(n_obj)) {
        int overflow = 0;
        if (!read_integer("ordinal", "n", "a whole number", n_obj, n, overflow)) return nullptr;
        if (overflow != 0) return refuse("ordinal(): n must be within the 64-bit range", n_obj);
    } else if (PyFloat_Check(n_obj)) {
        // A whole float counts as its integer (an amount of 3.0 days).
        const double x = PyFloat_AsDouble(n_obj);
        if (x == -1.0 && PyErr_Occurred()) return nullptr;
        if (x != std::floor(x) || std::isinf(x)) {
            return refuse("ordinal(): n must be a whole number", n_obj);
        }
        if (!(x >= -0x1p63 && x < 0x1p63)) {
            return refuse("ordinal(): n must be within the 64-bit range", n_obj);
        }
        n = static_cast<long long>(x);
    } else {
        return refuse("ordinal(): n must be a whole number", n_obj);
    }
    return to_str(filters::ordinal(n));
}

PyObject* py_pad(PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"value", "width", "fill", nullptr};
    PyObject* value = nullptr;
    PyObject* width_obj = nullptr;
    PyObject* fill_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:pad", keywords(names), &value, &width_obj,
                                     &fill_obj)) {
        return nullptr;
    }
    py::Ref text_holder, fill_holder;
    std::string_view text;
    std::optional<std::int64_t> width;
    std::optional<std::string_view> fill;
    if (!read_int("pad", "width", width_obj, false, width) ||
        !read_text("pad", "fill", fill_obj, fill_holder, fill) ||
        !text_of(value, text_holder, text)) {
        return nullptr;
    }
    return finish(filters::pad(text, *width, fill), {value, width_obj, fill_obj});
}

PyObject* py_truncate(PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"value", "length", "end", nullptr};
    PyObject* value = nullptr;
    PyObject* length_obj = nullptr;
    PyObject* end_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:truncate", keywords(names), &value,
                                     &length_obj, &end_obj)) {
        return nullptr;
    }
    py::Ref text_holder, end_holder;
    std::string_view text;
    std::optional<std::int64_t> length;
    std::optional<std::string_view> end;
    // truncate(8, true) is the engine's own filter's killwords.
    if (!read_int("truncate", "length", length_obj, false, length) ||
        !read_text("truncate", "end", end_obj, end_holder, end,
                   " (Jinja's killwords argument is not supported)") ||
        !text_of(value, text_holder, text)) {
        return nullptr;
    }
    return finish(filters::truncate(text, *length, end), {value, length_obj, end_obj});
}

PyObject* py_wordwrap(PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"value", "width", nullptr};
    PyObject* value = nullptr;
    PyObject* width_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:wordwrap", keywords(names), &value,
                                     &width_obj)) {
        return nullptr;
    }
    py::Ref text_holder;
    std::string_view text;
    std::optional<std::int64_t> width;
    if (!read_int("wordwrap", "width", width_obj, false, width) ||
        !text_of(value, text_holder, text)) {
        return nullptr;
    }
    return finish(filters::wordwrap(text, *width), {value, width_obj, nullptr});
}

// date() and datetime() share their argument handling.
template <typename F>
PyObject* date_like(const char* format, const char* name, PyObject* args, PyObject* kwargs,
                    F&& call) {
    static const char* names[] = {"value", "format", "tz", nullptr};
    PyObject* value = nullptr;
    PyObject* format_obj = nullptr;
    PyObject* tz_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords(names), &value, &format_obj,
                                     &tz_obj)) {
        return nullptr;
    }
    py::Ref value_holder, format_holder, tz_holder;
    filters::DateValue date_value;
    if (PyUnicode_Check(value)) {
        date_value.is_text = true;
        if (!utf8_of_str(value, value_holder, date_value.text)) return nullptr;
    } else {
        bool done = false;
        if (PyBytes_Check(value)) {
            // Bytes that are valid UTF-8 count as text.
            char* data = nullptr;
            Py_ssize_t size = 0;
            if (PyBytes_AsStringAndSize(value, &data, &size) < 0) return nullptr;
            py::Ref decoded = py::Ref::steal(PyUnicode_DecodeUTF8(data, size, "strict"));
            if (decoded) {
                date_value.is_text = true;
                date_value.text = std::string_view(data, static_cast<std::size_t>(size));
                done = true;
            } else if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
                PyErr_Clear();
            } else {
                return nullptr;
            }
        }
        if (!done && !text_of(value, value_holder, date_value.text)) return nullptr;
    }
    std::optional<std::string_view> fmt, tz;
    if (!read_text(name, "format", format_obj, format_holder, fmt) ||
        !read_text(name, "tz", tz_obj, tz_holder, tz)) {
        return nullptr;
    }
    return finish(call(date_value, fmt, tz), {value, format_obj, tz_obj});
}

PyObject* py_date(PyObject* args, PyObject* kwargs) {
    return date_like("O|OO:date", "date", args, kwargs, filters::date);
}

PyObject* py_datetime(PyObject* args, PyObject* kwargs) {
    return date_like("O|OO:datetime", "datetime", args, kwargs, filters::datetime);
}

PyObject* py_now(PyObject*, PyObject*) {
    auto value = functions::now();
    if (!value) return fault(value.error());
    return PyLong_FromLongLong(*value);
}

// The names the engine knows the filters by, for the entry points.
constexpr char CURRENCY[] = "currency", NUMBER[] = "number", PERCENT[] = "percent",
               ORDINAL[] = "ordinal", PAD[] = "pad", TRUNCATE[] = "truncate",
               WORDWRAP[] = "wordwrap", DATE[] = "date", DATETIME[] = "datetime";

// A filter's entry point from the engine. No C++ exception may reach the
// interpreter: an allocation failure is the engine's invalid-operation fault
// naming the filter.
template <const char* Name, PyObject* (*Filter)(PyObject*, PyObject*)>
PyObject* entry(PyObject*, PyObject* args, PyObject* kwargs) {
    try {
        return Filter(args, kwargs);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return fault(std::string(Name) + "(): out of memory");
}

// An entry point as the method table holds it.
template <const char* Name, PyObject* (*Filter)(PyObject*, PyObject*)>
PyMethodDef def() {
    using WithKeywords = PyObject* (*)(PyObject*, PyObject*, PyObject*);
    const WithKeywords f = entry<Name, Filter>;
    return {Name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)),
            METH_VARARGS | METH_KEYWORDS, nullptr};
}

PyMethodDef FILTERS[] = {
    def<CURRENCY, py_currency>(), def<NUMBER, py_number>(),     def<PERCENT, py_percent>(),
    def<ORDINAL, py_ordinal>(),   def<PAD, py_pad>(),           def<TRUNCATE, py_truncate>(),
    def<WORDWRAP, py_wordwrap>(), def<DATE, py_date>(),         def<DATETIME, py_datetime>(),
};

PyMethodDef NOW_DEF = {"now", py_now, METH_NOARGS, nullptr};

// ---- output escaping ---------------------------------------------------------------

// True when escaping `value` leaves its text as it is: an exact str with none
// of & < > ' ", or an exact int, float or bool, or None (none of which has
// __html__).
bool escapes_to_itself(PyObject* value) {
    if (PyUnicode_CheckExact(value)) {
        const Py_ssize_t length = PyUnicode_GetLength(value);
        if (length < 0) {
            PyErr_Clear();
            return false;
        }
        for (const Py_UCS4 c : {U'&', U'<', U'>', U'\'', U'"'}) {
            const Py_ssize_t at = PyUnicode_FindChar(value, c, 0, length, 1);
            if (at == -2) PyErr_Clear();
            if (at != -1) return false;
        }
        return true;
    }
    return PyLong_CheckExact(value) || PyFloat_CheckExact(value) || PyBool_Check(value) ||
           value == Py_None;
}

// The escape of one output value; `self` is the engine's own escape. Output
// values are only ever joined into text, so a value whose escaped text is its
// own text is given as that text, without the general path's failed
// __html__ lookups and Markup construction; everything else goes to the
// engine's escape.
PyObject* py_quick_escape(PyObject* self, PyObject* value) {
    if (!escapes_to_itself(value)) return PyObject_CallFunctionObjArgs(self, value, nullptr);
    if (PyUnicode_CheckExact(value)) {
        Py_INCREF(value);
        return value;
    }
    return PyObject_Str(value);
}

PyMethodDef QUICK_ESCAPE_DEF = {"escape", py_quick_escape, METH_O, nullptr};

// quick_escape(escape): the quick escape in front of the engine's escape.
PyObject* py_make_quick_escape(PyObject*, PyObject* escape) {
    return PyCFunction_NewEx(&QUICK_ESCAPE_DEF, escape, nullptr);
}

PyMethodDef MAKE_QUICK_ESCAPE_DEF = {"quick_escape", py_make_quick_escape, METH_O, nullptr};

bool insert(PyObject* dict, PyMethodDef* def) {
    py::Ref fn = py::Ref::steal(PyCFunction_NewEx(def, nullptr, nullptr));
    return fn && PyDict_SetItemString(dict, def->ml_name, fn.get()) == 0;
}

}  // namespace

bool register_all(PyObject* filters_dict, PyObject* globals, PyObject* fault_type,
                  PyObject* undefined_type) {
    if (g_fault_type == nullptr) {
        Py_INCREF(fault_type);
        g_fault_type = fault_type;
        Py_INCREF(undefined_type);
        g_undefined_type = undefined_type;
    }
    for (PyMethodDef& def : FILTERS) {
        if (!insert(filters_dict, &def)) return false;
    }
    // The functions date and datetime are the filters of those names.
    return insert(globals, &FILTERS[7]) && insert(globals, &FILTERS[8]) &&
           insert(globals, &NOW_DEF);
}

PyObject* quick_escape_factory() { return PyCFunction_NewEx(&MAKE_QUICK_ESCAPE_DEF, nullptr, nullptr); }

}  // namespace vellum::template_::pyfilters

#include "pyfilters.hpp"

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "filters.hpp"
#include "functions.hpp"

namespace vellum::template_::pyfilters {

namespace {

// The engine's invalid-operation exception type (owned, set once).
PyObject* g_fault_type = nullptr;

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

// An optional text argument: absent or None gives nothing.
bool optional_text(PyObject* value, py::Ref& holder, std::optional<std::string_view>& out) {
    if (value == nullptr || value == Py_None) return true;
    std::string_view text;
    if (!text_of(value, holder, text)) return false;
    out = text;
    return true;
}

// An optional integer argument: absent or None gives nothing; anything but
// an integer is the engine's conversion fault (a TypeError).
bool optional_int(PyObject* value, const char* what, std::optional<std::int64_t>& out) {
    if (value == nullptr || value == Py_None) return true;
    if (!PyLong_Check(value)) {
        py::Ref type_name = py::Ref::steal(
            PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__"));
        if (type_name) PyErr_Format(PyExc_TypeError, "%s must be an integer, not %S", what, type_name.get());
        return false;
    }
    const long long v = PyLong_AsLongLong(value);
    if (v == -1 && PyErr_Occurred()) return false;
    out = v;
    return true;
}

PyObject* fault(std::string_view message) {
    py::Ref text = py::Ref::steal(
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (text) PyErr_SetObject(g_fault_type, text.get());
    return nullptr;
}

PyObject* to_str(const std::string& text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Runs a filter body; a fault text or an allocation failure becomes the
// engine's invalid-operation fault naming the filter.
template <typename F>
PyObject* run(const char* name, F&& body) {
    try {
        filters::Result result = body();
        if (!result) return fault(result.error());
        return to_str(*result);
    } catch (const std::bad_alloc&) {
        return fault(std::string(name) + "(): out of memory");
    } catch (const std::length_error&) {
        return fault(std::string(name) + "(): out of memory");
    }
}

char** keywords(const char** names) { return const_cast<char**>(names); }

PyObject* py_number(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"value", "decimals", nullptr};
    double value = 0;
    PyObject* decimals_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d|O:number", keywords(names), &value,
                                     &decimals_obj)) {
        return nullptr;
    }
    std::optional<std::int64_t> decimals;
    if (!optional_int(decimals_obj, "number(): decimals", decimals)) return nullptr;
    return run("number", [&] { return filters::number(value, decimals); });
}

PyObject* py_percent(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"value", "decimals", nullptr};
    double value = 0;
    PyObject* decimals_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d|O:percent", keywords(names), &value,
                                     &decimals_obj)) {
        return nullptr;
    }
    std::optional<std::int64_t> decimals;
    if (!optional_int(decimals_obj, "percent(): decimals", decimals)) return nullptr;
    return run("percent", [&] { return filters::percent(value, decimals); });
}

PyObject* py_currency(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"amount", "code", "locale", nullptr};
    double amount = 0;
    PyObject* code_obj = nullptr;
    PyObject* locale_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dO|O:currency", keywords(names), &amount,
                                     &code_obj, &locale_obj)) {
        return nullptr;
    }
    // Currency codes are upper-cased with the interpreter's Unicode rules.
    py::Ref code_str = py::Ref::steal(PyObject_Str(code_obj));
    if (!code_str) return nullptr;
    py::Ref upper = py::Ref::steal(PyObject_CallMethod(code_str.get(), "upper", nullptr));
    py::Ref code_holder, locale_holder;
    std::string_view code;
    std::optional<std::string_view> locale;
    if (!upper || !utf8_of_str(upper.get(), code_holder, code) ||
        !optional_text(locale_obj, locale_holder, locale)) {
        return nullptr;
    }
    return run("currency",
               [&]() -> filters::Result { return filters::currency(amount, code, locale); });
}

PyObject* py_ordinal(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"n", nullptr};
    long long n = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "L:ordinal", keywords(names), &n)) {
        return nullptr;
    }
    return run("ordinal", [&]() -> filters::Result { return filters::ordinal(n); });
}

PyObject* py_pad(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"value", "width", "fill", nullptr};
    PyObject* value = nullptr;
    long long width = 0;
    PyObject* fill_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OL|O:pad", keywords(names), &value, &width,
                                     &fill_obj)) {
        return nullptr;
    }
    py::Ref text_holder, fill_holder;
    std::string_view text;
    std::optional<std::string_view> fill;
    if (!text_of(value, text_holder, text) || !optional_text(fill_obj, fill_holder, fill)) {
        return nullptr;
    }
    return run("pad", [&] { return filters::pad(text, width, fill); });
}

PyObject* py_truncate(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"value", "length", "end", nullptr};
    PyObject* value = nullptr;
    long long length = 0;
    PyObject* end_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OL|O:truncate", keywords(names), &value,
                                     &length, &end_obj)) {
        return nullptr;
    }
    py::Ref text_holder, end_holder;
    std::string_view text;
    std::optional<std::string_view> end;
    if (!text_of(value, text_holder, text) || !optional_text(end_obj, end_holder, end)) {
        return nullptr;
    }
    return run("truncate", [&] { return filters::truncate(text, length, end); });
}

PyObject* py_wordwrap(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"value", "width", nullptr};
    PyObject* value = nullptr;
    long long width = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OL:wordwrap", keywords(names), &value,
                                     &width)) {
        return nullptr;
    }
    py::Ref text_holder;
    std::string_view text;
    if (!text_of(value, text_holder, text)) return nullptr;
    return run("wordwrap", [&] { return filters::wordwrap(text, width); });
}

// date() and datetime() share their argument handling.
template <typename F>
PyObject* date_like(const char* format, PyObject* args, PyObject* kwargs, F&& call) {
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
    if (!optional_text(format_obj, format_holder, fmt) || !optional_text(tz_obj, tz_holder, tz)) {
        return nullptr;
    }
    return run("date", [&] { return call(date_value, fmt, tz); });
}

PyObject* py_date(PyObject*, PyObject* args, PyObject* kwargs) {
    return date_like("O|OO:date", args, kwargs, filters::date);
}

PyObject* py_datetime(PyObject*, PyObject* args, PyObject* kwargs) {
    return date_like("O|OO:datetime", args, kwargs, filters::datetime);
}

PyObject* py_now(PyObject*, PyObject*) {
    auto value = functions::now();
    if (!value) return fault(value.error());
    return PyLong_FromLongLong(*value);
}

// PyCFunction with keywords, as the method table wants it.
template <PyObject* (*F)(PyObject*, PyObject*, PyObject*)>
PyCFunction with_keywords() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

PyMethodDef FILTERS[] = {
    {"currency", with_keywords<py_currency>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"number", with_keywords<py_number>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"percent", with_keywords<py_percent>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"ordinal", with_keywords<py_ordinal>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"pad", with_keywords<py_pad>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"truncate", with_keywords<py_truncate>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"wordwrap", with_keywords<py_wordwrap>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"date", with_keywords<py_date>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"datetime", with_keywords<py_datetime>(), METH_VARARGS | METH_KEYWORDS, nullptr},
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

bool register_all(PyObject* filters_dict, PyObject* globals, PyObject* fault_type) {
    if (g_fault_type == nullptr) {
        Py_INCREF(fault_type);
        g_fault_type = fault_type;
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

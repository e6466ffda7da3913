#pragma once
// The sandbox's bound on what one expression may build: repetition and
// printf-style formatting, intercepted by the engine as its `*` and `%`
// operators, are refused when their result would pass the limit.
#include "../pyref.hpp"

namespace vellum::template_::pybounds {

// The callable call_binop(context, operator, left, right) for the engine's
// intercepted "*" and "%". A repetition of a str, bytes, list or tuple whose
// result would hold more than `max_result` characters or items raises
// `too_large_type`; a str % values whose widths and precisions add up to more
// than that is passed to `check_widths(total)`, which raises. Everything else
// is the plain operator. New reference; null with an error set on failure.
PyObject* binop_callable(PyObject* too_large_type, PyObject* check_widths, long long max_result);

}  // namespace vellum::template_::pybounds

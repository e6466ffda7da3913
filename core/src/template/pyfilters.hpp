#pragma once
// The filters and functions as interpreter callables.
#include "../pyref.hpp"

namespace vellum::template_::pyfilters {

// Inserts the nine filters into `filters` and the functions date, datetime
// and now into `globals` (both dicts), in that order. Faults of the
// callables are raised as `fault_type` (the engine's invalid-operation
// exception); an argument that is an instance of `undefined_type` (the
// engine's undefined value) raises its own error. False with an interpreter
// error set on failure.
bool register_all(PyObject* filters, PyObject* globals, PyObject* fault_type,
                  PyObject* undefined_type);

// The callable quick_escape(escape): it returns the engine's output escape in
// front of `escape`, giving a value whose escaped text is its own text (a
// plain str without & < > ' ", a number, a bool or None) as that text
// without the general path's lookups. New reference; null with an error set
// on failure.
PyObject* quick_escape_factory();

}  // namespace vellum::template_::pyfilters

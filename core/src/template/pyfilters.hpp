#pragma once
// The filters and functions as interpreter callables.
#include "../pyref.hpp"

namespace vellum::template_::pyfilters {

// Inserts the nine filters into `filters` and the functions date, datetime
// and now into `globals` (both dicts), in that order. Faults of the
// callables are raised as `fault_type` (the engine's invalid-operation
// exception). False with an interpreter error set on failure.
bool register_all(PyObject* filters, PyObject* globals, PyObject* fault_type);

}  // namespace vellum::template_::pyfilters

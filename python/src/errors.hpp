#pragma once
// The exception class VellumPdfError and the mapping of library faults to it.
#include <string_view>

#include "../../core/src/append.hpp"
#include "../../core/src/error.hpp"
#include "../../core/src/pyref.hpp"

namespace vellum::errors {

// The class, once created (null before module initialisation).
PyObject* exception_type();
// Creates the class once per process (module initialisation); null with a
// Python error set on failure.
PyObject* create_exception_type();

// A VellumPdfError instance carrying code, span and message, or, when the
// interpreter fails while filling it, the exception of that failure.
py::Ref build(error::ErrorCode code, std::string_view message, const error::Span& span);
py::Ref build(const error::CompileError& err);
py::Ref from_append(const append::AppendError& err);

// Takes the interpreter's pending exception (normalised) and clears it.
py::Ref pending();

// Raises `exc` (an exception instance) in the interpreter.
void raise(const py::Ref& exc);

}  // namespace vellum::errors

#pragma once
// Library values handed back to Python.
#include <expected>

#include "../../core/src/error.hpp"
#include "../../core/src/pyref.hpp"

namespace vellum::convert {

// One dictionary per lint, in order, with the keys "code", "message", "line"
// and "col"; or the interpreter's exception when one cannot be filled.
std::expected<py::Ref, py::Ref> diagnostics_to_py(const error::Diagnostics& diagnostics);

}  // namespace vellum::convert

#pragma once
// Compiling a template source into a reusable program, and rendering one of
// its named templates against a context.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "../error.hpp"
#include "../options.hpp"
#include "../pyref.hpp"

namespace vellum::template_ {

// A compiled template environment: "__main__", the running regions
// "__header__"/"__footer__" when declared, and the named partials.
// Immutable once compiled; shared by renders on any thread.
struct Program {
    py::Ref env;
    bool has_header = false;
    bool has_footer = false;
};

struct Compiled {
    Program program;
    error::Diagnostics diagnostics;  // always empty: a reserved channel
};

std::expected<Compiled, error::CompileError> compile(std::string_view source,
                                                     const options::CompileOptions& options);

// Renders the template `name` of `program` with `context` as its whole
// context, with `now` visible to the template function now() for the
// duration of the render only. Engine faults are mapped to error codes.
std::expected<std::string, error::CompileError> render_named(const Program& program,
                                                             std::string_view name,
                                                             PyObject* context,
                                                             std::optional<std::int64_t> now);

}  // namespace vellum::template_

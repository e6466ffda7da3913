#pragma once
// Compiling a template source into a reusable program, and rendering one of
// its named templates against a context.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.hpp"
#include "../options.hpp"
#include "../pyref.hpp"
#include "regions.hpp"

namespace vellum::template_ {

// A compiled template environment: "__main__", the running regions
// "__header__"/"__footer__" when declared, and the named partials.
// Immutable once compiled; shared by renders on any thread.
struct Program {
    py::Ref env;
    bool has_header = false;
    bool has_footer = false;
    // The template as the caller wrote it, where a fault found in rendered
    // HTML is looked for.
    std::shared_ptr<const std::string> source;
    // Findings in the template's own text, told by every render.
    std::vector<error::Lint> lints;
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

// The output of a render as UTF-8, read in place from the bytes object that
// holds it (a large document is not copied again).
struct RenderedText {
    py::Ref bytes;
    std::string_view text;  // into `bytes`
};

// render_named, without the copy into a std::string.
std::expected<RenderedText, error::CompileError> render_named_text(
    const Program& program, std::string_view name, PyObject* context,
    std::optional<std::int64_t> now);

// Called by the extension module at start-up: the engine's Python side is
// then imported from the package (vellum._template_engine), whose compiled
// code is cached, instead of compiled from the copy built into the core.
void use_engine_module();

// A fresh engine environment configured from the options (undefined-value
// policy, depth limit, block trimming, escaping) with the filters and
// functions registered. Null with an interpreter error set on failure.
py::Ref configure(const options::CompileOptions& options);

// The depth limit of includes, imports and macro calls: 0 selects 64,
// anything else is capped at 500.
std::uint32_t depth_limit(std::uint32_t max_include_depth);

// Adds a running band's content, switch-rewritten, under `name`; false when
// there is none. `origin` is the whole template (a str), which the band's
// faults are told in.
std::expected<bool, error::CompileError> add_region(PyObject* env, std::string_view name,
                                                    const std::optional<regions::Region>& region,
                                                    std::string_view source, PyObject* origin);

// A fault of rendered HTML (an unknown `t:` element), pointed at the element
// where the template writes it.
error::CompileError locate_in_template(const Program& program, error::CompileError err);

// Maps the interpreter's pending engine fault (consuming it) to an error.
error::CompileError map_render_err(PyObject* env);
std::unexpected<error::CompileError> map_compile_err(PyObject* env);

// KeyboardInterrupt and SystemExit raised while compiling or rendering
// reach the caller unchanged: such a fault stays set in the interpreter and
// comes back as a CompileError for which this is true. (A MemoryError is a
// Render fault, "the template ran out of memory".)
// The caller then raises the pending exception (take_interpreter_exception)
// instead of a VellumPdfError.
bool is_interpreter_exception(const error::CompileError& err);
// The pending interpreter exception as an instance, cleared from the
// interpreter; null when none is pending.
py::Ref take_interpreter_exception();

}  // namespace vellum::template_

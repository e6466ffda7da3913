#include "template.hpp"

namespace vellum::template_ {

std::expected<Compiled, error::CompileError> compile(std::string_view,
                                                     const options::CompileOptions&) {
    error::stage_not_built("template::compile");
}

std::expected<std::string, error::CompileError> render_named(const Program&, std::string_view,
                                                             PyObject*,
                                                             std::optional<std::int64_t>) {
    error::stage_not_built("template render");
}

}  // namespace vellum::template_

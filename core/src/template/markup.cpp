#include "markup.hpp"

namespace vellum::template_::markup {

std::expected<node::Document, error::CompileError> parse(std::string_view) {
    error::stage_not_built("template::markup::parse");
}

}  // namespace vellum::template_::markup

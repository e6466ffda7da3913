#pragma once
// Cutting the running header and footer out of a template source, and
// turning the page-number elements inside them into template code.
#include <optional>
#include <string>
#include <string_view>

namespace vellum::template_::regions {

struct Cut {
    std::string rest;                  // the source less the region
    std::optional<std::string> inner;  // the region's content, when one was cut
};

// Cuts the first `<t:NAME ...>...</t:NAME>` out of `source`. The opening
// tag's attributes are dropped; a region without its closing tag is not cut.
Cut take_region(std::string_view source, std::string_view name);

// Replaces `<t:NAME></t:NAME>` and every self-closing tag beginning with
// `<t:NAME` by `code`.
std::string replace_code(std::string_view source, std::string_view name, std::string_view code);

}  // namespace vellum::template_::regions

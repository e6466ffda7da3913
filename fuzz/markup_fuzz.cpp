// libFuzzer target: rendered HTML -> the document tree (the self-closing
// pre-pass, the HTML parser, conversion with `t:` elements and the nesting
// limit), and the computed styles of that tree under the default style
// sheet. A parse fault is the normal outcome of bad input; any crash,
// sanitizer report or hang is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "style/cascade.hpp"
#include "template/markup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellum;
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    auto parsed = template_::markup::parse_with_roots(html);
    if (!parsed) return 0;
    static const style::cascade::Cascade cascade = style::build_cascade("", "", {});
    (void)style::cascade::style_tree(parsed->document, cascade);
    return 0;
}

// libFuzzer target: CSS text -> the style sheet and its at-rules, the cascade,
// the computed styles of a fixed document, page geometry and layout at the
// page's width. A rejected value is the normal outcome; any crash, sanitizer
// report or hang is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "layout/layout.hpp"
#include "paginate/geometry.hpp"
#include "style/cascade.hpp"
#include "style/parser.hpp"
#include "template/markup.hpp"
#include "text/registry.hpp"

namespace {

using namespace vellum;

// Elements and attributes a style sheet can select and size.
constexpr std::string_view DOCUMENT =
    "<h1 id=top class=title>Title <em>one</em></h1>"
    "<p class='lead a b' lang=en style='color: red'>Some <b>bold</b> and <i>italic</i> text,"
    " long enough to wrap once or twice across the page's width.<br>After a break.</p>"
    "<ul><li>one</li><li class=x>two</li><li>three <span>inner</span></li></ul>"
    "<table><thead><tr><th>A</th><th colspan=2>B</th></tr></thead>"
    "<tbody><tr><td>1</td><td>2</td><td rowspan=2>3</td></tr><tr><td>4</td><td>5</td></tr>"
    "</tbody></table>"
    "<div class=flex><div>f1</div><div>f2 longer</div></div>"
    "<div class=grid><div>g1</div><div>g2</div><div>g3</div></div>"
    "<div class=float>float</div><p>text beside<t:footnote>note</t:footnote></p>"
    "<pre>  pre\n   text</pre><blockquote><p>quoted</p></blockquote><hr>";

const node::Document& document() {
    static const node::Document doc = *template_::markup::parse(DOCUMENT);
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<text::registry::FontRegistry> fonts =
        text::registry::FontRegistry::create();
    const std::string_view css(reinterpret_cast<const char*>(data), size);
    const auto cascade = style::build_cascade(css, "", {});
    const auto sheet = style::parser::parse_stylesheet(css);
    const auto styled = style::cascade::style_tree(document(), cascade);
    const auto geometry =
        paginate::geometry::resolve_geometry(sheet.at_rules, paginate::geometry::DEFAULT_GEOMETRY);
    if (!geometry) return 0;
    error::Diagnostics diagnostics;
    (void)layout::layout(styled, fonts, diagnostics,
                         geometry->width - (geometry->margin_left + geometry->margin_right));
    return 0;
}

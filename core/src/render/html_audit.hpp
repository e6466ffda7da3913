#pragma once
// Markup a render reads but does not draw, reported as UnsupportedHtml lints
// in the message form "HTML not drawn: <what> (<why>)": elements whose
// content is never drawn (images, SVG, media, embedded documents), list
// markers, and `t:` elements that draw nothing where they stand.
#include <cstdint>
#include <span>
#include <string_view>

#include "../error.hpp"
#include "../style/cascade.hpp"

namespace vellum::render {

// Reports "HTML not drawn: <what> (<why>)", once per render for each
// subject: a later finding whose message begins the same way, up to and
// including `subject` (`what` when empty), is not told again. So "<img" as
// the subject tells the first image, named by its source, and no other.
void report_html(error::Diagnostics& diagnostics, std::string_view what, std::string_view why,
                 std::string_view subject = {});

// Where a styled tree is laid out.
enum class HtmlPlace : std::uint8_t {
    Body,  // the document body, and a footnote's body at the page foot
    Band,  // a running header or footer: `t:page` and `t:pages` are its page number and count
};

// Reports what a styled tree holds that draws nothing. Content that makes no
// box (display: none, hidden, scripts and the like) is not looked into, nor
// is the content of `t:` elements, which is not laid out where they stand.
void audit_html(std::span<const style::cascade::StyledNode> nodes, HtmlPlace place,
                error::Diagnostics& diagnostics);

// Reports each `t:anchor` name given to more than one anchor of the
// document (footnotes and endnotes included): links go to the first.
void audit_anchors(const node::Document& document, error::Diagnostics& diagnostics);

}  // namespace vellum::render

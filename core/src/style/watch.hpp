#pragma once
// Author input as the cascade and styling take it in, told to whoever
// reports what a render does not apply. Only author input is told, never the
// default sheet; the same input may be told more than once (a band styled
// per page), so the receiver keeps what it has seen.
#include <span>
#include <string_view>

#include "parser.hpp"

namespace vellum::style {

namespace cascade {
class ComputedStyle;
}

class AuthorWatch {
public:
    // A style rule of an author sheet, or of a conditional block that applies.
    virtual void rule(const parser::Rule& rule) = 0;
    // An at-rule the cascade leaves aside (a @media block whose query fails,
    // any at-rule but @media and @supports), of an author sheet or,
    // `nested`, of a conditional block that applies.
    virtual void at_rule(const parser::AtRule& rule, bool nested) = 0;
    // Text the parser left out of such a sheet.
    virtual void skipped(const parser::Skipped& skipped) = 0;
    // The computed styles of the html and body elements of a styled
    // document, which make no box.
    virtual void root_styles(const cascade::ComputedStyle& html,
                             const cascade::ComputedStyle& body) = 0;
    // An element's `style` attribute: its text and its declarations.
    virtual void style_attribute(std::string_view text,
                                 std::span<const parser::Declaration> declarations) = 0;
    // The value of an element's own declaration after var() substitution.
    virtual void substituted(std::string_view property, std::string_view value) = 0;

protected:
    ~AuthorWatch() = default;
};

}  // namespace vellum::style

#pragma once
// The author CSS a render does not apply, reported as UnsupportedCss lints:
// declarations of properties layout does not read, with values it cannot
// read or with values that are never drawn; at-rules other than @media,
// @supports and the first @page without a selector, and @media blocks whose
// query fails; text the CSS parser leaves out; @page declarations the page
// geometry does not apply; the html and body elements' own box and style
// attributes; style sheets written into the templates; and font-family lists
// that name no face of the render. Layout reports what has no effect where
// it meets it (layout/properties). Each distinct finding is reported once
// per render, in the order found.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "../error.hpp"
#include "../node.hpp"
#include "../paginate/geometry.hpp"
#include "../style/cascade.hpp"
#include "../style/watch.hpp"
#include "../text/registry.hpp"

namespace vellum::render {

class CssAudit final : public style::AuthorWatch {
public:
    // Findings go to `diagnostics`; `fonts` are the render's faces.
    CssAudit(const text::registry::FontRegistry& fonts, error::Diagnostics& diagnostics)
        : fonts_(fonts), diagnostics_(diagnostics) {}

    // What the cascade and styling take in (style::AuthorWatch).
    void rule(const style::parser::Rule& rule) override;
    void at_rule(const style::parser::AtRule& rule, bool nested) override;
    void style_attribute(std::string_view text,
                         std::span<const style::parser::Declaration> declarations) override;
    void substituted(std::string_view property, std::string_view value) override;
    void skipped(const style::parser::Skipped& skipped) override;
    void root_styles(const style::cascade::ComputedStyle& html,
                     const style::cascade::ComputedStyle& body) override;

    // The declarations of the first @page rule the page geometry left aside.
    void page_declarations(std::span<const paginate::geometry::UnreadDeclaration> unread);
    // The style sheets a template's markup holds (markup::Parsed::sheets).
    void template_sheets(std::span<const node::Element> sheets);
    // The html and body elements of a template's markup
    // (markup::Parsed::roots), whose attributes are not read.
    void root_elements(std::span<const node::Element> roots);

private:
    // Texts, found by a view of them.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

    // A declaration with its final value; one holding var() waits for its
    // substitution.
    void declaration(std::string_view property, std::string_view value);
    // A font-family value layout reads: reported when none of its names is a
    // face of the render or a generic family.
    void font_family(std::string_view value);
    void report(std::string_view what, std::string_view why);

    const text::registry::FontRegistry& fonts_;
    error::Diagnostics& diagnostics_;
    TextSet attributes_;    // style attribute texts seen
    TextSet substituted_;   // property, a NUL and value, of var() results seen
    std::vector<style::cascade::ComputedStyle> root_styles_;  // html and body styles seen
    bool first_page_seen_ = false;
};

}  // namespace vellum::render

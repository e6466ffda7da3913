#include "audit.hpp"

#include <algorithm>

#include "../layout/properties.hpp"
#include "../layout/value/box_style.hpp"

namespace vellum::render {

namespace {

using layout::properties::Verdict;

// A long value (a data URL, say) is cut.
using error::shown;

std::string declaration_text(std::string_view property, std::string_view value) {
    std::string out(property);
    out += ": ";
    out += shown(value);
    return out;
}

bool holds_var(std::string_view value) { return value.find("var(") != std::string_view::npos; }

// The reason given for a sheet written into a template.
constexpr std::string_view SHEET_REASON = "CSS is passed with css=";

}  // namespace

void CssAudit::report(std::string_view what, std::string_view why) {
    std::string message = "CSS not applied: ";
    message += what;
    message += " (";
    message += why;
    message += ')';
    diagnostics_.push_once(error::LintCode::UnsupportedCss, message);
}

void CssAudit::declaration(std::string_view property, std::string_view value) {
    if (holds_var(value)) return;
    switch (layout::properties::judge(property, value)) {
        case Verdict::NotRead:
            report(declaration_text(property, value), "property not supported");
            return;
        case Verdict::NotUnderstood:
            report(declaration_text(property, value), "value not understood");
            return;
        case Verdict::Applied:
            if (property == "font-family") font_family(value);
            return;
    }
}

void CssAudit::font_family(std::string_view value) {
    const std::vector<std::string> families = layout::value::font_families(value);
    if (fonts_.match(families, 400, false) != nullptr) return;
    // The face the registry falls back to, as it does for this list.
    const text::font::FontFace* used = fonts_.select(families, 400, false);
    if (used == nullptr) return;
    report(declaration_text("font-family", value),
           "no such font; " + used->family + " used instead");
}

void CssAudit::rule(const style::parser::Rule& rule) {
    for (const style::parser::Declaration& d : rule.declarations) declaration(d.property, d.value);
}

void CssAudit::at_rule(const style::parser::AtRule& rule, bool nested) {
    std::string what = "@" + rule.name;
    if (!rule.prelude.empty()) what += " " + shown(rule.prelude);
    if (rule.name == "page") {
        // The page geometry reads the first @page rule of the sheet itself.
        if (!nested && !first_page_seen_) {
            first_page_seen_ = true;
            return;
        }
        report(what, "only the first top-level @page rule is read");
        return;
    }
    report(what, "at-rule not supported");
}

void CssAudit::style_attribute(std::string_view text,
                               std::span<const style::parser::Declaration> declarations) {
    if (attributes_.contains(text)) return;
    attributes_.emplace(text);
    for (const style::parser::Declaration& d : declarations) declaration(d.property, d.value);
}

void CssAudit::substituted(std::string_view property, std::string_view value) {
    std::string key(property);
    key += '\0';
    key += value;
    if (substituted_.contains(std::string_view(key))) return;
    substituted_.insert(std::move(key));
    declaration(property, value);
}

void CssAudit::page_declarations(
    std::span<const paginate::geometry::UnreadDeclaration> unread) {
    for (const paginate::geometry::UnreadDeclaration& d : unread) {
        if (layout::properties::css_wide(d.value)) continue;
        const std::string what = "@page { " + declaration_text(d.property, d.value) + " }";
        report(what, d.property_read ? "value not understood" : "property not supported");
    }
}

void CssAudit::template_sheets(std::span<const node::Element> sheets) {
    for (const node::Element& sheet : sheets) {
        if (sheet.is_tag("style")) {
            report("<style> element", SHEET_REASON);
            continue;
        }
        std::string what = "<link rel=\"stylesheet\"";
        if (const std::string* href = sheet.attr("href")) what += " href=\"" + shown(*href) + "\"";
        what += '>';
        report(what, SHEET_REASON);
    }
}

}  // namespace vellum::render

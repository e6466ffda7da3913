/*
 * Reports CSS that will not be applied, as UnsupportedCss lints sent through
 * Diagnostics::push_once. Callers feed CssAudit declarations, rules, at-rules, skipped sheet text,
 * root styles, style attributes, substituted values, unread @page declarations and sheets written
 * into templates. Each of these builds a text for the CSS in question and a reason, and passes
 * both to report. first_page_seen_ carries across at_rule calls, so only the first top-level @page
 * without a prelude goes unreported. root_styles_, attributes_ and substituted_ remember input
 * already audited, so repeated input, such as bands styled again on every page, is checked once.
 */
#include "audit.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include "../layout/properties.hpp"
#include "../layout/value/box_style.hpp"

namespace vellum::render {

namespace {

using error::shown;
using layout::properties::declaration_text;
using layout::properties::Verdict;
using Why = style::parser::Skipped::Why;

// A plain substring test: any value containing "var(" is left unjudged.
bool holds_var(std::string_view value) { return value.find("var(") != std::string_view::npos; }

// The reason given for a sheet written into a template.
constexpr std::string_view SHEET_REASON = "CSS is passed with css=";

std::string_view skipped_reason(Why why) {
    switch (why) {
        case Why::BlockNotClosed: return "block not closed";
        case Why::StrayBrace: return "a \"}\" closes no block: the rest of the sheet is lost";
        case Why::NoSelector: return "rule without a selector";
        case Why::NoBlock: return "no declaration block";
        case Why::Selector: return "selector not understood";
        case Why::PseudoElement: return "pseudo-elements are not supported";
        case Why::Declaration: return "declaration not understood";
        case Why::Value: return "value not understood";
    }
    // Reached only for a Why value outside the listed cases.
    return "not understood";
}

}  // namespace

void CssAudit::report(std::string_view what, std::string_view why) {
    diagnostics_.push_once(error::LintCode::UnsupportedCss,
                           layout::properties::not_applied(what, why));
}

void CssAudit::declaration(std::string_view property, std::string_view value) {
    if (holds_var(value)) return;
    const layout::properties::Judgement j = layout::properties::judge(property, value);
    // Only an applied font-family goes on to the font check; a rejected one is reported as a
    // declaration.
    if (j.verdict != Verdict::Applied) {
        report(declaration_text(property, value), j.reason);
    } else if (property == "font-family") {
        font_family(value);
    }
}

void CssAudit::font_family(std::string_view value) {
    const std::vector<std::string> families = layout::value::font_families(value);
    // The check looks for an exact regular (weight 400, not italic) face; an exact match reports
    // nothing, and so does a list for which the registry can offer no fallback face.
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
    // The prelude is passed through shown() before it goes into the report text.
    if (!rule.prelude.empty()) what += " " + shown(rule.prelude);
    if (rule.name == "media") {
        report(what, "query never matches the 1280\u00d7800 screen");
        return;
    }
    if (rule.name == "page") {
        // Every page shares one geometry: a rule for some pages is not read.
        if (!rule.prelude.empty()) {
            report(what, "page selectors are not supported");
            return;
        }
        // The page geometry reads the first such rule of the sheet itself.
        if (!nested && !first_page_seen_) {
            first_page_seen_ = true;
            return;
        }
        report(what, "only the first top-level @page rule is read");
        return;
    }
    report(what, "at-rule not supported");
}

void CssAudit::skipped(const style::parser::Skipped& skipped) {
    report(shown(skipped.text), skipped_reason(skipped.why));
}

void CssAudit::root_styles(const style::cascade::ComputedStyle& html,
                           const style::cascade::ComputedStyle& body) {
    for (const style::cascade::ComputedStyle* style : {&html, &body}) {
        // A band styled again on every page brings the same styles.
        if (std::find(root_styles_.begin(), root_styles_.end(), *style) != root_styles_.end()) {
            continue;
        }
        root_styles_.push_back(*style);
        layout::properties::report_left_aside(*style, layout::properties::Place::Root,
                                              diagnostics_);
    }
}

void CssAudit::style_attribute(std::string_view text,
                               std::span<const style::parser::Declaration> declarations) {
    // The key is the attribute's full text, so the same text on many elements is audited once.
    if (attributes_.contains(text)) return;
    attributes_.emplace(text);
    for (const style::parser::Declaration& d : declarations) declaration(d.property, d.value);
    // What the declarations leave out of the text.
    std::vector<style::parser::Skipped> dropped;
    (void)style::parser::parse_declarations(text, &dropped);
    for (const style::parser::Skipped& d : dropped) skipped(d);
}

void CssAudit::root_elements(std::span<const node::Element> roots) {
    for (const node::Element& root : roots) {
        const std::string* style = root.attr("style");
        // Whitespace-only styles are ignored, as are roots whose name is not held as a string.
        if (style == nullptr || layout::value::trim(*style).empty()) continue;
        const std::string* name = std::get_if<std::string>(&root.name);
        if (name == nullptr) continue;
        report("<" + *name + " style=\"" + shown(*style) + "\">",
               "style attributes of html and body are not read");
    }
}

void CssAudit::substituted(std::string_view property, std::string_view value) {
    std::string key(property);
    // A NUL separates property and value in the key, so ("a", "bc") and ("ab", "c") give different
    // keys.
    key += '\0';
    key += value;
    if (substituted_.contains(std::string_view(key))) return;
    substituted_.insert(std::move(key));
    declaration(property, value);
}

void CssAudit::page_declarations(
    std::span<const paginate::geometry::UnreadDeclaration> unread) {
    for (const paginate::geometry::UnreadDeclaration& d : unread) {
        // CSS-wide values are skipped. property_read chooses between a value the property did not
        // accept and a property that is not read at all.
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
        // Any sheet element that is not <style> is reported in link form, with its href when it
        // has one.
        std::string what = "<link rel=\"stylesheet\"";
        if (const std::string* href = sheet.attr("href")) what += " href=\"" + shown(*href) + "\"";
        what += '>';
        report(what, SHEET_REASON);
    }
}

}  // namespace vellum::render

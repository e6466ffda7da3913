// Cascade construction: the default sheet, author sheets, conditional
// blocks and the rule index.
#include <cmath>
#include <mutex>

#include "rule_index.hpp"
#include "text.hpp"

namespace vellum::style {
namespace {

using text::trim;

// The default style sheet. It sets no font family on body, so text without
// one keeps the registry's default face.
constexpr std::string_view UA_TEXT =
    "\n"
    "code, kbd, samp, pre { font-family: monospace }\n"
    "b { font-weight: bold }\n"
    "strong { font-weight: bold }\n"
    "i { font-style: italic }\n"
    "em { font-style: italic }\n"
    "a { color: #0000ee; display: inline }\n"
    "h1 { font-weight: bold; font-size: 2em; margin: 0.67em 0 }\n"
    "h2 { font-weight: bold; font-size: 1.5em; margin: 0.83em 0 }\n"
    "h3 { font-weight: bold; font-size: 1.17em; margin: 1em 0 }\n"
    "h4 { font-weight: bold; margin: 1.33em 0 }\n"
    "h5 { font-weight: bold; font-size: 0.83em; margin: 1.67em 0 }\n"
    "h6 { font-weight: bold; font-size: 0.67em; margin: 2.33em 0 }\n"
    "p { margin: 1em 0 }\n"
    "ul, ol { margin: 1em 0; padding-left: 40px }\n"
    "small { font-size: 0.8em; display: inline }\n"
    "span { display: inline }\n"
    "b, strong, i, em { display: inline }\n"
    "code, kbd, samp { display: inline }\n"
    "sub, sup, abbr, cite, q, mark, u, s, label, time { display: inline }\n"
    "acronym, bdi, bdo, big, data, del, dfn, font, ins, map, nobr, output, rp, rt, ruby, strike, "
    "tt, var, wbr { display: inline }\n"
    "sub, sup { font-size: 0.83em }\n"
    "sub { vertical-align: sub }\n"
    "sup { vertical-align: super }\n"
    "table { display: table; box-sizing: border-box; text-align: left }\n"
    "thead { display: table-header-group }\n"
    "tbody { display: table-row-group }\n"
    "tfoot { display: table-footer-group }\n"
    "caption { display: table-caption; text-align: center }\n"
    "col { display: table-column }\n"
    "colgroup { display: table-column-group }\n"
    "tr { display: table-row }\n"
    "td, th { display: table-cell; padding: 1px }\n"
    "li { display: list-item }\n"
    "center { display: block; text-align: center }\n"
    "hr { display: block; height: 1px; background-color: #cccccc }\n"
    "input { display: inline-block; width: 150px; height: 1.4em; border: 1px solid #a9a9a9; "
    "background-color: #ffffff }\n"
    "input[type=hidden] { display: none }\n"
    "textarea { display: inline-block; width: 200px; height: 3em; border: 1px solid #a9a9a9; "
    "background-color: #ffffff }\n"
    "select, button { display: inline-block; border: 1px solid #a9a9a9; background-color: "
    "#efefef }\n"
    "pre { white-space: pre }\n";

// Deepest nesting of @media/@supports blocks that is applied, and of
// parenthesised @supports conditions that is evaluated.
constexpr int MAX_BLOCK_NESTING = 32;
constexpr int MAX_SUPPORTS_NESTING = 32;

// The fixed screen size that media features are tested against.
constexpr float VIEWPORT_WIDTH = 1280.0f;
constexpr float VIEWPORT_HEIGHT = 800.0f;

// Always at least one piece: empty text gives one empty piece, and adjacent separators leave empty
// pieces between them.
std::vector<std::string_view> split_all(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, p - start));
        start = p + sep.size();
    }
}

std::optional<float> feature_length(std::string_view value) {
    // A calc() is read as one length or as two joined by " - " or " + ", with subtraction looked
    // for first; "calc(100px - 2em)" gives 100 - 32 = 68. If either side fails to parse there is
    // no length.
    if (value.size() >= 6 && value.starts_with("calc(") && value.ends_with(")")) {
        const std::string_view inside = value.substr(5, value.size() - 6);
        std::optional<float> r;
        if (const std::size_t p = inside.find(" - "); p != std::string_view::npos) {
            const auto a = parse_len(inside.substr(0, p));
            const auto b = parse_len(inside.substr(p + 3));
            if (a && b) r = *a - *b;
        } else if (const std::size_t q = inside.find(" + "); q != std::string_view::npos) {
            const auto a = parse_len(inside.substr(0, q));
            const auto b = parse_len(inside.substr(q + 3));
            if (a && b) r = *a + *b;
        } else {
            r = parse_len(inside);
        }
        // A non-finite result, as from an overflowing sum, counts as no length.
        if (r && !std::isfinite(*r)) return std::nullopt;
        return r;
    }
    return parse_len(value);
}

bool query_passes(std::string_view query) {
    // Any query that mentions print fails outright.
    if (query.find("print") != std::string_view::npos) return false;
    static constexpr std::string_view FEATURES[] = {"min-width", "max-width", "min-height",
                                                    "max-height"};
    // Each part joined by "and" is checked for the four size features. A part with none of them,
    // or whose value does not parse, leaves the query passing.
    for (std::string_view part : split_all(query, "and")) {
        part = trim(part);
        for (std::string_view feature : FEATURES) {
            const std::size_t at = part.find(feature);
            if (at == std::string_view::npos || at + feature.size() >= part.size()) continue;
            std::string_view rest = part.substr(at + feature.size());
            // Whitespace between the feature name and its colon is skipped.
            while (!rest.empty()) {
                std::size_t len = 0;
                if (!text::is_ws(text::decode(rest, 0, len))) break;
                rest.remove_prefix(len);
            }
            if (rest.empty() || rest[0] != ':') continue;
            std::string_view value = trim(rest.substr(1));
            // The closing parenthesis of "(min-width: 600px)" is dropped before the length is
            // read.
            if (value.ends_with(')')) value = trim(value.substr(0, value.size() - 1));
            const auto len = feature_length(value);
            if (!len) continue;
            const float viewport = feature.ends_with("width") ? VIEWPORT_WIDTH : VIEWPORT_HEIGHT;
            // A min- feature fails when the viewport is smaller and a max- feature when it is
            // larger: "(min-width: 600px)" passes at 1280, "(max-width: 1000px)" fails.
            if (feature.starts_with("min-") ? viewport < *len : viewport > *len) return false;
        }
    }
    return true;
}

// @supports evaluation with a nesting bound: a condition nested deeper than
// MAX_SUPPORTS_NESTING makes the whole condition false.
struct Supports {
    bool too_deep = false;

    // Top level of the grammar: pieces joined by " or " outside parentheses. With fewer than two
    // pieces the text goes to all unchanged.
    bool any(std::string_view t, int depth) {
        if (depth > MAX_SUPPORTS_NESTING) {
            too_deep = true;
            return false;
        }
        const auto pieces = split_top(t, "or");
        if (pieces.size() < 2) return all(t, depth);
        for (std::string_view p : pieces) {
            if (all(trim(p), depth)) return true;
        }
        return false;
    }

    // Same for " and "; the first false piece makes the whole false.
    bool all(std::string_view t, int depth) {
        const auto pieces = split_top(t, "and");
        if (pieces.size() < 2) return unary(t, depth);
        for (std::string_view p : pieces) {
            if (!unary(trim(p), depth)) return false;
        }
        return true;
    }

    bool unary(std::string_view t, int depth) {
        bool negate = false;
        while (true) {
            t = trim(t);
            // Each leading "not " or "not(" toggles negation, so "not not (x)" ends up not
            // negated. For "not(" only "not" is removed and the parenthesis stays.
            if (t.size() >= 4 && t.starts_with("not ")) {
                t.remove_prefix(4);
                negate = !negate;
            } else if (t.size() >= 4 && t.starts_with("not(")) {
                t.remove_prefix(3);
                negate = !negate;
            } else {
                break;
            }
        }
        t = trim(t);
        // Text that is not a parenthesised group counts as supported, or as unsupported when
        // negated.
        if (t.empty() || t[0] != '(' || t.size() == 1 || t.back() != ')') return !negate;
        const std::string_view inside = t.substr(1, t.size() - 2);
        std::int64_t level = 0;
        // Checks that the outer parentheses enclose all of the text; a ')' closing at level 0
        // inside means they do not.
        for (const char c : inside) {
            if (c == '(') {
                ++level;
            } else if (c == ')') {
                if (level == 0) return !negate;
                --level;
            }
        }
        if (level != 0) return !negate;
        // A group holding further groups or operators is evaluated one level deeper. A plain
        // declaration such as "(display: grid)" is taken as supported, so "not (display: grid)" is
        // false.
        if (inside.find('(') != std::string_view::npos || split_top(inside, "and").size() >= 2 ||
            split_top(inside, "or").size() >= 2) {
            return any(inside, depth + 1) != negate;
        }
        return !negate;
    }
};

// Rules go into `out` in source order, each with the next counter value, and a conditional block's
// rules are inserted where the block stands. Rule A, then an @media block holding B, then rule C
// get n, n+1 and n+2.
void add_sheet(std::vector<cascade::LeveledRule>& out, std::uint64_t& counter, std::uint8_t level,
               parser::Stylesheet sheet, int depth, AuthorWatch* watch) {
    std::size_t next_at = 0;
    std::size_t next_skipped = 0;
    // Handles each skipped span and at-rule recorded before rule `rule_index`. Both positions only
    // move forward, so each item is handled once.
    auto add_blocks_before = [&](std::size_t rule_index) {
        for (; watch != nullptr && next_skipped < sheet.skipped.size() &&
               sheet.skipped[next_skipped].rules_before <= rule_index;
             ++next_skipped) {
            watch->skipped(sheet.skipped[next_skipped]);
        }
        for (; next_at < sheet.at_rules.size() &&
               sheet.at_rules[next_at].rules_before <= rule_index;
             ++next_at) {
            const parser::AtRule& at = sheet.at_rules[next_at];
            bool applies = false;
            if (at.name == "media") {
                applies = media_holds(at.prelude);
                // Only a failing @media is reported. A failing @supports is dropped silently, and
                // every other at-rule is reported; `nested` tells whether it sits inside a block.
                if (!applies && watch != nullptr) watch->at_rule(at, depth > 0);
            } else if (at.name == "supports") {
                applies = supports_or(text::ascii_lower(trim(at.prelude)));
            } else if (watch != nullptr) {
                watch->at_rule(at, depth > 0);
            }
            // A block nested deeper than MAX_BLOCK_NESTING is dropped without a report. Otherwise
            // its body is parsed again as a whole sheet one level deeper.
            if (applies && depth + 1 <= MAX_BLOCK_NESTING) {
                add_sheet(out, counter, level, parser::parse_stylesheet(at.body), depth + 1,
                          watch);
            }
        }
    };
    for (std::size_t i = 0; i < sheet.rules.size(); ++i) {
        add_blocks_before(i);
        if (watch != nullptr) watch->rule(sheet.rules[i]);
        // The rule is moved out, since add_sheet owns the sheet by value.
        out.push_back(cascade::LeveledRule{std::move(sheet.rules[i]), counter++, level});
    }
    // At-rules and skipped text after the last rule.
    add_blocks_before(sheet.rules.size());
}

}  // namespace

// Parsed from UA_TEXT on the first call under std::call_once, so concurrent first callers share
// one parse; every later call returns the same object.
const parser::Stylesheet& UA_SHEET() {
    static std::once_flag once;
    static const parser::Stylesheet* sheet = nullptr;
    std::call_once(once, [] { sheet = new parser::Stylesheet(parser::parse_stylesheet(UA_TEXT)); });
    return *sheet;
}

// Lengths in px, with em and rem both taken as 16px and a bare number read as px: "2em" gives 32,
// "12px" gives 12. "rem" is tested first because it also ends in "em".
std::optional<float> parse_len(std::string_view t) {
    t = trim(t);
    std::optional<float> n;
    if (t.ends_with("rem")) {
        n = text::read_float(trim(t.substr(0, t.size() - 3)));
        if (n) *n *= 16.0f;
    } else if (t.ends_with("em")) {
        n = text::read_float(trim(t.substr(0, t.size() - 2)));
        if (n) *n *= 16.0f;
    } else {
        while (t.ends_with("px")) t.remove_suffix(2);
        n = text::read_float(trim(t));
    }
    if (n && !std::isfinite(*n)) return std::nullopt;
    return n;
}

// A comma-separated list holds when any query passes; an empty prelude splits into one empty
// query, which passes.
bool media_holds(std::string_view prelude) {
    const std::string lower = text::ascii_lower(prelude);
    for (std::string_view q : split_all(lower, ",")) {
        if (query_passes(trim(q))) return true;
    }
    return false;
}

// Splits on the operator with one space on each side, only outside parentheses: "(a) and (b and
// c)" split on "and" gives "(a)" and "(b and c)". With no match the whole text is the single
// piece.
std::vector<std::string_view> split_top(std::string_view t, std::string_view op) {
    std::string sep = " ";
    sep.append(op);
    sep.push_back(' ');
    std::vector<std::string_view> out;
    std::int64_t level = 0;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] == '(') ++level;
        if (t[i] == ')') --level;
        if (level == 0 && t.substr(i).starts_with(sep)) {
            out.push_back(t.substr(start, i - start));
            i += sep.size();
            start = i;
            continue;
        }
        ++i;
    }
    out.push_back(t.substr(start));
    return out;
}

bool supports_or(std::string_view text) {
    Supports s;
    // A condition nested past MAX_SUPPORTS_NESTING makes the result false even when the evaluation
    // itself returned true.
    const bool r = s.any(text, 0);
    return r && !s.too_deep;
}

bool supports_and(std::string_view text) {
    Supports s;
    const bool r = s.all(text, 0);
    return r && !s.too_deep;
}

bool supports_unary(std::string_view text) {
    Supports s;
    const bool r = s.unary(text, 0);
    return r && !s.too_deep;
}

void add_leveled(std::vector<cascade::LeveledRule>& out, std::uint64_t& counter,
                 std::uint8_t level, parser::Stylesheet sheet, AuthorWatch* watch) {
    add_sheet(out, counter, level, std::move(sheet), 0, watch);
}

cascade::Cascade build_cascade(std::string_view author_css, std::string_view second_sheet,
                               token::TokenMap tokens, AuthorWatch* watch) {
    cascade::Cascade c;
    // One counter runs through all three sheets, so every rule gets a distinct order number:
    // default rules lowest, then author, then second.
    std::uint64_t counter = 0;
    // The default sheet is copied here, since add_leveled takes its sheet by value.
    add_leveled(c.rules, counter, cascade::LEVEL_DEFAULT, UA_SHEET());
    add_leveled(c.rules, counter, cascade::LEVEL_AUTHOR, parser::parse_stylesheet(author_css),
                watch);
    add_leveled(c.rules, counter, cascade::LEVEL_SECOND, parser::parse_stylesheet(second_sheet),
                watch);
    c.tokens = std::move(tokens);
    // Built once every rule is in place, and shared read-only.
    c.index = std::make_shared<const cascade::RuleIndex>(cascade::build_index(c.rules));
    return c;
}


}  // namespace vellum::style

// A tolerant, character-level CSS parser: comments out, blocks by brace
// depth, then rules and at-rules. It never fails; malformed text yields
// fewer rules.
#include "parser.hpp"

#include <cstdint>

#include "text.hpp"

namespace vellum::style::parser {
namespace {

using text::trim;

std::string strip_comments(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = css.find("/*", pos);
        if (open == std::string_view::npos) {
            out.append(css.substr(pos));
            break;
        }
        out.append(css.substr(pos, open - pos));
        const std::size_t close = css.find("*/", open + 2);
        if (close == std::string_view::npos) break;
        pos = close + 2;
    }
    return out;
}

struct Chunk {
    std::string prelude;  // trimmed
    std::string block;    // raw
    bool at = false;
};

// The at-keyword of a trimmed prelude that begins with "@": leading "@"s
// skipped, up to white space or "(", trimmed and ASCII-lower-cased.
// `rest` receives the text after the name.
std::string at_name(std::string_view prelude, std::string_view& rest) {
    std::size_t i = 0;
    while (i < prelude.size() && prelude[i] == '@') ++i;
    std::size_t end = i;
    while (end < prelude.size()) {
        std::size_t len = 0;
        const char32_t c = text::decode(prelude, end, len);
        if (c == '(' || text::is_ws(c)) break;
        end += len;
    }
    rest = prelude.substr(end);
    return text::ascii_lower(trim(prelude.substr(i, end - i)));
}

// A statement at-rule that ends at its ";" rather than at a block.
bool is_statement_at_rule(std::string_view trimmed_prelude) {
    if (trimmed_prelude.empty() || trimmed_prelude[0] != '@') return false;
    std::string_view rest;
    const std::string name = at_name(trimmed_prelude, rest);
    return name == "charset" || name == "import";
}

std::vector<Chunk> chunk(std::string_view css) {
    std::vector<Chunk> chunks;
    std::string prelude;
    std::string block;
    std::int64_t depth = 0;
    // Quote state of the prelude text at depth 0, so that a ";" inside a
    // quoted @import URL does not end the statement.
    char quote = 0;
    // Whether the current prelude is an @charset/@import statement (1) or not
    // (0), decided at its first ";" (a later ";" cannot change the
    // at-keyword); -1 before that.
    int statement = -1;
    for (const char c : css) {
        if (c == '{') {
            if (depth == 0) {
                depth = 1;
            } else {
                ++depth;
                block.push_back(c);
            }
            quote = 0;
        } else if (c == '}') {
            if (depth == 1) {
                const std::string_view p = trim(prelude);
                if (!p.empty()) chunks.push_back(Chunk{std::string(p), block, p[0] == '@'});
                prelude.clear();
                statement = -1;
                block.clear();
                depth = 0;
            } else {
                --depth;
                block.push_back(c);
            }
            quote = 0;
        } else if (depth != 0) {
            block.push_back(c);
        } else {
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ';') {
                if (statement < 0) statement = is_statement_at_rule(trim(prelude)) ? 1 : 0;
                if (statement == 1) {
                    // "@charset ...;" and "@import ...;" end here.
                    chunks.push_back(Chunk{std::string(trim(prelude)), std::string(), true});
                    prelude.clear();
                    statement = -1;
                    continue;
                }
            }
            prelude.push_back(c);
        }
    }
    return chunks;
}

}  // namespace

Stylesheet parse_stylesheet(std::string_view css) {
    Stylesheet sheet;
    const std::string clean = strip_comments(css);
    for (Chunk& c : chunk(clean)) {
        if (c.at) {
            std::string_view rest;
            AtRule at;
            at.name = at_name(c.prelude, rest);
            at.prelude = std::string(trim(rest));
            at.body = std::string(trim(c.block));
            at.rules_before = sheet.rules.size();
            sheet.at_rules.push_back(std::move(at));
            continue;
        }
        std::vector<selector::Selector> selectors = selector::parse_selector_list(c.prelude);
        if (selectors.empty()) continue;
        sheet.rules.push_back(Rule{std::move(selectors), parse_declarations(c.block)});
    }
    return sheet;
}

std::vector<Declaration> parse_declarations(std::string_view block) {
    std::vector<Declaration> out;
    char quote = 0;
    std::uint64_t depth = 0;
    std::size_t start = 0;
    auto take = [&](std::string_view piece) {
        if (auto d = parse_declaration(piece)) out.push_back(std::move(*d));
    };
    for (std::size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth > 0) --depth;
        } else if (c == ';' && depth == 0) {
            take(block.substr(start, i - start));
            start = i + 1;
        }
    }
    take(block.substr(start));
    return out;
}

namespace {

// A font-size whose leading number is negative is invalid (CSS Fonts 3
// §3.5: negative values are not allowed).
bool is_negative_font_size(std::string_view value) {
    std::size_t end = 0;
    while (end < value.size()) {
        const char c = value[end];
        if (c == '%' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) break;
        ++end;
    }
    const auto n = text::read_float(value.substr(0, end));
    return n && *n < 0;
}

}  // namespace

std::optional<Declaration> parse_declaration(std::string_view piece) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view prop = trim(piece.substr(0, colon));
    if (prop.empty()) return std::nullopt;
    std::string_view rest = trim(piece.substr(colon + 1));
    Declaration d;
    d.property = text::ascii_lower(prop);
    if (rest.size() >= 10 && rest.substr(rest.size() - 10) == "!important") {
        rest = trim(rest.substr(0, rest.size() - 10));
        d.important = true;
    }
    if (rest.empty()) return std::nullopt;
    if (d.property == "font-size" && is_negative_font_size(rest)) return std::nullopt;
    d.value = std::string(rest);
    return d;
}

}  // namespace vellum::style::parser

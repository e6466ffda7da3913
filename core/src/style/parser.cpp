// A tolerant, character-level CSS parser: comments out, blocks by brace
// depth, then rules and at-rules. It never fails; malformed text yields
// fewer rules, and the text left out is kept with the sheet.
#include "parser.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>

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

using Why = Skipped::Why;

// `text` trimmed, each run of white space made one space: how skipped text
// is shown.
std::string flat(std::string_view text) {
    std::string out;
    text::for_each_word(text, [&](std::string_view word) {
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    });
    return out;
}

// One top-level piece of the sheet: a rule or at-rule (prelude trimmed,
// block raw), or text left out (`skipped`, the text in `prelude`).
struct Chunk {
    std::string prelude;
    std::string block;
    bool at = false;
    std::optional<Why> skipped;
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

std::vector<Chunk> chunk(std::string_view css) {
    std::vector<Chunk> chunks;
    std::string prelude;
    std::string block;
    std::int64_t depth = 0;
    // Quote state and parenthesis depth of the prelude text at depth 0, so
    // that a ";" inside a quoted or bracketed @import URL does not end it.
    char quote = 0;
    std::int64_t parens = 0;
    // Whether the prelude is an at-rule's, once it holds more than white
    // space (its start does not change as it grows); -1 before that.
    int at_prelude = -1;
    std::size_t start = 0;  // where the text of the next chunk begins
    // A "}" with no block open was met: what follows is lost with it.
    bool lost = false;
    const auto skip = [&](std::string_view text, Why why) {
        chunks.push_back(Chunk{flat(text), {}, false, why});
    };
    for (std::size_t i = 0; i < css.size(); ++i) {
        const char c = css[i];
        if (c == '{') {
            if (depth == 0) {
                depth = 1;
            } else {
                ++depth;
                block.push_back(c);
            }
            quote = 0;
            parens = 0;
        } else if (c == '}') {
            if (depth == 1) {
                const std::string_view p = trim(prelude);
                if (!p.empty()) {
                    chunks.push_back(Chunk{std::string(p), block, p[0] == '@', std::nullopt});
                } else if (!lost) {
                    skip(css.substr(start, i + 1 - start), Why::NoSelector);
                }
                prelude.clear();
                at_prelude = -1;
                block.clear();
                depth = 0;
                start = i + 1;
            } else {
                if (depth == 0 && !lost) {
                    lost = true;
                    skip(css.substr(i), Why::StrayBrace);
                }
                --depth;
                block.push_back(c);
            }
            quote = 0;
            parens = 0;
        } else if (depth != 0) {
            block.push_back(c);
        } else {
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                ++parens;
            } else if (c == ')') {
                if (parens > 0) --parens;
            } else if (c == ';' && parens == 0) {
                // CSS Syntax 3 §5.4.2: an at-rule without a block ("@import
                // ...;", "@namespace ...;", "@layer a, b;") ends at its ";".
                if (at_prelude < 0) {
                    const std::string_view p = trim(prelude);
                    if (!p.empty()) at_prelude = p[0] == '@' ? 1 : 0;
                }
                if (at_prelude == 1) {
                    chunks.push_back(
                        Chunk{std::string(trim(prelude)), std::string(), true, std::nullopt});
                    prelude.clear();
                    at_prelude = -1;
                    start = i + 1;
                    continue;
                }
            }
            prelude.push_back(c);
        }
    }
    // What is left opens no block that closes. An at-rule ends at the end of
    // the text as at a ";".
    const std::string_view rest = trim(css.substr(std::min(start, css.size())));
    if (!lost && !rest.empty()) {
        if (depth > 0) {
            skip(rest, Why::BlockNotClosed);
        } else if (rest[0] == '@') {
            chunks.push_back(Chunk{std::string(rest), std::string(), true, std::nullopt});
        } else {
            skip(rest, Why::NoBlock);
        }
    }
    return chunks;
}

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

// Whether a property name is an identifier (CSS Syntax 3 §4.3.11): letters,
// digits, "-", "_" and anything beyond ASCII. Text such as a nested rule's
// selector before its first ":" is not.
bool is_property_name(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// One piece of a block between semicolons, or why it gives none.
std::expected<Declaration, Why> read_declaration(std::string_view piece) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) return std::unexpected(Why::Declaration);
    const std::string_view prop = trim(piece.substr(0, colon));
    if (prop.empty() || !is_property_name(prop)) return std::unexpected(Why::Declaration);
    std::string_view rest = trim(piece.substr(colon + 1));
    Declaration d;
    d.property = text::ascii_lower(prop);
    if (rest.size() >= 10 && rest.substr(rest.size() - 10) == "!important") {
        rest = trim(rest.substr(0, rest.size() - 10));
        d.important = true;
    }
    if (rest.empty()) return std::unexpected(Why::Declaration);
    if (d.property == "font-size" && is_negative_font_size(rest)) {
        return std::unexpected(Why::Value);
    }
    d.value = std::string(rest);
    return d;
}

}  // namespace

Stylesheet parse_stylesheet(std::string_view css) {
    Stylesheet sheet;
    const std::string clean = strip_comments(css);
    const auto skip = [&](std::string text, Why why) {
        sheet.skipped.push_back(Skipped{std::move(text), why, sheet.rules.size()});
    };
    std::vector<selector::Refused> refused;
    for (Chunk& c : chunk(clean)) {
        if (c.skipped) {
            skip(std::move(c.prelude), *c.skipped);
            continue;
        }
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
        refused.clear();
        std::vector<selector::Selector> selectors =
            selector::parse_selector_list(c.prelude, &refused);
        for (const selector::Refused& r : refused) {
            skip(flat(r.text), r.why == selector::Refusal::PseudoElement ? Why::PseudoElement
                                                                          : Why::Selector);
        }
        if (selectors.empty()) continue;
        const std::size_t skipped_before = sheet.skipped.size();
        std::vector<Declaration> declarations = parse_declarations(c.block, &sheet.skipped);
        for (std::size_t i = skipped_before; i < sheet.skipped.size(); ++i) {
            sheet.skipped[i].rules_before = sheet.rules.size();
        }
        sheet.rules.push_back(Rule{std::move(selectors), std::move(declarations)});
    }
    return sheet;
}

std::vector<Declaration> parse_declarations(std::string_view block,
                                            std::vector<Skipped>* skipped) {
    std::vector<Declaration> out;
    char quote = 0;
    std::uint64_t depth = 0;
    std::size_t start = 0;
    auto take = [&](std::string_view piece) {
        if (auto d = read_declaration(piece)) {
            out.push_back(std::move(*d));
        } else if (skipped != nullptr && !trim(piece).empty()) {
            skipped->push_back(Skipped{flat(piece), d.error(), 0});
        }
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

std::optional<Declaration> parse_declaration(std::string_view piece) {
    if (auto d = read_declaration(piece)) return std::move(*d);
    return std::nullopt;
}

}  // namespace vellum::style::parser

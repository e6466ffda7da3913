/*
 * Reads the first @page rule that applies to all pages into a PageGeometry. The rule body is split
 * on semicolons into property and value pairs. Margin shorthand, margin longhands and `size` are
 * applied in declaration order onto a copy of the defaults, and declarations that are not applied
 * go to the optional unread list. Size keywords, orientation words and explicit lengths resolve to
 * CSS pixels, and a page without area is an error. check_body_room is a separate check that fails,
 * with a readable description of the page, when margins and running bands leave no positive body
 * area.
 */
#include "geometry.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "../layout/value/value.hpp"

namespace vellum::paginate::geometry {

namespace {

// A size keyword in lower case with its portrait width and height; lookups compare it against the
// lowered token.
struct NamedSize {
    std::string_view keyword;
    float width;
    float height;
};

// Portrait sizes in CSS pixels (mm × 96 / 25.4; inches × 96).
constexpr NamedSize NAMED_SIZES[] = {
    {"a3", 1122.5198f, 1587.4016f}, {"a4", 793.7008f, 1122.5198f},
    {"a5", 559.3701f, 793.7008f},   {"letter", 816.0f, 1056.0f},
    {"legal", 816.0f, 1344.0f},
};

// Used when `size` gives neither a keyword nor a length, so `size: landscape` alone yields a
// landscape A4.
constexpr float A4_WIDTH = 793.7008f;
constexpr float A4_HEIGHT = 1122.5198f;
// Passed to parse_px as the font size for font-relative lengths.
constexpr float ROOT_FONT_SIZE = 16.0f;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Runs of whitespace separate tokens and yield no empty ones, so "  1px  2px " gives two tokens
// and an all-space string gives none.
std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !is_space(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// A length usable as a page dimension: finite, whatever parse_px allows.
std::optional<float> page_length(std::string_view token) {
    // parse_px can return a non-finite value; that is refused here so it never becomes a margin or
    // page dimension.
    std::optional<float> v = layout::value::parse_px(token, ROOT_FONT_SIZE);
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

error::CompileError unknown_size(std::string_view token) {
    return error::CompileError::render(
        "unknown @page size `" + std::string(token) +
        "` (valid: A3, A4, A5, Letter, Legal, or `W H` lengths)");
}

// The `margin` shorthand: one to four lengths, as the CSS box edges read them
// (CSS 2.1 §8.3). Any other count, or a token that is no length, leaves the
// margins as they were. Returns whether the declaration applied.
bool apply_margin(std::string_view value, PageGeometry& g) {
    std::vector<float> lengths;
    for (std::string_view token : split_ws(value)) {
        std::optional<float> v = page_length(token);
        if (!v) return false;
        lengths.push_back(*v);
    }
    // An empty value, or five or more lengths, is not a margin shorthand. For example, "10px 20px
    // 30px" gives top 10, right 20, bottom 30 and left 20, because left copies right.
    if (lengths.empty() || lengths.size() > 4) return false;
    const float top = lengths[0];
    const float right = lengths.size() > 1 ? lengths[1] : top;
    const float bottom = lengths.size() > 2 ? lengths[2] : top;
    const float left = lengths.size() > 3 ? lengths[3] : right;
    g.margin_top = top;
    g.margin_right = right;
    g.margin_bottom = bottom;
    g.margin_left = left;
    return true;
}

// A margin longhand (`margin-top` and so on): one length, else nothing changes.
// Returns whether the declaration applied.
bool apply_margin_side(std::string_view value, float& side) {
    const std::vector<std::string_view> tokens = split_ws(value);
    // An empty value or several tokens, such as `1px 2px`, is refused and the side keeps its
    // value.
    if (tokens.size() != 1) return false;
    std::optional<float> v = page_length(tokens[0]);
    if (!v) return false;
    side = *v;
    return true;
}

// Tokens may come in any order: the last keyword wins, the last orientation word sets landscape,
// and lengths collect. A keyword overrides any lengths. Unlike a refused margin, an unrecognized
// token is an error for the whole rule.
std::expected<void, error::CompileError> apply_size(std::string_view value, PageGeometry& g) {
    const NamedSize* keyword = nullptr;
    std::vector<float> lengths;
    bool landscape = false;
    for (std::string_view token : split_ws(value)) {
        const std::string lower = ascii_lower(token);
        const NamedSize* named = nullptr;
        for (const NamedSize& n : NAMED_SIZES) {
            if (n.keyword == lower) named = &n;
        }
        if (named != nullptr) {
            keyword = named;
        } else if (lower == "landscape") {
            landscape = true;
        } else if (lower == "portrait") {
            landscape = false;
        } else if (std::optional<float> v = page_length(token)) {
            lengths.push_back(*v);
        } else {
            return std::unexpected(unknown_size(token));
        }
    }
    float width = A4_WIDTH;
    float height = A4_HEIGHT;
    if (keyword != nullptr) {
        width = keyword->width;
        height = keyword->height;
    } else if (lengths.size() == 1) {
        width = height = lengths[0];
    } else if (lengths.size() >= 2) {
        width = lengths[0];
        height = lengths[1];
    }
    // A page without area cannot hold anything: refuse it like an unknown size.
    if (!(width > 0) || !(height > 0)) return std::unexpected(unknown_size(trim(value)));
    // The swap comes after the area check and applies to explicit lengths too. `A4 landscape`
    // gives 1122.5198 × 793.7008, and `300px 200px landscape` gives 200 wide by 300 tall.
    if (landscape) std::swap(width, height);
    g.width = width;
    g.height = height;
    return {};
}

// A length for a message: at most two decimals, trailing zeros dropped.
std::string px_text(float v) {
    // Fixed format with precision 2 always writes a '.', so stripping zeros stops there. 12.5
    // becomes "12.50" and then "12.5", while 3 becomes "3.00" and then "3". A tiny negative value
    // rounds to "-0.00" and ends as "0".
    char buf[64];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 2);
    if (ec != std::errc()) return "?";
    std::string out(buf, end);
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

std::string margins_text(const PageGeometry& g) {
    // Four equal margins are written once, as in "20 px".
    if (g.margin_top == g.margin_right && g.margin_top == g.margin_bottom &&
        g.margin_top == g.margin_left) {
        return px_text(g.margin_top) + " px";
    }
    return px_text(g.margin_top) + " " + px_text(g.margin_right) + " " +
           px_text(g.margin_bottom) + " " + px_text(g.margin_left) + " px";
}

// Only bands with a positive height are named. The text starts with a space so it can be appended
// directly, and it is empty when there is no band.
std::string bands_text(const PageGeometry& g) {
    if (g.header_height > 0 && g.footer_height > 0) {
        return " and running header and footer bands of " + px_text(g.header_height) + " and " +
               px_text(g.footer_height) + " px";
    }
    if (g.header_height > 0) {
        return " and a running header band of " + px_text(g.header_height) + " px";
    }
    if (g.footer_height > 0) {
        return " and a running footer band of " + px_text(g.footer_height) + " px";
    }
    return "";
}

}  // namespace

// Both body extents must be strictly positive. For example, a 100 px tall page with 40 px top and
// bottom margins and a 20 px header leaves a height of 0 and fails.
std::expected<void, error::CompileError> check_body_room(const PageGeometry& g) {
    const float width = g.width - (g.margin_left + g.margin_right);
    const float height =
        g.height - (g.margin_top + g.margin_bottom) - g.header_height - g.footer_height;
    if (width > 0 && height > 0) return {};
    return std::unexpected(error::CompileError::render(
        "@page leaves no room for the page body: " + px_text(g.width) + "\u00d7" +
        px_text(g.height) + " px page with margins of " + margins_text(g) + bands_text(g)));
}

std::expected<PageGeometry, error::CompileError> resolve_geometry(
    const std::vector<style::parser::AtRule>& at_rules, const PageGeometry& defaults,
    std::vector<UnreadDeclaration>* unread) {
    // A rule with a page selector (:first, :left, a page name) is for some
    // pages only; every page shares one geometry, so only a rule for all
    // pages can give it.
    const style::parser::AtRule* page = nullptr;
    for (const style::parser::AtRule& rule : at_rules) {
        // The name matches case-insensitively and the prelude must be blank. Only the first such
        // rule is read.
        if (ascii_lower(rule.name) == "page" && trim(rule.prelude).empty()) {
            page = &rule;
            break;
        }
    }
    // Without such a rule the defaults come back unchanged, and nothing is added to unread.
    if (page == nullptr) return defaults;

    PageGeometry g = defaults;
    std::string_view body = page->body;
    while (true) {
        // When there is no further ';', substr takes the rest, so a last declaration without a
        // semicolon still counts. A piece without ':' is skipped silently.
        const std::size_t semi = body.find(';');
        const std::string_view piece = body.substr(0, semi);
        if (const std::size_t colon = piece.find(':'); colon != std::string_view::npos) {
            const std::string property = ascii_lower(trim(piece.substr(0, colon)));
            const std::string_view value = trim(piece.substr(colon + 1));
            // The shorthand and the longhands apply in declaration order.
            bool read = true;
            bool applied = true;
            if (property == "margin") {
                applied = apply_margin(value, g);
            } else if (property == "margin-top") {
                applied = apply_margin_side(value, g.margin_top);
            } else if (property == "margin-right") {
                applied = apply_margin_side(value, g.margin_right);
            } else if (property == "margin-bottom") {
                applied = apply_margin_side(value, g.margin_bottom);
            } else if (property == "margin-left") {
                applied = apply_margin_side(value, g.margin_left);
            } else if (property == "size") {
                // A bad size ends resolution with its error. Declarations applied before it are
                // lost with the local copy g.
                if (auto sized = apply_size(value, g); !sized) return std::unexpected(sized.error());
            } else {
                // `read` stays true for known properties whose value was refused, and becomes
                // false for properties this code does not handle.
                read = applied = false;
            }
            // As in a style rule, a declaration without a property or a value
            // is no declaration.
            if (!applied && unread != nullptr && !property.empty() && !value.empty()) {
                unread->push_back(UnreadDeclaration{property, std::string(value), read});
            }
        }
        if (semi == std::string_view::npos) break;
        body.remove_prefix(semi + 1);
    }
    return g;
}

}  // namespace vellum::paginate::geometry

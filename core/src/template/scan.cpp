/*
 * Scans template source the way the engine's lexer reads it. next_tag finds the next comment,
 * block, variable or raw tag from an offset, reading expressions with string literals and nested
 * brackets skipped; a tag it cannot read becomes Broken and runs to the end of the source.
 * next_block walks those tags to reach block tags only. The other helpers work on plain offsets:
 * finding a `<t:NAME` element outside comments, taking a block tag's keyword, collecting line
 * breaks, and turning offsets into lines and columns and back.
 */
#include "scan.hpp"

#include <limits>
#include <vector>

namespace vellum::template_::scan {

namespace {

std::size_t skip_spaces(std::string_view s, std::size_t i) {
    while (i < s.size() && is_space(s[i])) ++i;
    return i;
}

// Just past a block tag's end ("%}", "-%}", or "+%}" where `plus` allows
// it) at `i`, after optional white space; npos when there is none there.
std::size_t block_close_at(std::string_view s, std::size_t i, bool plus = true) {
    // With `plus` false, "+%}" is not a close, so only "%}" or "-%}" ends a raw opening tag.
    i = skip_spaces(s, i);
    if (i < s.size() && (s[i] == '-' || (plus && s[i] == '+'))) ++i;
    return s.substr(i).starts_with("%}") ? i + 2 : std::string_view::npos;
}

// Just past `{%[-+]? \s* word`, for the tag opening at `begin`, when the tag's
// keyword is exactly `word`; npos otherwise.
std::size_t after_word(std::string_view s, std::size_t begin, std::string_view word) {
    // Only the prefix is checked, so "rawx" also matches "raw" here; block_close_at then rejects
    // it, because after the word it wants only white space, a marker and "%}".
    const std::size_t i = skip_spaces(s, inside(s, begin));
    if (!s.substr(i).starts_with(word)) return std::string_view::npos;
    return i + word.size();
}

// The end of the raw block whose opening tag ends at `from`: just past its
// {% endraw %}; npos when it has none.
std::size_t raw_end(std::string_view s, std::size_t from) {
    // Raw blocks do not nest: the first "{%" spelled endraw and closed by "%}" ends the block, and
    // any other "{%" is passed over.
    for (std::size_t at = s.find("{%", from); at != std::string_view::npos;
         at = s.find("{%", at + 1)) {
        const std::size_t word = after_word(s, at, "endraw");
        if (word == std::string_view::npos) continue;
        const std::size_t end = block_close_at(s, word);
        if (end != std::string_view::npos) return end;
    }
    return std::string_view::npos;
}

// Where the expression that starts at `from` ends at `close` ("%}" or
// "}}"), read as the engine's lexer reads it: string literals are skipped
// and the close counts only where every bracket opened is closed. npos when
// the engine could not read it.
std::size_t expression_end(std::string_view s, std::size_t from, std::string_view close) {
    std::vector<char> open;  // the closer each open bracket waits for
    for (std::size_t i = from; i < s.size();) {
        // The close counts only at bracket depth zero. For "{{ {'a': 1} }}" read from just after
        // "{{", the inner "{" waits for "}", the string is skipped, the "}" pops it, and the final
        // "}}" is the close.
        if (open.empty() && s.substr(i).starts_with(close)) return i;
        const char c = s[i];
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != c) j += s[j] == '\\' ? 2 : 1;
            if (j >= s.size()) return std::string_view::npos;
            i = j + 1;
            continue;
        }
        if (c == '(') open.push_back(')');
        if (c == '[') open.push_back(']');
        if (c == '{') open.push_back('}');
        if (c == ')' || c == ']' || c == '}') {
            // A closer with no open bracket, or the wrong one, makes the tag unreadable.
            if (open.empty() || open.back() != c) return std::string_view::npos;
            open.pop_back();
        }
        ++i;
    }
    return std::string_view::npos;
}

Tag broken(std::string_view s, std::size_t begin) {
    // A Broken tag takes the rest of the source and has empty inner text.
    return Tag{Kind::Broken, begin, s.size(), {}};
}

}  // namespace

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<Tag> next_tag(std::string_view s, std::size_t pos) {
    // A '{' that is the last character cannot start a tag, and '{' followed by anything other than
    // '#', '%' or '{' is skipped.
    for (std::size_t at = s.find('{', pos); at != std::string_view::npos && at + 1 < s.size();
         at = s.find('{', at + 1)) {
        const char c = s[at + 1];
        if (c == '#') {
            // Comments do not nest: the first "#}" ends one.
            const std::size_t close = s.find("#}", at + 2);
            if (close == std::string_view::npos) return broken(s, at);
            return Tag{Kind::Comment, at, close + 2, s.substr(at + 2, close - at - 2)};
        }
        if (c == '%') {
            // {% raw %}, written with nothing but white space and markers
            // around the word, opens a raw block.
            const std::size_t word = after_word(s, at, "raw");
            const std::size_t opened =
                word == std::string_view::npos ? word : block_close_at(s, word, false);
            if (opened != std::string_view::npos) {
                const std::size_t end = raw_end(s, opened);
                if (end == std::string_view::npos) return broken(s, at);
                return Tag{Kind::Raw, at, end, {}};
            }
            // Any "{%" that does not open a raw block is read as an expression up to its "%}".
            const std::size_t close = expression_end(s, at + 2, "%}");
            if (close == std::string_view::npos) return broken(s, at);
            return Tag{Kind::Block, at, close + 2, s.substr(at + 2, close - at - 2)};
        }
        if (c == '{') {
            const std::size_t close = expression_end(s, at + 2, "}}");
            if (close == std::string_view::npos) return broken(s, at);
            return Tag{Kind::Variable, at, close + 2, s.substr(at + 2, close - at - 2)};
        }
    }
    return std::nullopt;
}

std::optional<Tag> next_block(std::string_view s, std::size_t pos) {
    for (std::optional<Tag> tag = next_tag(s, pos); tag; tag = next_tag(s, tag->end)) {
        if (tag->kind == Kind::Block) return tag;
        // A Broken tag runs to the end, so no block tag can follow it.
        if (tag->kind == Kind::Broken) return std::nullopt;
    }
    return std::nullopt;
}

std::size_t inside(std::string_view s, std::size_t begin) {
    // Skips "{%" or "{{" and one optional '-' or '+' marker: for "{%- if" at 0 this gives 3.
    std::size_t i = begin + 2;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    return i;
}

bool name_ends_at(std::string_view source, std::size_t at) {
    return at == source.size() || is_space(source[at]) || source[at] == '>' || source[at] == '/';
}

std::optional<std::size_t> find_element(std::string_view source, std::string_view name) {
    // Lowercases ASCII letters only; the "t" prefix and the name match without regard to case, but
    // the ':' must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto written_at = [&](std::size_t at) {
        if (at + 3 + name.size() > source.size() || lower(source[at + 1]) != 't' ||
            source[at + 2] != ':') {
            return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (lower(source[at + 3 + i]) != lower(name[i])) return false;
        }
        return name_ends_at(source, at + 3 + name.size());
    };
    std::size_t pos = 0;
    for (;;) {
        const std::optional<Tag> tag = next_tag(source, pos);
        // Everything up to the next comment is searched: text, tags, raw blocks.
        std::size_t until = source.size();
        // The '<' search covers everything from `pos` up to the next comment, then starts again
        // after that comment, so comment bodies are the only text skipped.
        std::optional<Tag> comment = tag;
        while (comment && comment->kind != Kind::Comment) comment = next_tag(source, comment->end);
        if (comment) until = comment->begin;
        for (std::size_t at = source.find('<', pos); at != std::string_view::npos && at < until;
             at = source.find('<', at + 1)) {
            if (written_at(at)) return at;
        }
        if (!comment) return std::nullopt;
        pos = comment->end;
    }
}

std::string_view keyword_of(std::string_view inner) {
    std::size_t i = 0;
    while (i < inner.size() && (is_space(inner[i]) || inner[i] == '-')) ++i;
    std::size_t j = i;
    while (j < inner.size() && !is_space(inner[j])) ++j;
    return inner.substr(i, j - i);
}

std::string line_breaks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            // A "\r\n" pair gives one "\n", and a lone '\r' also gives one.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += '\n';
        }
    }
    return out;
}

error::Span span_at(std::string_view source, std::size_t offset) {
    constexpr std::size_t MAX = std::numeric_limits<std::uint32_t>::max();
    if (offset > source.size()) offset = source.size();
    std::size_t line = 1;
    std::size_t line_begin = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (source[i] != '\n' && source[i] != '\r') continue;
        if (source[i] == '\r' && i + 1 < offset && source[i + 1] == '\n') ++i;
        ++line;
        line_begin = i + 1;
    }
    std::size_t col = 1;
    for (std::size_t i = line_begin; i < offset; ++i) {
        // Only bytes that are not UTF-8 continuation bytes are counted, so the column counts code
        // points from 1: after a two-byte "é" at the start of a line, the column is 2.
        if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) ++col;
    }
    // Values too large for 32 bits are clamped to the largest uint32 value.
    const auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v < MAX ? v : MAX); };
    return error::Span{u32(line), u32(col), u32(offset)};
}

std::size_t line_start(std::string_view source, std::uint32_t line) {
    if (line <= 1) return 0;
    std::uint32_t current = 1;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c != '\n' && c != '\r') continue;
        if (c == '\r' && i + 1 < source.size() && source[i + 1] == '\n') ++i;
        if (++current == line) return i + 1;
    }
    return 0;
}

}  // namespace vellum::template_::scan

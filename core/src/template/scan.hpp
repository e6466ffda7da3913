#pragma once
// Reading a template source as the engine's lexer does, far enough to tell
// its text from its tags. The passes that run before the engine (cutting out
// the running bands, rewriting {% switch %}) look only at text and block
// tags: what stands in a comment, a {% raw %} block or a string literal is
// never taken for a tag or a band.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "../error.hpp"

namespace vellum::template_::scan {

enum class Kind : std::uint8_t {
    Block,     // {% ... %}
    Variable,  // {{ ... }}
    Comment,   // {# ... #}
    Raw,       // {% raw %} ... {% endraw %}, both tags included
    // A tag, comment or raw block the engine cannot read (no end, an
    // unterminated string, a bracket closed that was not open): it runs to
    // the end of the source, and the engine reports it.
    Broken,
};

struct Tag {
    Kind kind = Kind::Block;
    std::size_t begin = 0;   // the opening "{"
    std::size_t end = 0;     // just past the closing delimiter
    std::string_view inner;  // between the delimiters (Block, Variable, Comment)
};

// The first tag at or after `pos`; nothing when only text follows.
std::optional<Tag> next_tag(std::string_view source, std::size_t pos);

// The first block tag at or after `pos`, past any other tags; a broken tag
// ends the search as if nothing followed.
std::optional<Tag> next_block(std::string_view source, std::size_t pos);

// Where whitespace may go inside the tag that begins at `begin`: after its
// opening delimiter and its "-" or "+" marker.
std::size_t inside(std::string_view source, std::size_t begin);

// A block tag's keyword: its first white-space-separated word after leading
// white space and "-".
std::string_view keyword_of(std::string_view inner);

bool is_space(char c);

// Calls `visit(i)` for each character of an expression that stands outside
// its string literals and brackets, until it returns false.
template <class Visit>
void for_each_top_level(std::string_view expr, Visit visit) {
    int depth = 0;
    for (std::size_t i = 0; i < expr.size(); ++i) {
        const char c = expr[i];
        if (c == '\'' || c == '"') {
            for (++i; i < expr.size() && expr[i] != c; ++i) {
                if (expr[i] == '\\') ++i;
            }
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth > 0) --depth;
        } else if (depth == 0 && !visit(i)) {
            return;
        }
    }
}

// Whether a tag name written just before `at` ends there, as HTML reads it:
// at white space, ">", "/" or the end of the source.
bool name_ends_at(std::string_view source, std::size_t at);

// Where the template first writes the element `<t:NAME` (in any letter case,
// as HTML reads it; not in a comment); nothing when it does not.
std::optional<std::size_t> find_element(std::string_view source, std::string_view name);

// The line breaks of `text` (CR LF, CR or LF, as the engine counts them),
// each written as one LF.
std::string line_breaks(std::string_view text);

// The position of byte `offset` of `source`: line from 1, column from 1 in
// characters, and the offset itself.
error::Span span_at(std::string_view source, std::size_t offset);

// The byte offset where line `line` (from 1) of `source` starts; 0 when there
// is no such line.
std::size_t line_start(std::string_view source, std::uint32_t line);

}  // namespace vellum::template_::scan

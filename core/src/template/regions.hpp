#pragma once
// Cutting the running header and footer out of a template source, and
// turning the page-number elements inside them into template code.
//
// The cut reads the source as the engine does (template/scan): a band
// written in a comment, a {% raw %} block or a string literal is text like
// any other. It keeps every line where the caller wrote it, so that the
// engine's line numbers are the caller's: the line breaks of a cut band move
// into the next tag after it, where they print nothing.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.hpp"

namespace vellum::template_::regions {

// Text made from the caller's template by the passes before the engine,
// with where each stretch of it came from.
struct Derived {
    struct Anchor {
        std::size_t at;      // offset in `text`
        std::size_t origin;  // offset in the template of the text at `at`
    };
    std::string text;
    std::vector<Anchor> anchors;  // ordered by `at`; text runs on as written from each

    // The template itself.
    static Derived as_written(std::string_view source);
    // The offset in the template of the text at `at`.
    std::size_t origin_of(std::size_t at) const;
    // Appends [begin, end) of `from`, keeping where it came from.
    void copy(const Derived& from, std::size_t begin, std::size_t end);
    // Appends text a pass made, standing for the template at `origin`.
    void insert(std::string_view made, std::size_t origin);
};

// A cut band: its content, and the line of the template it starts on.
struct Region {
    Derived inner;
    std::uint32_t first_line = 1;
};

struct Regions {
    Derived rest;  // the template less its bands
    std::optional<Region> header;
    std::optional<Region> footer;
    // A band written inside a block tag: it is used on every page all the same.
    std::vector<error::Lint> lints;
};

// Cuts the first `<t:running-header ...>...</t:running-header>` out of
// `source`, then the first running footer out of what is left; the opening
// tag's attributes are dropped. A band opened and never closed is a
// TemplateSyntax error naming the element and its line; a self-closing band
// tag without a closing tag after it is not cut. Bands after the first stay
// in the rest.
std::expected<Regions, error::CompileError> cut_regions(std::string_view source);

// Replaces `<t:NAME></t:NAME>` and every self-closing tag beginning with
// `<t:NAME` by `{{ EXPRESSION }}`, with the tag's line breaks inside it.
Derived replace_code(const Derived& source, std::string_view name, std::string_view expression);

}  // namespace vellum::template_::regions

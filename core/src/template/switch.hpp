#pragma once
// Rewriting {% switch %} statements, which the template engine does not know,
// into `set` plus an if/elif/else chain before the engine sees the source.
//
// Only block tags are read (template/scan): a switch in a comment, a
// {% raw %} block or a string literal is left as written. The rewrite keeps
// every line where it was: the line breaks of the tags it replaces, and of
// the white space it trims, go inside the tags it writes, where they print
// nothing.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "../error.hpp"

namespace vellum::template_::switch_ {

// What ended a body: a branch tag of the enclosing switch, its end, or the
// end of the source.
enum class TerminatorKind { Case, Default, EndSwitch, EndOfInput };

struct Terminator {
    TerminatorKind kind = TerminatorKind::EndOfInput;
    std::size_t tag = 0;     // where the terminating tag begins
    std::string_view inner;  // its text between the delimiters
};

struct BodyResult {
    std::string text;
    Terminator terminator;
    std::size_t pos = 0;         // just after the terminating tag
    bool opens_trim = false;     // the terminating tag opens with {%-
    bool closes_trim = false;    // the terminating tag closes with -%}
    std::string lead_breaks;     // line breaks of the white space trimmed from the start
};

// Switches nested deeper than this fail the rewrite. The engine compiles a
// template to Python, whose blocks nest at most 100 deep, so no deeper switch
// could compile anyway; the bound also keeps the rewriter's recursion short.
inline constexpr unsigned MAX_SWITCH_NESTING = 100;

struct Desugarer {
    std::vector<error::CompileError> errors;
    unsigned counter = 0;
    unsigned depth = 0;  // switches open around the body being read

    // Reads from `pos` to the first case/default/endswitch tag that is not
    // inside a nested switch, or to the end, rewriting nested switches.
    BodyResult read_body(std::string_view source, std::size_t pos, bool trim_start);

private:
    // Rewrites the switch whose tag (at `tag`, inner text `inner`) ended
    // just before `pos`; appends the result to `out` and returns the
    // position after its endswitch and whether that tag closed with -%}.
    std::pair<std::size_t, bool> rewrite_switch(std::string_view source, std::size_t pos,
                                                std::size_t tag, std::string_view inner,
                                                std::string& out);
    void record(std::string_view source, std::size_t at, std::string message);
};

// The source with every switch rewritten, or the first fault found, its span
// at the tag (or text) at fault in `source`.
std::expected<std::string, error::CompileError> desugar(std::string_view source);

// `body` without trailing white space when the tag that ended it opened with
// {%-; the line breaks trimmed are added to `breaks`.
std::string apply_close_trim(std::string body, bool terminator_opens_trim, std::string& breaks);

}  // namespace vellum::template_::switch_

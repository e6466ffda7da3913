#pragma once
// Fatal faults (CompileError), non-fatal findings (Lint) and the per-render
// list of findings (Diagnostics), plus the internal-error type that marks a
// broken invariant.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::error {

// A source position; all zero means "no position".
struct Span {
    std::uint32_t line = 0;
    std::uint32_t col = 0;
    std::uint32_t byte_offset = 0;

    bool operator==(const Span&) const = default;
};

enum class ErrorCode : std::uint8_t {
    TemplateSyntax,
    UnknownFilter,
    UndefinedValue,
    IncludeDepthExceeded,
    UnknownElement,
    Render,
};

// The stable name Python sees as `.code`.
std::string_view code_name(ErrorCode code);

struct CompileError {
    std::string message;
    Span span;
    ErrorCode code = ErrorCode::Render;

    static CompileError render(std::string message) {
        return CompileError{std::move(message), Span{}, ErrorCode::Render};
    }
};

enum class LintCode : std::uint8_t {
    // Author CSS a render does not apply (render::CssAudit), each distinct
    // finding once per render.
    UnsupportedCss,
    // Reserved: nothing produces these two.
    NonScalarInterpolation,
    RawOutput,
    RegionOverflow,
    NotdefGlyph,
    FootnoteConvergence,
    // Markup a render reads but does not draw (render::report_html), each
    // distinct finding once per render.
    UnsupportedHtml,
};

// The stable name of a diagnostic dictionary's "code".
std::string_view lint_name(LintCode code);

struct Lint {
    std::string message;
    Span span;
    LintCode code = LintCode::UnsupportedCss;
};

// The findings of one render in the order found: one entry per occurrence,
// except those told once per render (push_once): UnsupportedCss,
// UnsupportedHtml, and content that lands outside every page.
struct Diagnostics {
    std::vector<Lint> lints;

    void push(LintCode code, std::string message) {
        lints.push_back(Lint{std::move(message), Span{}, code});
    }
    // Appends the finding unless the list holds it already (same code and
    // message): for findings told once per render however often met.
    void push_once(LintCode code, std::string_view message) {
        for (const Lint& lint : lints) {
            if (lint.code == code && lint.message == message) return;
        }
        push(code, std::string(message));
    }
    // Appends the finding unless the list holds one of the same code whose
    // message begins with `subject`: for findings told once per subject
    // whose message says more than the subject (an image named with the
    // source of the first one met).
    void push_once_for(LintCode code, std::string_view subject, std::string message) {
        for (const Lint& lint : lints) {
            if (lint.code == code && lint.message.starts_with(subject)) return;
        }
        push(code, std::move(message));
    }
};

// Longest text a message quotes whole (a CSS value, an attribute, a key).
inline constexpr std::size_t MAX_SHOWN = 120;
// `text` as a message quotes it: cut at a character boundary after
// MAX_SHOWN bytes, with an ellipsis, when it is longer.
std::string shown(std::string_view text);

// A broken internal invariant. Entry points turn it into a Python exception
// other than VellumPdfError; it never describes a fault of the caller's input.
class InternalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace vellum::error

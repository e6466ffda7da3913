#include "switch.hpp"

#include <utility>

namespace vellum::template_::switch_ {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_start(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

void rtrim_in_place(std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && is_space(s[n - 1])) --n;
    s.resize(n);
}

void ltrim_in_place(std::string& s) {
    std::size_t n = 0;
    while (n < s.size() && is_space(s[n])) ++n;
    s.erase(0, n);
}

// The first white-space-separated word after leading white space and "-".
std::string_view keyword_of(std::string_view inner) {
    std::size_t i = 0;
    while (i < inner.size() && (is_space(inner[i]) || inner[i] == '-')) ++i;
    std::size_t j = i;
    while (j < inner.size() && !is_space(inner[j])) ++j;
    return inner.substr(i, j - i);
}

error::CompileError syntax_error(std::string message) {
    return error::CompileError{std::move(message), error::Span{},
                               error::ErrorCode::TemplateSyntax};
}

// Splits a case's value list at the commas outside parentheses and square
// brackets. A comma inside a quoted string is reported: splitting there
// would hand the engine two broken literals.
std::vector<std::string> split_values(std::string_view values, bool& quoted_comma) {
    std::vector<std::string> parts;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const char c = values[i];
        if (quote != 0) {
            if (c == '\\') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            } else if (c == ',') {
                quoted_comma = true;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            push_part(values.substr(start, i - start), parts);
            start = i + 1;
        }
    }
    push_part(values.substr(start), parts);
    return parts;
}

}  // namespace

std::string args_after(std::string_view inner, std::string_view keyword) {
    std::string_view s = trim(inner);
    while (!s.empty() && s.front() == '-') s.remove_prefix(1);
    while (!s.empty() && s.back() == '-') s.remove_suffix(1);
    s = trim(s);
    if (!s.starts_with(keyword)) return {};
    return std::string(trim(s.substr(keyword.size())));
}

std::string apply_close_trim(std::string body, bool terminator_opens_trim) {
    if (terminator_opens_trim) rtrim_in_place(body);
    return body;
}

void push_part(std::string_view part, std::vector<std::string>& parts) {
    part = trim(part);
    if (!part.empty()) parts.emplace_back(part);
}

void Desugarer::record(std::string message) { errors.push_back(syntax_error(std::move(message))); }

BodyResult Desugarer::read_body(std::string_view source, std::size_t pos, bool trim_start_flag) {
    BodyResult result;
    bool trim_next = false;
    auto append_text = [&](std::string_view text) {
        result.text.append(trim_next ? trim_start(text) : text);
    };
    auto finish = [&](BodyResult& r) {
        if (trim_start_flag) ltrim_in_place(r.text);
    };
    for (;;) {
        const std::size_t open = source.find("{%", pos);
        const std::size_t close =
            open == std::string_view::npos ? std::string_view::npos : source.find("%}", open + 2);
        if (open == std::string_view::npos || close == std::string_view::npos) {
            append_text(source.substr(pos));
            result.terminator = Terminator{};
            result.pos = source.size();
            finish(result);
            return result;
        }
        append_text(source.substr(pos, open - pos));
        const std::string_view inner = source.substr(open + 2, close - open - 2);
        const std::string_view keyword = keyword_of(inner);
        pos = close + 2;
        const bool opens = inner.starts_with('-');
        const bool closes = inner.ends_with('-');
        if (keyword == "endswitch" || keyword == "default" || keyword == "case") {
            if (keyword == "case") {
                result.terminator = Terminator{TerminatorKind::Case, args_after(inner, "case")};
            } else {
                result.terminator = Terminator{
                    keyword == "default" ? TerminatorKind::Default : TerminatorKind::EndSwitch, {}};
            }
            result.pos = pos;
            result.opens_trim = opens;
            result.closes_trim = closes;
            finish(result);
            return result;
        }
        if (keyword == "switch") {
            if (depth == MAX_SWITCH_NESTING) {
                // Nothing after this fault is read: the rewrite fails with it
                // or with a fault recorded before it.
                record("{% switch %} nesting is deeper than " +
                       std::to_string(MAX_SWITCH_NESTING) + " levels");
                result.terminator = Terminator{};
                result.pos = source.size();
                return result;
            }
            auto [after, endswitch_closes] = rewrite_switch(source, pos, inner, result.text);
            pos = after;
            trim_next = endswitch_closes;
            continue;
        }
        result.text.append(source.substr(open, close + 2 - open));
        trim_next = false;
    }
}

std::pair<std::size_t, bool> Desugarer::rewrite_switch(std::string_view source, std::size_t pos,
                                                       std::string_view inner, std::string& out) {
    if (inner.starts_with('-')) rtrim_in_place(out);
    const std::string expr = args_after(inner, "switch");
    const std::string name = "__vpdf_switch_" + std::to_string(counter);
    ++counter;

    ++depth;
    BodyResult lead = read_body(source, pos, false);
    if (!trim(lead.text).empty()) record("text before first {% case %} in {% switch %}");

    std::vector<Branch> branches;
    bool has_default = false;
    BodyResult at = std::move(lead);
    for (;;) {
        const TerminatorKind kind = at.terminator.kind;
        if (kind == TerminatorKind::Case) {
            if (has_default) record("{% case %} after {% default %}");
            std::string values = std::move(at.terminator.case_values);
            BodyResult body = read_body(source, at.pos, at.closes_trim);
            Branch branch{std::move(values), apply_close_trim(std::move(body.text), body.opens_trim)};
            bool quoted_comma = false;
            split_values(*branch.values, quoted_comma);
            if (quoted_comma) record("comma inside a quoted {% case %} value");
            branches.push_back(std::move(branch));
            at = std::move(body);
            continue;
        }
        if (kind == TerminatorKind::Default) {
            BodyResult body = read_body(source, at.pos, at.closes_trim);
            if (has_default) record("multiple {% default %} in {% switch %}");
            has_default = true;
            branches.push_back(
                Branch{std::nullopt, apply_close_trim(std::move(body.text), body.opens_trim)});
            at = std::move(body);
            continue;
        }
        break;
    }
    --depth;
    if (at.terminator.kind == TerminatorKind::EndOfInput) record("unterminated {% switch %}");

    out += "{% set " + name + " = " + expr + " %}";
    for (std::size_t i = 0; i < branches.size(); ++i) {
        const Branch& branch = branches[i];
        if (branch.values) {
            bool quoted_comma = false;
            std::string condition;
            for (const std::string& piece : split_values(*branch.values, quoted_comma)) {
                if (!condition.empty()) condition += " or ";
                condition += name + " == " + piece;
            }
            out += i == 0 ? "{% if " : "{% elif ";
            out += condition + " %}";
        } else {
            out += i == 0 ? "{% if true %}" : "{% else %}";
        }
        out += branch.body;
    }
    if (!branches.empty()) out += "{% endif %}";
    return {at.pos, at.closes_trim};
}

std::expected<std::string, error::CompileError> desugar(std::string_view source) {
    Desugarer desugarer;
    BodyResult result = desugarer.read_body(source, 0, false);
    if (!desugarer.errors.empty()) return std::unexpected(desugarer.errors.front());
    switch (result.terminator.kind) {
        case TerminatorKind::EndOfInput:
            return std::move(result.text);
        case TerminatorKind::Case:
            return std::unexpected(syntax_error("{% case %} outside of {% switch %}"));
        case TerminatorKind::Default:
            return std::unexpected(syntax_error("{% default %} outside of {% switch %}"));
        case TerminatorKind::EndSwitch:
            return std::unexpected(syntax_error("{% endswitch %} without {% switch %}"));
    }
    throw error::InternalError("unknown switch terminator");
}

}  // namespace vellum::template_::switch_

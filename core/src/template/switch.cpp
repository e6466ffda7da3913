#include "switch.hpp"

#include <utility>

#include "scan.hpp"

namespace vellum::template_::switch_ {

namespace {

using scan::is_space;
using scan::line_breaks;

std::string_view trim_start(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// Removes trailing white space from `s`; returns its line breaks.
std::string rtrim_in_place(std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && is_space(s[n - 1])) --n;
    std::string breaks = line_breaks(std::string_view(s).substr(n));
    s.resize(n);
    return breaks;
}

// Removes leading white space from `s`; returns its line breaks.
std::string ltrim_in_place(std::string& s) {
    std::size_t n = 0;
    while (n < s.size() && is_space(s[n])) ++n;
    std::string breaks = line_breaks(std::string_view(s).substr(0, n));
    s.erase(0, n);
    return breaks;
}

// The argument text of a tag `{% keyword args %}`, as a view into `inner`:
// the inner text trimmed of white space, of "-" at both ends and of white
// space again, then the rest after `keyword`; empty when it does not begin
// with `keyword`.
std::string_view args_in(std::string_view inner, std::string_view keyword) {
    std::string_view s = trim(inner);
    while (!s.empty() && s.front() == '-') s.remove_prefix(1);
    while (!s.empty() && s.back() == '-') s.remove_suffix(1);
    s = trim(s);
    if (!s.starts_with(keyword)) return inner.substr(inner.size());
    return trim(s.substr(keyword.size()));
}

// The line breaks of `inner` before and after `part`, a view into it.
std::size_t offset_in(std::string_view inner, std::string_view part) {
    return static_cast<std::size_t>(part.data() - inner.data());
}
std::string breaks_before(std::string_view inner, std::string_view part) {
    return line_breaks(inner.substr(0, offset_in(inner, part)));
}
std::string breaks_after(std::string_view inner, std::string_view part) {
    return line_breaks(inner.substr(offset_in(inner, part) + part.size()));
}

// The pieces of a case's value list, split at the commas outside brackets
// and string literals, each trimmed, as views into `values`.
std::vector<std::string_view> split_values(std::string_view values) {
    std::vector<std::string_view> parts;
    const auto push = [&](std::string_view part) {
        part = trim(part);
        if (!part.empty()) parts.push_back(part);
    };
    std::size_t start = 0;
    scan::for_each_top_level(values, [&](std::size_t i) {
        if (values[i] == ',') {
            push(values.substr(start, i - start));
            start = i + 1;
        }
        return true;
    });
    if (start < values.size()) push(values.substr(start));
    return parts;
}

// A branch as read, with the tag that opened it.
struct ReadBranch {
    std::string_view tag_inner;  // the case or default tag's inner text
    bool is_case = false;
    std::string lead_breaks;     // before the tag (white space trimmed around it)
    std::string body_breaks;     // the body's start, trimmed by the tag's -%}
    std::string body;
};

// The condition of a case branch: each value compared with `name`, joined
// with "or", each on the line it was written on.
std::string condition(std::string_view inner, const std::string& name) {
    const std::string_view values = args_in(inner, "case");
    std::string out = breaks_before(inner, values);
    std::string_view rest = values;
    bool first = true;
    for (const std::string_view piece : split_values(values)) {
        if (!first) out += " or ";
        out += breaks_before(rest, piece);
        out += name + " == ";
        out += piece;
        rest = rest.substr(offset_in(rest, piece) + piece.size());
        first = false;
    }
    out += line_breaks(rest);
    out += breaks_after(inner, values);
    return out;
}

}  // namespace

std::string apply_close_trim(std::string body, bool terminator_opens_trim, std::string& breaks) {
    if (terminator_opens_trim) breaks += rtrim_in_place(body);
    return body;
}

void Desugarer::record(std::string_view source, std::size_t at, std::string message) {
    errors.push_back(error::CompileError{std::move(message), scan::span_at(source, at),
                                         error::ErrorCode::TemplateSyntax});
}

BodyResult Desugarer::read_body(std::string_view source, std::size_t pos, bool trim_start_flag) {
    BodyResult result;
    bool trim_next = false;
    // Text after a switch whose endswitch closed with -%}: its leading white
    // space goes, and its line breaks into the last tag written.
    auto append_text = [&](std::string_view text) {
        if (trim_next) {
            const std::string_view kept = trim_start(text);
            const std::string breaks = line_breaks(text.substr(0, text.size() - kept.size()));
            if (!breaks.empty()) result.text.insert(result.text.size() - 2, breaks);
            text = kept;
        }
        result.text.append(text);
    };
    auto finish = [&](BodyResult& r) {
        if (trim_start_flag) r.lead_breaks = ltrim_in_place(r.text);
    };
    for (;;) {
        const std::optional<scan::Tag> tag = scan::next_block(source, pos);
        if (!tag) {
            append_text(source.substr(pos));
            result.terminator = Terminator{};
            result.pos = source.size();
            finish(result);
            return result;
        }
        append_text(source.substr(pos, tag->begin - pos));
        const std::string_view inner = tag->inner;
        const std::string_view keyword = scan::keyword_of(inner);
        pos = tag->end;
        if (keyword == "endswitch" || keyword == "default" || keyword == "case") {
            const TerminatorKind kind = keyword == "case"      ? TerminatorKind::Case
                                        : keyword == "default" ? TerminatorKind::Default
                                                               : TerminatorKind::EndSwitch;
            result.terminator = Terminator{kind, tag->begin, inner};
            result.pos = pos;
            result.opens_trim = inner.starts_with('-');
            result.closes_trim = inner.ends_with('-');
            finish(result);
            return result;
        }
        if (keyword == "switch") {
            if (depth == MAX_SWITCH_NESTING) {
                // Nothing after this fault is read: the rewrite fails with it
                // or with a fault recorded before it.
                record(source, tag->begin,
                       "{% switch %} nesting is deeper than " + std::to_string(MAX_SWITCH_NESTING) +
                           " levels");
                result.terminator = Terminator{};
                result.pos = source.size();
                return result;
            }
            auto [after, endswitch_closes] =
                rewrite_switch(source, pos, tag->begin, inner, result.text);
            pos = after;
            trim_next = endswitch_closes;
            continue;
        }
        result.text.append(source.substr(tag->begin, tag->end - tag->begin));
        trim_next = false;
    }
}

std::pair<std::size_t, bool> Desugarer::rewrite_switch(std::string_view source, std::size_t pos,
                                                       std::size_t tag, std::string_view inner,
                                                       std::string& out) {
    const std::string trimmed_before = inner.starts_with('-') ? rtrim_in_place(out) : std::string();
    const std::string name = "__vpdf_switch_" + std::to_string(counter);
    ++counter;

    ++depth;
    BodyResult lead = read_body(source, pos, false);
    if (!trim(lead.text).empty()) {
        const bool ended = lead.terminator.kind == TerminatorKind::EndOfInput;
        const std::string_view between =
            source.substr(pos, ended ? std::string_view::npos : lead.terminator.tag - pos);
        record(source, pos + (between.size() - trim_start(between).size()),
               "text before first {% case %} in {% switch %}");
    }

    // Line breaks met since the last tag written, for the next one.
    std::string pending = line_breaks(lead.text);
    std::vector<ReadBranch> branches;
    bool has_default = false;
    BodyResult at = std::move(lead);
    for (;;) {
        const TerminatorKind kind = at.terminator.kind;
        if (kind != TerminatorKind::Case && kind != TerminatorKind::Default) break;
        if (kind == TerminatorKind::Case && has_default) {
            record(source, at.terminator.tag, "{% case %} after {% default %}");
        }
        if (kind == TerminatorKind::Default && has_default) {
            record(source, at.terminator.tag, "multiple {% default %} in {% switch %}");
        }
        has_default = has_default || kind == TerminatorKind::Default;
        BodyResult body = read_body(source, at.pos, at.closes_trim);
        ReadBranch branch{at.terminator.inner, kind == TerminatorKind::Case, std::move(pending),
                          std::move(body.lead_breaks), {}};
        pending.clear();
        branch.body = apply_close_trim(std::move(body.text), body.opens_trim, pending);
        branches.push_back(std::move(branch));
        at = std::move(body);
    }
    --depth;
    if (at.terminator.kind == TerminatorKind::EndOfInput) {
        record(source, tag, "unterminated {% switch %}");
    } else {
        pending += line_breaks(at.terminator.inner);
    }

    const std::string_view expr = args_in(inner, "switch");
    out += "{%" + trimmed_before + breaks_before(inner, expr) + " set " + name + " = ";
    out += expr;
    out += breaks_after(inner, expr);
    if (branches.empty()) {
        out += pending + " %}";
        return {at.pos, at.closes_trim};
    }
    out += " %}";
    for (std::size_t i = 0; i < branches.size(); ++i) {
        const ReadBranch& branch = branches[i];
        out += "{%" + branch.lead_breaks;
        if (branch.is_case) {
            out += i == 0 ? " if " : " elif ";
            out += condition(branch.tag_inner, name);
        } else {
            out += i == 0 ? " if true" : " else";
            out += line_breaks(branch.tag_inner);
        }
        out += branch.body_breaks + " %}";
        out += branch.body;
    }
    out += "{%" + pending + " endif %}";
    return {at.pos, at.closes_trim};
}

std::expected<std::string, error::CompileError> desugar(std::string_view source) {
    Desugarer desugarer;
    BodyResult result = desugarer.read_body(source, 0, false);
    if (!desugarer.errors.empty()) return std::unexpected(desugarer.errors.front());
    const auto stray = [&](std::string message) {
        return std::unexpected(error::CompileError{
            std::move(message), scan::span_at(source, result.terminator.tag),
            error::ErrorCode::TemplateSyntax});
    };
    switch (result.terminator.kind) {
        case TerminatorKind::EndOfInput:
            return std::move(result.text);
        case TerminatorKind::Case:
            return stray("{% case %} outside of {% switch %}");
        case TerminatorKind::Default:
            return stray("{% default %} outside of {% switch %}");
        case TerminatorKind::EndSwitch:
            return stray("{% endswitch %} without {% switch %}");
    }
    throw error::InternalError("unknown switch terminator");
}

}  // namespace vellum::template_::switch_

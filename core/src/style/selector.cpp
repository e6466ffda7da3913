// Selector lists: split, lexed into compounds and combinators, weighed.
#include "selector.hpp"

#include <algorithm>

#include "text.hpp"

namespace vellum::style::selector {
namespace {

using text::trim;

// A selector longer than this never matches: it keeps matching recursion
// shallow.
constexpr std::size_t MAX_COMPOUNDS = 256;

// One lexer token: Text holds the raw text of a compound, Comb a ">", "+" or "~" and the
// combinator it names, Space a run of whitespace between compounds whose meaning build() settles
// later.
struct Token {
    enum class Kind { Text, Comb, Space } kind;
    std::string text;
    Combinator comb = Combinator::Descendant;
};

// Walks the piece one code point at a time and splits it only at whitespace and combinator
// characters that lie outside brackets and parentheses, so "a:not(b > c)" stays one Text token;
// for example "ul > li.x" gives Text "ul", Space, Comb Child, Space, Text "li.x". Brackets are
// tracked by a flag rather than a count, while parentheses are counted.
std::vector<Token> lex(std::string_view piece) {
    std::vector<Token> tokens;
    std::string cur;
    std::uint64_t depth = 0;
    bool in_brackets = false;
    // `cur` is cleared after the move because a moved-from string is valid but not guaranteed
    // empty; each whitespace character adds its own Space token.
    auto flush = [&] {
        if (!cur.empty()) tokens.push_back(Token{Token::Kind::Text, std::move(cur), {}});
        cur.clear();
    };
    for (std::size_t i = 0; i < piece.size();) {
        std::size_t len = 0;
        const char32_t c = text::decode(piece, i, len);
        const std::string_view raw = piece.substr(i, len);
        i += len;
        if (c == '(') {
            ++depth;
            cur.append(raw);
        } else if (c == ')') {
            // `depth` is unsigned, so the check keeps a stray ")" from wrapping it around to a
            // huge value that would stop all later splitting.
            if (depth > 0) --depth;
            cur.append(raw);
        } else if (c == '[') {
            in_brackets = true;
            cur.append(raw);
        } else if (c == ']') {
            in_brackets = false;
            cur.append(raw);
        } else if (c == '>' || c == '+' || c == '~') {
            if (in_brackets || depth > 0) {
                cur.append(raw);
            } else {
                flush();
                const Combinator comb = c == '>'   ? Combinator::Child
                                        : c == '+' ? Combinator::NextSibling
                                                   : Combinator::SubsequentSibling;
                tokens.push_back(Token{Token::Kind::Comb, {}, comb});
            }
        } else if (text::is_ws(c)) {
            if (in_brackets || depth > 0) {
                cur.append(raw);
            } else {
                flush();
                tokens.push_back(Token{Token::Kind::Space, {}, {}});
            }
        } else {
            cur.append(raw);
        }
    }
    flush();
    return tokens;
}

// What reading a selector met besides what it builds.
struct Flags {
    // A pseudo-class or pseudo-element it does not know (the compound never
    // matches).
    bool unrecognised = false;
    // Text that is no selector syntax: a character it skips, a name left
    // empty, an unclosed bracket, a combinator with no compound on a side.
    bool malformed = false;
    // A pseudo-element (`::name`, or `:before` and its three CSS 2 kin).
    bool pseudo_element = false;
};

Compound parse_compound_at(std::string_view t, int depth, Flags& flags);

// Turns tokens into compounds joined by combinators; combinators[i] joins compounds[i] and
// compounds[i+1], so it always has one entry fewer. A Space becomes a descendant combinator only
// when nothing is pending, so "a > b" (Text, Space, Comb, Space, Text) gives [a, b] with [Child].
std::optional<Selector> build(const std::vector<Token>& tokens, Flags& flags) {
    Selector sel;
    std::optional<Combinator> pending;
    bool explicit_combinator = false;  // a ">", "+" or "~" waits for its compound
    for (const Token& t : tokens) {
        switch (t.kind) {
            case Token::Kind::Comb:
                // A combinator with no compound before it, or a second one in a row, sets
                // malformed; the later one replaces the pending one.
                if (sel.compounds.empty() || explicit_combinator) flags.malformed = true;
                pending = t.comb;
                explicit_combinator = true;
                break;
            case Token::Kind::Space:
                if (!pending) pending = Combinator::Descendant;
                break;
            case Token::Kind::Text:
                if (!sel.compounds.empty()) {
                    sel.combinators.push_back(pending.value_or(Combinator::Descendant));
                }
                sel.compounds.push_back(parse_compound_at(t.text, 0, flags));
                pending.reset();
                explicit_combinator = false;
                break;
        }
    }
    // A trailing ">", "+" or "~" has no compound on its right.
    if (explicit_combinator) flags.malformed = true;
    // A piece with no Text token, such as all whitespace, builds nothing.
    if (sel.compounds.empty()) return std::nullopt;
    // An over-long selector becomes one Never compound, so its specificity below is (0, 1, 0).
    if (sel.compounds.size() > MAX_COMPOUNDS) {
        Compound never;
        never.pseudos.push_back(Pseudo::simple(Pseudo::Kind::Never));
        sel.compounds = {std::move(never)};
        sel.combinators.clear();
    }
    sel.specificity = specificity_of(sel.compounds);
    return sel;
}

// Splits "[name op value]" into its parts. The two-character operators are tried in table order
// before a plain "=", so "lang|=en" gives DashMatch with name "lang" rather than Equals with name
// "lang|". For example `href^="x"` gives name href, Prefix, value x.
AttrSel parse_attr(std::string_view raw) {
    const std::string_view t = trim(raw);
    AttrSel a;
    static constexpr std::pair<std::string_view, AttrOp> OPS[] = {
        {"~=", AttrOp::Includes}, {"|=", AttrOp::DashMatch}, {"^=", AttrOp::Prefix},
        {"$=", AttrOp::Suffix},   {"*=", AttrOp::Substring},
    };
    std::size_t at = std::string_view::npos;
    std::size_t op_len = 0;
    for (const auto& [text_op, op] : OPS) {
        const std::size_t p = t.find(text_op);
        if (p != std::string_view::npos) {
            at = p;
            op_len = 2;
            a.op = op;
            break;
        }
    }
    // With no "=" at all the whole trimmed text is the attribute name, kept as written.
    if (at == std::string_view::npos) {
        at = t.find('=');
        if (at == std::string_view::npos) {
            a.op = AttrOp::Exists;
            a.name = std::string(t);
            return a;
        }
        op_len = 1;
        a.op = AttrOp::Equals;
    }
    // Runs of double quotes are stripped first, then runs of single quotes, each from both ends on
    // its own, so unmatched quotes go too.
    a.name = std::string(trim(t.substr(0, at)));
    std::string_view v = trim(t.substr(at + op_len));
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
    while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
    a.value = std::string(v);
    return a;
}

std::vector<Compound> parse_not_at(std::string_view arg, int depth, Flags& flags);

// A name after "#" or "." that is empty is no selector syntax.
std::string take_selector_name(std::string_view t, std::size_t start, std::size_t& next,
                               Flags& flags) {
    // take_name stops at the first character that is not a name character; `next` gets the index
    // just past the name.
    auto [name, after] = take_name(t, start);
    if (name.empty()) flags.malformed = true;
    next = after;
    return std::move(name);
}

// Reads one compound into what it matches and `flags` (an unrecognised
// compound never matches).
Compound parse_compound_at(std::string_view t, int depth, Flags& flags) {
    using K = Pseudo::Kind;
    // A compound begins with an optional tag, lowercased, or a "*" that adds nothing; after it
    // come ids, classes, pseudos and attributes in any order. A second "#" replaces the id.
    Compound c;
    std::size_t i = 0;
    bool double_colon = false;
    if (!t.empty()) {
        std::size_t len = 0;
        const char32_t first = text::decode(t, 0, len);
        if (first == '*') {
            i = 1;
        } else if (text::is_name_char(first)) {
            auto [name, next] = take_name(t, 0);
            c.tag = text::ascii_lower(name);
            i = next;
        }
    }
    // Marks the compound as never matching and records that a name was not recognised.
    auto never = [&] {
        c.pseudos.push_back(Pseudo::simple(K::Never));
        flags.unrecognised = true;
    };
    while (i < t.size()) {
        const char ch = t[i];
        if (ch == '#') {
            c.id = take_selector_name(t, i + 1, i, flags);
        } else if (ch == '.') {
            c.classes.push_back(take_selector_name(t, i + 1, i, flags));
        } else if (ch == ':') {
            // The argument runs to the first ")", not the matching one: ":not(:nth-child(2))"
            // passes ":nth-child(2" inward, and the outer ")" left behind is skipped further down.
            auto [name, next] = take_name(t, i + 1);
            i = next;
            std::string arg;
            if (i < t.size() && t[i] == '(') {
                auto [a, after] = slice_until(t, i + 1, ')');
                arg = std::move(a);
                i = after;
            } else if (name.empty() && i < t.size() && t[i] == ':') {
                double_colon = true;
                continue;  // "::name": the second ":" reads the name
            }
            // CSS Selectors 4 §2.1: "::" names a pseudo-element, as do the
            // four CSS 2 ones written with one colon.
            static constexpr std::string_view CSS2_ELEMENTS[] = {"before", "after", "first-line",
                                                                 "first-letter"};
            // This flag only marks the selector for refusal; the same names are also in NEVER
            // below, so the compound gets Never as well.
            if (double_colon || std::find(std::begin(CSS2_ELEMENTS), std::end(CSS2_ELEMENTS),
                                          name) != std::end(CSS2_ELEMENTS)) {
                flags.pseudo_element = true;
            }
            double_colon = false;
            static constexpr std::pair<std::string_view, K> SIMPLE[] = {
                {"first-child", K::FirstChild},     {"last-child", K::LastChild},
                {"only-child", K::OnlyChild},       {"first-of-type", K::FirstOfType},
                {"last-of-type", K::LastOfType},    {"only-of-type", K::OnlyOfType},
                {"root", K::Root},                  {"empty", K::Empty},
                {"checked", K::Checked},            {"enabled", K::Enabled},
                {"disabled", K::Disabled},          {"link", K::Link},
                {"any-link", K::Link},
            };
            static constexpr std::string_view NEVER[] = {
                "hover",        "active",       "focus",          "focus-visible",
                "focus-within", "visited",      "target",         "target-text",
                "default",      "autofocus",    "placeholder-shown", "before",
                "after",        "first-line",   "first-letter",   "marker",
                "placeholder",  "selection",    "highlight",      "backdrop",
                "cue",          "spelling-error", "grammar-error", "file-selector-button",
            };
            static constexpr std::string_view IS[] = {"is", "where", "matches", "-moz-any",
                                                      "-webkit-any"};
            // The table is searched first, so its names never reach the nth, :not()/:is() or NEVER
            // checks.
            bool done = false;
            for (const auto& [n, k] : SIMPLE) {
                if (name == n) {
                    c.pseudos.push_back(Pseudo::simple(k));
                    done = true;
                    break;
                }
            }
            if (done) continue;
            if (name == "nth-child") {
                c.pseudos.push_back(nth(arg, &Pseudo::NthChild));
            } else if (name == "nth-of-type") {
                c.pseudos.push_back(nth(arg, &Pseudo::NthOfType));
            } else if (name == "not" || std::find(std::begin(IS), std::end(IS), name) !=
                                            std::end(IS)) {
                const bool is_not = name == "not";
                // Past the nesting limit the pseudo becomes Never and is counted as unrecognised,
                // which bounds recursion through parse_not_at.
                if (depth + 1 > MAX_PSEUDO_NESTING) {
                    never();
                    continue;
                }
                // The argument gets flags of its own: only malformed is passed outward, and a
                // pseudo-element inside an argument leaves the outer flags unset.
                Flags inner;
                Pseudo p;
                p.kind = is_not ? K::Not : K::Is;
                p.list = parse_not_at(arg, depth + 1, inner);
                // An unknown pseudo-class makes a :not() argument invalid, so
                // the whole :not() never matches (it must not widen the
                // selector); inside :is() only that compound fails.
                flags.malformed = flags.malformed || inner.malformed;
                if (is_not && inner.unrecognised) {
                    never();
                } else {
                    c.pseudos.push_back(std::move(p));
                }
            } else if (std::find(std::begin(NEVER), std::end(NEVER), name) != std::end(NEVER)) {
                // Known pseudo-classes and pseudo-elements that cannot be decided here never
                // match, but they are not counted as unrecognised, so the selector list does not
                // refuse them as unreadable.
                c.pseudos.push_back(Pseudo::simple(K::Never));
            } else {
                // A name in no table, including an empty one after a lone ":", never matches and
                // is flagged.
                never();
            }
        } else if (ch == '[') {
            // An unclosed bracket is flagged; slice_until then takes the rest of the text as the
            // attribute.
            if (t.find(']', i + 1) == std::string_view::npos) flags.malformed = true;
            auto [raw, next] = slice_until(t, i + 1, ']');
            c.attrs.push_back(parse_attr(raw));
            i = next;
        } else {
            // No selector syntax: skipped. A ")" can be left over from a
            // nested argument (":not(:nth-child(2))"), which reads as meant.
            if (ch != ')') flags.malformed = true;
            // Skips one whole code point, not one byte, so multi-byte characters are passed over
            // intact.
            std::size_t len = 0;
            text::decode(t, i, len);
            i += len;
        }
    }
    return c;
}

// Splits the argument at every comma, whatever the nesting, and drops empty pieces, so ":is(a, ,
// b)" gives two compounds. Each piece is read as a single compound, so whitespace or a combinator
// inside a piece is skipped and marks it malformed.
std::vector<Compound> parse_not_at(std::string_view arg, int depth, Flags& flags) {
    std::vector<Compound> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = arg.find(',', start);
        const std::string_view piece =
            trim(arg.substr(start, comma == std::string_view::npos ? arg.npos : comma - start));
        if (!piece.empty()) out.push_back(parse_compound_at(piece, depth, flags));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

// The list comparison compares the compounds of :not()/:is() arguments as well.
bool operator==(const Pseudo& a, const Pseudo& b) {
    return a.kind == b.kind && a.step == b.step && a.offset == b.offset && a.list == b.list;
}

// `i` starts clamped to the text; the result is the run of name characters from `start`, possibly
// empty, and the index just after it.
std::pair<std::string, std::size_t> take_name(std::string_view text, std::size_t start) {
    std::size_t i = std::min(start, text.size());
    while (i < text.size()) {
        std::size_t len = 0;
        if (!text::is_name_char(text::decode(text, i, len))) break;
        i += len;
    }
    return {std::string(text.substr(start, i - start)), i};
}

// Returns the text up to `stop` and the index just past it; with no `stop`, the rest of the text
// and its length, so callers end their loops.
std::pair<std::string, std::size_t> slice_until(std::string_view text, std::size_t start,
                                                char stop) {
    start = std::min(start, text.size());
    const std::size_t p = text.find(stop, start);
    if (p == std::string_view::npos) return {std::string(text.substr(start)), text.size()};
    return {std::string(text.substr(start, p - start)), p + 1};
}

// All whitespace is removed first, so "2n + 1" reads as "2n+1". The text before the first "n" is
// the step and the text after it is the offset: "-n" gives (-1, 0) and "n" gives (1, 0). An
// unreadable step falls back to 1 and an unreadable offset to 0. With no "n" the value is a bare
// offset with step 0; empty text gives (0, 0).
Pseudo nth(std::string_view arg, NthCtor ctor) {
    std::string t;
    for (std::size_t i = 0; i < arg.size();) {
        std::size_t len = 0;
        if (!text::is_ws(text::decode(arg, i, len))) t.append(arg.substr(i, len));
        i += len;
    }
    if (t == "odd") return ctor(2, 1);
    if (t == "even") return ctor(2, 0);
    if (t.empty()) return ctor(0, 0);
    const std::size_t n = t.find('n');
    if (n != std::string::npos) {
        const std::string_view a = std::string_view(t).substr(0, n);
        const std::string_view b = std::string_view(t).substr(n + 1);
        std::int32_t step = 1;
        if (a.empty() || a == "+") {
            step = 1;
        } else if (a == "-") {
            step = -1;
        } else {
            step = text::read_i32(a).value_or(1);
        }
        const std::int32_t offset = b.empty() ? 0 : text::read_i32(b).value_or(0);
        return ctor(step, offset);
    }
    return ctor(0, text::read_i32(t).value_or(0));
}

// Reads at depth 0 and drops the flags, so the caller cannot see malformed or unrecognised input.
Compound parse_compound(std::string_view text) {
    Flags flags;
    return parse_compound_at(text, 0, flags);
}

// Starts at depth 1, as if the list were already the argument of a pseudo-class.
std::vector<Compound> parse_not(std::string_view arg) {
    Flags flags;
    return parse_not_at(arg, 1, flags);
}

// Per compound, an id counts in [0]; classes, attributes and every pseudo, including :not(), :is()
// and Never themselves, count in [1]; a tag counts in [2]. For example "ul li.x:first-child" gives
// (0, 2, 2).
Specificity specificity_of(const std::vector<Compound>& compounds) {
    Specificity s{0, 0, 0};
    for (const Compound& c : compounds) {
        if (c.id) ++s[0];
        s[1] += static_cast<std::uint32_t>(c.classes.size() + c.attrs.size() + c.pseudos.size());
        if (c.tag) ++s[2];
    }
    return s;
}

// Cuts the prelude at commas outside quotes, parentheses and brackets, then lexes and builds each
// piece. With `refused` null, every piece that builds is kept whatever its flags; otherwise
// refused pieces are recorded there and left out. The counts are signed, so a stray ")" goes below
// zero and stops later commas from splitting.
std::vector<Selector> parse_selector_list(std::string_view prelude,
                                          std::vector<Refused>* refused) {
    std::vector<Selector> out;
    char quote = 0;
    std::int64_t parens = 0;
    std::int64_t brackets = 0;
    std::size_t start = 0;
    auto piece = [&](std::string_view p) {
        const std::string_view text = trim(p);
        Flags flags;
        std::optional<Selector> s = build(lex(text), flags);
        if (refused != nullptr) {
            // An empty piece beside others leaves the list unreadable: the
            // whole list is shown.
            if (!s && !trim(prelude).empty()) {
                refused->push_back(Refused{std::string(trim(prelude)), Refusal::Unreadable});
                return;
            }
            // An unknown name that comes with a pseudo-element is reported as a pseudo-element
            // below, not as unreadable; malformed text is always unreadable.
            if (flags.malformed || (flags.unrecognised && !flags.pseudo_element)) {
                refused->push_back(Refused{std::string(text), Refusal::Unreadable});
                return;
            }
            if (flags.pseudo_element) {
                refused->push_back(Refused{std::string(text), Refusal::PseudoElement});
                return;
            }
        }
        if (s) out.push_back(std::move(*s));
    };
    for (std::size_t i = 0; i < prelude.size(); ++i) {
        const char c = prelude[i];
        // Inside quotes everything up to the same quote character is skipped, so commas and
        // brackets in attribute values do not count.
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++parens;
        } else if (c == ')') {
            --parens;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == ',' && parens == 0 && brackets == 0) {
            piece(prelude.substr(start, i - start));
            start = i + 1;
        }
    }
    piece(prelude.substr(start));
    return out;
}

}  // namespace vellum::style::selector

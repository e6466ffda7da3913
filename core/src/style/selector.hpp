#pragma once
// Selector lists: compounds joined by combinators, with their specificity.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellum::style::selector {

enum class AttrOp : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

enum class Combinator : std::uint8_t { Descendant, Child, NextSibling, SubsequentSibling };

struct AttrSel {
    std::string name;
    std::string value;
    AttrOp op = AttrOp::Exists;
    friend bool operator==(const AttrSel&, const AttrSel&) = default;
};

struct Compound;

// A pseudo-class. `kind` numbers the variants 0..16; `step`/`offset` are the
// an+b of NthChild/NthOfType; `list` is the argument of Not/Is.
struct Pseudo {
    enum class Kind : std::uint32_t {
        FirstChild,
        LastChild,
        OnlyChild,
        FirstOfType,
        LastOfType,
        OnlyOfType,
        NthChild,
        NthOfType,
        Root,
        Empty,
        Checked,
        Enabled,
        Disabled,
        Link,
        Not,
        Is,
        Never,
    };
    Kind kind = Kind::Never;
    std::int32_t step = 0;
    std::int32_t offset = 0;
    std::vector<Compound> list;

    static Pseudo simple(Kind k);
    static Pseudo NthChild(std::int32_t step, std::int32_t offset);
    static Pseudo NthOfType(std::int32_t step, std::int32_t offset);
    friend bool operator==(const Pseudo&, const Pseudo&);
};

struct Compound {
    std::optional<std::string> tag;  // ASCII-lower-cased
    std::optional<std::string> id;
    std::vector<std::string> classes;
    std::vector<AttrSel> attrs;
    std::vector<Pseudo> pseudos;

    bool is_empty() const {
        return !tag && !id && classes.empty() && attrs.empty() && pseudos.empty();
    }
    friend bool operator==(const Compound&, const Compound&) = default;
};

inline Pseudo Pseudo::simple(Kind k) { return Pseudo{k, 0, 0, {}}; }
inline Pseudo Pseudo::NthChild(std::int32_t step, std::int32_t offset) {
    return Pseudo{Kind::NthChild, step, offset, {}};
}
inline Pseudo Pseudo::NthOfType(std::int32_t step, std::int32_t offset) {
    return Pseudo{Kind::NthOfType, step, offset, {}};
}

// (ids; classes, attribute selectors and pseudo-classes; types), compared
// component by component.
using Specificity = std::array<std::uint32_t, 3>;

struct Selector {
    std::vector<Compound> compounds;      // left to right, at least one
    std::vector<Combinator> combinators;  // combinators[i] joins compound i and i + 1
    Specificity specificity{0, 0, 0};
    friend bool operator==(const Selector&, const Selector&) = default;
};

// Deepest nesting of :not()/:is() arguments that is read; a deeper one
// never matches.
inline constexpr int MAX_PSEUDO_NESTING = 16;

// Why a selector of a list is left out when the caller asks for the
// strict reading.
enum class Refusal : std::uint8_t {
    // Text that is no selector syntax, or a pseudo-class this parser does
    // not know.
    Unreadable,
    // A pseudo-element: no box is generated for one.
    PseudoElement,
};
struct Refused {
    std::string text;  // the selector as written, trimmed
    Refusal why = Refusal::Unreadable;
};

// The selectors of a list. Read leniently, unknown text is skipped and
// unknown pseudo-classes and pseudo-elements make their compound never
// match. With `refused`, each selector that does either, or holds a
// pseudo-element, is left out of the list and told there instead.
std::vector<Selector> parse_selector_list(std::string_view prelude,
                                          std::vector<Refused>* refused = nullptr);
Compound parse_compound(std::string_view text);
std::vector<Compound> parse_not(std::string_view arg);

using NthCtor = Pseudo (*)(std::int32_t step, std::int32_t offset);
Pseudo nth(std::string_view arg, NthCtor ctor);

// The longest run of name characters from byte `start`, and the byte index after it.
std::pair<std::string, std::size_t> take_name(std::string_view text, std::size_t start);
// Text from `start` up to the first `stop` (exclusive), and the index after the stop.
std::pair<std::string, std::size_t> slice_until(std::string_view text, std::size_t start,
                                                char stop);

Specificity specificity_of(const std::vector<Compound>& compounds);

}  // namespace vellum::style::selector

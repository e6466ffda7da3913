/*
 * Walks styled trees for markup that draws nothing and reports each kind of finding once. Walk
 * descends only into content that makes a box. It caches, per computed style, whether the style
 * hides the box or draws a list marker, and spends one bit of told_ per kind of finding so each is
 * told at most once per walk. report_html builds the message and hands push_once_for a key cut
 * from its start, keeping a subject to one report per render across walks. audit_anchors walks the
 * unstyled document separately for repeated anchor names.
 */
#include "html_audit.hpp"

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "../layout/boxgen.hpp"
#include "../layout/value/value.hpp"

namespace vellum::render {

namespace {

using style::cascade::ComputedStyle;
using style::cascade::StyledElement;
using style::cascade::StyledNode;

constexpr std::string_view PREFIX = "HTML not drawn: ";

// Elements whose content nothing draws: nothing resolves images, and there
// is no SVG, canvas, media or embedded-document rendering.
struct Undrawn {
    std::string_view tag;
    std::string_view why;
};
// A tag's position in this table is also its bit in Walk::told_, bits 0 to 8.
constexpr std::array<Undrawn, 9> UNDRAWN{{
    {"img", "images are not placed"},
    {"picture", "images are not placed"},
    {"svg", "SVG is not drawn"},
    {"canvas", "canvas is not drawn"},
    {"video", "media is not placed"},
    {"audio", "media is not placed"},
    {"iframe", "embedded content is not placed"},
    {"object", "embedded content is not placed"},
    {"embed", "embedded content is not placed"},
}};

// Why a `t:` element draws nothing where it stands; empty when it takes
// effect there.
std::string_view t_why(node::TKind kind, HtmlPlace place) {
    using node::TKind;
    switch (kind) {
        case TKind::PageMaster:
        case TKind::Region:
        case TKind::Variant:
        case TKind::UseMaster:
        case TKind::FootnoteSeparator: return "not supported; its content is not laid out";
        // The first one with its closing tag is cut out of the template.
        case TKind::RunningHeader:
        case TKind::RunningFooter: return "only the first one, with its closing tag, is used";
        case TKind::Page:
            return place == HtmlPlace::Band
                       ? std::string_view()
                       : "the page number is drawn only in a running header or footer";
        case TKind::Pages:
            return place == HtmlPlace::Band
                       ? std::string_view()
                       : "the page count is drawn only in a running header or footer";
        case TKind::Counter: return "counters are not supported";
        case TKind::Leader: return "leaders are not supported";
        case TKind::Footnote:
        case TKind::Anchor:
        case TKind::Endnote:
        case TKind::Endnotes: return {};
    }
    // Reached only for a value outside the enumerators handled above.
    return {};
}

// One walk over a styled tree. Each kind of finding is told at most once
// per walk (bits of `told_`); report_html keeps it to once per render.
class Walk {
public:
    Walk(HtmlPlace place, error::Diagnostics& diagnostics)
        : place_(place), diagnostics_(diagnostics) {}

    void nodes(std::span<const StyledNode> nodes) {
        for (const StyledNode& n : nodes) {
            if (n.is_element()) element(n.as_element());
        }
    }

private:
    // What the walk reads of one computed style, shared by the elements
    // that share the style.
    struct Facts {
        bool no_box = false;  // hidden by its style
        bool marker = false;  // a list item whose marker would be drawn
    };

    // Bit 9 is the list-marker finding; t: kinds take one bit each from bit 10 on, offset by the
    // kind's value.
    static constexpr unsigned MARKERS = UNDRAWN.size();
    static constexpr unsigned FIRST_T = MARKERS + 1;

    // Whether the finding of this bit is new to the walk.
    bool first_time(unsigned bit) {
        // Bit 9 gives mask 0x200; the static_assert below keeps every bit under 32.
        const std::uint32_t mask = std::uint32_t{1} << bit;
        if ((told_ & mask) != 0) return false;
        told_ |= mask;
        return true;
    }

    const Facts& facts_of(const ComputedStyle& style) {
        // Keyed by the style's address, so elements pointing to the same ComputedStyle are checked
        // once.
        auto [it, inserted] = facts_.try_emplace(&style);
        if (inserted) {
            it->second.no_box = layout::boxgen::is_hidden(style);
            if (layout::value::display_of(style) == layout::value::Display::ListItem) {
                const std::string* type = style.find("list-style-type");
                // An absent list-style-type counts as drawing a marker.
                it->second.marker = type == nullptr || layout::value::trim(*type) != "none";
            }
        }
        return it->second;
    }

    void element(const StyledElement& e) {
        if (const std::optional<node::TKind> kind = e.t()) {
            // The walk does not enter a t: element's children.
            t_element(*kind);
            return;
        }
        if (layout::boxgen::is_not_content(e)) return;
        const Facts& facts = facts_of(*e.style);
        // Hidden boxes and content that is not laid out are skipped along with their whole
        // subtree.
        if (facts.no_box) return;
        if (facts.marker && first_time(MARKERS)) {
            report_html(diagnostics_, "list item markers",
                        "items are set without their bullet or number");
        }
        if (const auto* tag = std::get_if<std::string>(&e.name)) undrawn(e, *tag);
        nodes(e.children);
    }

    void t_element(node::TKind kind) {
        const std::string_view why = t_why(kind, place_);
        // A kind with no reason spends no bit.
        if (why.empty() || !first_time(FIRST_T + static_cast<unsigned>(kind))) return;
        std::string what = "<t:";
        what += node::t_name(kind);
        what += '>';
        report_html(diagnostics_, what, why);
    }

    void undrawn(const StyledElement& e, std::string_view tag) {
        for (unsigned i = 0; i < UNDRAWN.size(); ++i) {
            if (UNDRAWN[i].tag != tag) continue;
            if (!first_time(i)) return;
            std::string what = "<";
            what += tag;
            // Only img carries its source in the message, and only when the source is non-empty.
            const std::string* src = tag == "img" ? e.attr("src") : nullptr;
            if (src != nullptr && !src->empty()) what += " src=\"" + error::shown(*src) + "\"";
            what += '>';
            // An image is told once, named by the first one's source.
            report_html(diagnostics_, what, UNDRAWN[i].why, tag == "img" ? "<img" : "");
            return;
        }
    }

    HtmlPlace place_;
    error::Diagnostics& diagnostics_;
    std::unordered_map<const ComputedStyle*, Facts> facts_;
    std::uint32_t told_ = 0;
};
static_assert(UNDRAWN.size() + 1 + node::T_KIND_COUNT <= 32, "one bit per finding");

}  // namespace

void report_html(error::Diagnostics& diagnostics, std::string_view what, std::string_view why,
                 std::string_view subject) {
    std::string message(PREFIX);
    message += what;
    // Length of the prefix that identifies the finding. For what `<img src="a.png">` and subject
    // "<img", told is "HTML not drawn: <img", which a later image's message shares, so that
    // message is not told. A non-empty subject serves as a key only when `what` begins with it.
    const std::size_t subject_end = PREFIX.size() + (subject.empty() ? what : subject).size();
    message += " (";
    message += why;
    message += ')';
    const std::string told = message.substr(0, subject_end);
    diagnostics.push_once_for(error::LintCode::UnsupportedHtml, told, std::move(message));
}

void audit_html(std::span<const StyledNode> nodes, HtmlPlace place,
                error::Diagnostics& diagnostics) {
    // A fresh Walk per call, so the told_ bits start clear each time; repeats across calls are
    // held back by report_html alone.
    Walk(place, diagnostics).nodes(nodes);
}

void audit_anchors(const node::Document& document, error::Diagnostics& diagnostics) {
    // Views into the document's attribute strings, valid while the document lives.
    std::unordered_set<std::string_view> names;
    const auto walk = [&](const auto& self, const node::Document& nodes) -> void {
        for (const node::Node& n : nodes) {
            if (!n.is_element()) continue;
            const node::Element& e = n.as_element();
            if (e.t() == node::TKind::Anchor) {
                const std::string* name = e.attr("name");
                // Empty names are not checked. Each later anchor with a name already taken is
                // reported, and the key, which includes the name, keeps that to one report per
                // name.
                if (name != nullptr && !name->empty() && !names.insert(*name).second) {
                    report_html(diagnostics, "<t:anchor name=\"" + error::shown(*name) + "\">",
                                "another anchor has this name; links go to the first");
                }
            }
            // Every element's children are walked, those of anchors and footnotes included.
            self(self, e.children);
        }
    };
    walk(walk, document);
}

}  // namespace vellum::render

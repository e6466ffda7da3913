#include "regions.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "scan.hpp"

namespace vellum::template_::regions {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;

struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool contains(std::size_t at) const { return at >= begin && at < end; }
};

// The stretches of a source that are text, between its tags, in order. A
// broken tag runs to the end: nothing after it is text.
std::vector<Range> text_ranges(std::string_view source, std::vector<scan::Tag>* blocks) {
    std::vector<Range> ranges;
    std::size_t pos = 0;
    for (std::optional<scan::Tag> tag = scan::next_tag(source, 0); tag;
         tag = scan::next_tag(source, pos)) {
        if (tag->begin > pos) ranges.push_back(Range{pos, tag->begin});
        if (blocks != nullptr && tag->kind == scan::Kind::Block) blocks->push_back(*tag);
        pos = tag->end;
    }
    if (pos < source.size()) ranges.push_back(Range{pos, source.size()});
    return ranges;
}

// Searches text only: the ranges of text of one source, less what a cut
// already took.
class TextSearch {
public:
    TextSearch(std::string_view source, const std::vector<Range>& ranges,
               std::optional<Range> skipped)
        : source_(source), ranges_(ranges), skipped_(skipped) {}

    // The first `needle` (not empty) at or after `from` lying wholly in
    // text. Each occurrence is met once, so a search that finds nothing
    // costs one pass over the source however many ranges it has.
    std::size_t find(std::string_view needle, std::size_t from) const {
        for (std::size_t at = source_.find(needle, from); at != NPOS;
             at = source_.find(needle, at + 1)) {
            if (in_text(at, at + needle.size()) && (!skipped_ || !skipped_->contains(at))) {
                return at;
            }
        }
        return NPOS;
    }

    // The first opening tag of `<t:NAME` (the name ends there) at or after `from`.
    std::size_t find_opening(std::string_view opening, std::size_t from) const {
        for (std::size_t at = find(opening, from); at != NPOS; at = find(opening, at + 1)) {
            if (scan::name_ends_at(source_, at + opening.size())) return at;
        }
        return NPOS;
    }

private:
    // Whether [begin, end) lies within one range of text.
    bool in_text(std::size_t begin, std::size_t end) const {
        const auto after = std::upper_bound(
            ranges_.begin(), ranges_.end(), begin,
            [](std::size_t at, const Range& r) { return at < r.begin; });
        return after != ranges_.begin() && std::prev(after)->end >= end;
    }

    std::string_view source_;
    const std::vector<Range>& ranges_;
    std::optional<Range> skipped_;
};

// One band in the source: its whole element and its content.
struct Band {
    std::size_t open = NPOS;  // "<t:NAME"
    Range element;            // from the opening tag through the closing tag
    Range inner;
};

// Block tags whose content is a block of its own; `set` only without "=".
constexpr std::array<std::string_view, 10> BLOCK_KEYWORDS{
    "if", "for", "macro", "call", "filter", "with", "block", "autoescape", "switch", "trans"};

// Whether a `set` tag's arguments capture a block: no "=" assigns a value
// (a comparison or one inside a string or brackets does not count).
bool set_captures_block(std::string_view args) {
    bool captures = true;
    scan::for_each_top_level(args, [&](std::size_t i) {
        if (args[i] != '=') return true;
        const bool comparison = (i > 0 && std::string_view("=!<>").find(args[i - 1]) != NPOS) ||
                                (i + 1 < args.size() && args[i + 1] == '=');
        captures = comparison;
        return captures;
    });
    return captures;
}

// The innermost block tag open at `at`, as its keyword; empty at top level.
std::string_view enclosing_block(const std::vector<scan::Tag>& blocks, std::size_t at) {
    std::vector<std::string_view> open;
    for (const scan::Tag& tag : blocks) {
        if (tag.begin >= at) break;
        const std::string_view keyword = scan::keyword_of(tag.inner);
        if (keyword.starts_with("end")) {
            const std::string_view closed = keyword.substr(3);
            if (!open.empty() && open.back() == closed) open.pop_back();
            continue;
        }
        const bool opens =
            std::ranges::find(BLOCK_KEYWORDS, keyword) != BLOCK_KEYWORDS.end() ||
            (keyword == "set" && set_captures_block(tag.inner.substr(tag.inner.find("set") + 3)));
        if (opens) open.push_back(keyword);
    }
    return open.empty() ? std::string_view() : open.back();
}

// Finds the band `name` and checks that every one opened is closed.
std::expected<std::optional<Band>, error::CompileError> find_band(std::string_view source,
                                                                  const TextSearch& text,
                                                                  std::string_view name) {
    const std::string opening = "<t:" + std::string(name);
    const std::string closing = "</t:" + std::string(name) + ">";
    std::optional<Band> band;
    bool first = true;
    for (std::size_t open = text.find_opening(opening, 0); open != NPOS;
         open = text.find_opening(opening, open + 1), first = false) {
        const std::size_t gt = text.find(">", open + opening.size());
        const std::size_t close = gt == NPOS ? NPOS : text.find(closing, gt + 1);
        if (close == NPOS && !(gt != NPOS && source[gt - 1] == '/')) {
            const error::Span span = scan::span_at(source, open);
            return std::unexpected(error::CompileError{
                opening + "> on line " + std::to_string(span.line) + " has no closing " + closing,
                span, error::ErrorCode::TemplateSyntax});
        }
        // Only the first one is the band; a self-closing one without a
        // closing tag is none.
        if (first && close != NPOS) {
            band = Band{open, Range{open, close + closing.size()}, Range{gt + 1, close}};
        }
    }
    return band;
}

// `source` from `begin` to `end`, less the ranges `cut` (in order, within
// it). The line breaks of a cut range go into the next tag left after it,
// just inside its opening delimiter, where they print nothing and keep the
// tag on its line.
Derived carve(const Derived& source, std::size_t begin, std::size_t end,
              const std::vector<Range>& cut) {
    Derived out;
    std::string breaks;
    const auto keep = [&](std::size_t from, std::size_t to) {
        if (!breaks.empty()) {
            const std::optional<scan::Tag> tag = scan::next_tag(source.text, from);
            if (tag && tag->begin < to) {
                const std::size_t inside = scan::inside(source.text, tag->begin);
                out.copy(source, from, inside);
                out.insert(breaks, source.origin_of(inside));
                breaks.clear();
                from = inside;
            }
        }
        out.copy(source, from, to);
    };
    std::size_t pos = begin;
    for (const Range& r : cut) {
        keep(pos, r.begin);
        breaks += scan::line_breaks(std::string_view(source.text).substr(r.begin, r.end - r.begin));
        pos = r.end;
    }
    keep(pos, end);
    return out;
}

}  // namespace

Derived Derived::as_written(std::string_view source) {
    return Derived{std::string(source), {Anchor{0, 0}}};
}

std::size_t Derived::origin_of(std::size_t at) const {
    auto it = std::upper_bound(anchors.begin(), anchors.end(), at,
                               [](std::size_t v, const Anchor& a) { return v < a.at; });
    if (it == anchors.begin()) return at;
    --it;
    return it->origin + (at - it->at);
}

void Derived::copy(const Derived& from, std::size_t begin, std::size_t end) {
    if (end <= begin) return;
    const auto anchor = [&](std::size_t at, std::size_t origin) {
        if (!anchors.empty() && anchors.back().origin + (at - anchors.back().at) == origin) return;
        anchors.push_back(Anchor{at, origin});
    };
    anchor(text.size(), from.origin_of(begin));
    for (const Anchor& a : from.anchors) {
        if (a.at > begin && a.at < end) anchor(text.size() + (a.at - begin), a.origin);
    }
    text.append(from.text, begin, end - begin);
}

void Derived::insert(std::string_view made, std::size_t origin) {
    if (made.empty()) return;
    anchors.push_back(Anchor{text.size(), origin});
    text.append(made);
}

std::expected<Regions, error::CompileError> cut_regions(std::string_view source) {
    Regions out;
    const Derived written = Derived::as_written(source);
    // Most templates have no band: the source is the rest as it stands.
    if (source.find("<t:running-") == NPOS) {
        out.rest = written;
        return out;
    }
    std::vector<scan::Tag> blocks;
    const std::vector<Range> texts = text_ranges(source, &blocks);

    auto header = find_band(source, TextSearch(source, texts, std::nullopt), "running-header");
    if (!header) return std::unexpected(std::move(header.error()));
    // The footer is looked for in what the header leaves.
    std::optional<Range> in_header;
    if (*header) in_header = (*header)->element;
    auto footer = find_band(source, TextSearch(source, texts, in_header), "running-footer");
    if (!footer) return std::unexpected(std::move(footer.error()));

    std::vector<Range> bands;
    for (const std::optional<Band>* band : {&*header, &*footer}) {
        if (*band) bands.push_back((*band)->element);
    }
    std::sort(bands.begin(), bands.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<Range> cut = bands;
    // A header inside the footer goes with it.
    if (cut.size() == 2 && cut[1].end <= cut[0].end) cut.pop_back();
    out.rest = carve(written, 0, source.size(), cut);

    const auto region = [&](const Band& band, std::string_view name) {
        std::vector<Range> inside;
        for (const Range& r : bands) {
            if (r.begin >= band.inner.begin && r.end <= band.inner.end) inside.push_back(r);
        }
        const std::string_view block = enclosing_block(blocks, band.open);
        if (!block.empty()) {
            out.lints.push_back(error::Lint{
                "<t:" + std::string(name) + "> inside {% " + std::string(block) +
                    " %} is used on every page: running bands are cut out before the template runs",
                scan::span_at(source, band.open), error::LintCode::UnsupportedHtml});
        }
        return Region{carve(written, band.inner.begin, band.inner.end, inside),
                      scan::span_at(source, band.inner.begin).line};
    };
    if (*header) out.header = region(**header, "running-header");
    if (*footer) out.footer = region(**footer, "running-footer");
    return out;
}

Derived replace_code(const Derived& source, std::string_view name, std::string_view expression) {
    const std::string_view text = source.text;
    const std::string opening = "<t:" + std::string(name);
    const std::string empty_rest = "></t:" + std::string(name) + ">";
    if (text.find(opening) == NPOS) return source;
    const std::vector<Range> texts = text_ranges(text, nullptr);
    const TextSearch search(text, texts, std::nullopt);

    Derived out;
    std::size_t pos = 0;
    for (std::size_t at = search.find(opening, 0); at != NPOS;) {
        const std::size_t after = at + opening.size();
        std::size_t end = NPOS;
        if (text.substr(after).starts_with(empty_rest)) {
            end = after + empty_rest.size();
        } else if (const std::size_t gt = search.find(">", after);
                   gt != NPOS && text[gt - 1] == '/') {
            end = gt + 1;
        }
        if (end == NPOS) {
            at = search.find(opening, after);
            continue;
        }
        out.copy(source, pos, at);
        out.insert("{{ " + std::string(expression) +
                       scan::line_breaks(text.substr(at, end - at)) + " }}",
                   source.origin_of(at));
        pos = end;
        at = search.find(opening, end);
    }
    out.copy(source, pos, text.size());
    return out;
}

}  // namespace vellum::template_::regions

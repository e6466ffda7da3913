#pragma once
// Inline layout: the inline content of one block (styled text runs, atomic
// boxes laid out beforehand, forced breaks) set into lines of positioned
// glyphs. Faces are picked per character with fallback, text is split into
// words at white space, words are measured by shaping and lines are filled
// greedily against a per-line available width. No hyphenation, no breaking
// inside words, no bidirectional reordering; justified text is set left.
#include <cstdint>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "../error.hpp"
#include "../hash_table.hpp"
#include "../text/registry.hpp"
#include "value/box_style.hpp"
#include "fragment.hpp"
#include "scratch.hpp"

namespace vellum::layout::inline_ {

// How a run treats white space (CSS `white-space`).
enum class Space : std::uint8_t {
    Normal,   // collapses; breaks at white space
    NoWrap,   // collapses; never breaks at white space
    Pre,      // preserves spaces and line feeds; never breaks at white space
    PreWrap,  // preserves spaces and line feeds; breaks at white space
    PreLine,  // collapses spaces, preserves line feeds; breaks at white space
};

// What a text run carries besides its text and face.
struct RunProps {
    // The style's font-family names; they outlive the run (the resolved
    // style holding them is kept for the whole layout).
    std::span<const std::string> families;
    std::optional<float> line_height;
    std::uint32_t id = 0;
    float size = 0;
    float letter_spacing = 0;
    value::Rgba color;
    std::uint16_t weight = 400;
    bool italic = false;
    bool no_wrap = false;  // white space offers no break ("pre", "nowrap")
    value::VerticalAlign vertical_align = value::VerticalAlign::Baseline;
    Space space = Space::Normal;
    // The target of the internal link the text belongs to, or none; one link
    // is one pointer, shared by its runs and boxes.
    const std::string* link = nullptr;
};

struct InlineRun : RunProps {
    std::string text;
    text::font::FontFace face;
};

struct AtomicBox {
    std::size_t fragment = 0;  // index into the caller's atomic fragments
    float width = 0;           // border box
    float height = 0;
    float font_size = 0;
    float margin_top = 0;
    float margin_bottom = 0;
    float margin_left = 0;
    float margin_right = 0;
    value::VerticalAlign vertical_align = value::VerticalAlign::Baseline;
    const std::string* link = nullptr;  // as RunProps::link

    float outer_width() const { return width + margin_left + margin_right; }
    float outer_height() const { return height + margin_top + margin_bottom; }
};

struct Break {};

using Piece = std::variant<InlineRun, AtomicBox, Break>;

// A text run viewing its text and face, which outlive the layout call that
// reads it (a run of the box tree: no copies of either).
struct TextRef : RunProps {
    std::string_view text;
    const text::font::FontFace* face = nullptr;
};

using Item = std::variant<TextRef, AtomicBox, Break>;

// The view of an owned run.
TextRef ref_of(const InlineRun& run);

// A glyph as placed by the shaper, in font units.
struct SegGlyph {
    std::uint16_t glyph_id = 0;
    std::int32_t x_advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
};

// A shaped text: its glyphs and the sum of their advances, in font units.
struct Shaped {
    std::span<const SegGlyph> glyphs;  // in the shaping memo's glyph store
    // Text extraction, unless `plain`: the shaped text and, per glyph, the
    // part of it the glyph stands for (empty for a glyph the face's reverse
    // character map reads).
    std::string text;
    std::vector<fragment::GlyphTexts::Range> ranges;
    std::int64_t advance = 0;
    bool plain = true;  // the face's reverse character map reads every glyph
};

// A same-face piece of one word. A tab segment has no glyphs, only width.
struct Seg {
    const text::font::FontFace* face = nullptr;
    const Shaped* shaped = nullptr;  // none for a tab
    std::uint32_t run = 0;           // index into the paragraph's runs
    float width = 0;
};

struct Word {
    // Its segments: a slice of the paragraph's segment list.
    std::uint32_t seg_begin = 0;
    std::uint32_t seg_count = 0;
    std::int32_t atomic = -1;  // index into the paragraph's atomic boxes; -1 for none
    float width = 0;
    float space_after = 0;
    // The blanks `space_after` stands for: one for collapsed white space,
    // one per column of preserved white space.
    std::uint16_t spaces_after = 0;
    bool hard_break = false;
    bool glue_after = false;  // the white space after it offers no break (nowrap)
};

// How one character of a run group takes part in word building.
enum class CharKind : std::uint8_t {
    Char,       // part of a word
    Soft,       // collapsible white space that offers a break
    Glue,       // collapsible white space that offers no break
    Preserved,  // white space kept as it is, offering a break
    Forced,     // a preserved line feed
};

// One character of a run group.
struct CharInfo {
    const text::font::FontFace* face = nullptr;
    std::uint32_t run = 0;
    char32_t ch = 0;
    std::uint32_t offset = 0;  // byte offset in the run's text
    std::uint8_t length = 0;   // bytes
    CharKind kind = CharKind::Char;
};

// Where a glyph run starts among the glyphs of a line, and its segments.
struct RunMark {
    std::uint32_t glyph_begin = 0;
    std::uint32_t seg_begin = 0;
    std::uint32_t seg_end = 0;
    bool texts = false;  // some glyph needs its text
};

// The lists one paragraph is built in, kept between paragraphs so that their
// storage is reused (ShapeMemo::scratch).
struct ParagraphScratch {
    std::vector<const TextRef*> runs;
    std::vector<const AtomicBox*> atomics;
    std::vector<CharInfo> chars;
    std::vector<Word> words;
    std::vector<Seg> segs;
    std::vector<float> spaces;   // per run, its space width; negative until measured
    std::vector<float> cluster;  // per word, the width fitted with the words glued to it
    std::vector<fragment::PositionedGlyph> line_glyphs;  // the glyphs of the line being placed
    std::vector<RunMark> run_marks;                      // its glyph runs
};

// Shaped texts and character coverage per face, kept for one layout on one
// thread (repeated words skip the face's locked cache and its copies), and
// the scratch lists of its paragraphs.
class ShapeMemo {
public:
    ShapeMemo() = default;
    ShapeMemo(const ShapeMemo&) = delete;
    ShapeMemo& operator=(const ShapeMemo&) = delete;
    // Shaped texts keep their addresses; the moved-from memo is left empty.
    ShapeMemo(ShapeMemo&& other) noexcept;
    ShapeMemo& operator=(ShapeMemo&& other) noexcept;

    // The shaped text; it stays at its address as long as the memo.
    const Shaped& shape(const text::font::FontFace& face, std::string_view text);
    bool has_glyph(const text::font::FontFace& face, char32_t c);

    // The registry's face for a style (`FontRegistry::select`), and its face
    // for a character the style's face lacks (`resolve_glyph`), asked once
    // per query.
    const text::font::FontFace* select(const text::registry::FontRegistry& registry,
                                       std::span<const std::string> families,
                                       std::uint16_t weight, bool italic);
    const text::font::FontFace* resolve_glyph(const text::registry::FontRegistry& registry,
                                              std::span<const std::string> families,
                                              std::uint16_t weight, bool italic, char32_t c);

    // What each byte of text is in a face: ASCII white space, printable
    // ASCII the face maps, or anything else.
    enum class ByteClass : std::uint8_t { Other, White, Drawn };
    const std::array<ByteClass, 256>& byte_classes(const text::font::FontFace& face);

    scratch::Buffer<ParagraphScratch> scratch;

private:
    // A shaped text and its text, a slice of the text store `keys_`.
    struct Entry {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        const Shaped* shaped = nullptr;
    };
    struct PerFace {
        hash_table::HashTable<Entry> shaped;  // by text_hash() of the text
        // The glyph of each ASCII code: -2 not looked up yet, -1 missing.
        std::array<std::int32_t, 128> ascii;
        std::array<ByteClass, 256> classes{};
        bool classified = false;
        PerFace() { ascii.fill(-2); }
    };
    PerFace& of(const text::font::FontFace& face);
    static std::optional<std::uint16_t> glyph_of(PerFace& f, const text::font::FontFace& face,
                                                 char32_t c);
    void shape_into(Shaped& out, const text::font::FontFace& face, std::string_view text);

    // A face query and its answer. Entries are found by a hash that takes
    // the family list by address and checked against the stored copy, so a
    // list at an address used before never reads another list's answer.
    struct FaceQuery {
        const text::registry::FontRegistry* registry = nullptr;
        std::vector<std::string> families;
        std::uint16_t weight = 0;
        bool italic = false;
        bool glyph = false;  // a resolve_glyph query for `c`
        char32_t c = 0;
        const text::font::FontFace* face = nullptr;
    };
    FaceQuery& query(const text::registry::FontRegistry& registry,
                     std::span<const std::string> families, std::uint16_t weight, bool italic,
                     bool glyph, char32_t c, bool& fresh);

    std::unordered_map<const void*, PerFace> faces_;
    std::unordered_map<std::uint64_t, FaceQuery> queries_;
    const void* last_key_ = nullptr;
    PerFace* last_ = nullptr;
    // Room for `count` glyphs in the glyph store.
    std::span<SegGlyph> take_glyphs(std::size_t count);

    std::string keys_;          // the texts of every face's entries
    std::deque<Shaped> store_;  // every shaped text, never moved
    // The glyphs of every shaped text, in blocks that never move (one list
    // per text would be an allocation per distinct word).
    std::vector<std::unique_ptr<SegGlyph[]>> glyph_blocks_;
    SegGlyph* glyph_next_ = nullptr;  // the free end of the last block
    std::size_t glyph_room_ = 0;      // glyphs free there
};

struct GlyphRun {
    std::vector<fragment::PositionedGlyph> glyphs;
    // What the glyphs stand for; no ranges when the face's reverse character
    // map reads every glyph of the run.
    fragment::GlyphTexts texts{};
    text::font::FontFace face;
    std::uint32_t id = 0;
    float size = 0;
    float letter_spacing = 0;
    value::Rgba color;
};

// The part of one link on one line: from the left edge of its first piece of
// text (or atomic box) there to the right edge of its last, relative to the
// line's left edge.
struct LinkPiece {
    const std::string* target = nullptr;
    std::uint32_t id = 0;  // of its first text run (0 when it starts with a box)
    float x = 0;
    float width = 0;
};

struct InlineLine {
    // Its glyph runs: `Paragraph::runs` from `run_begin` to `run_end`.
    std::uint32_t run_begin = 0;
    std::uint32_t run_end = 0;
    std::vector<std::pair<std::size_t, std::pair<float, float>>> atomics;
    std::vector<LinkPiece> links;
    float width = 0;      // content width
    float y = 0;
    float height = 0;
    float x = 0;          // left offset from the width callback
    float available = 0;  // available width from the width callback
};

// The room for a line whose top is at a given y (relative to the paragraph):
// its left offset and available width, and the y below which it can widen
// (where a float beside it ends), when something narrows it.
struct LineBand {
    float x = 0;
    float width = 0;
    std::optional<float> widens_at;

    LineBand(float x_, float width_, std::optional<float> widens_at_ = std::nullopt)
        : x(x_), width(width_), widens_at(widens_at_) {}
    // Implicit, so a callback may give (left offset, width) of a band that
    // never widens.
    LineBand(std::pair<float, float> band) : x(band.first), width(band.second) {}
};
using LineWidthAt = std::function<LineBand(float)>;

struct Paragraph {
    std::vector<InlineLine> lines;
    std::vector<GlyphRun> runs;  // the glyph runs of every line, line after line
    float right = 0;   // largest line x + width
    float bottom = 0;  // largest line y + height

    std::span<GlyphRun> runs_of(const InlineLine& line) {
        return std::span<GlyphRun>(runs).subspan(line.run_begin, line.run_end - line.run_begin);
    }
    std::span<const GlyphRun> runs_of(const InlineLine& line) const {
        return std::span<const GlyphRun>(runs).subspan(line.run_begin, line.run_end - line.run_begin);
    }
};

// `memo`, when given, serves shaping and character lookups for the layout.
Paragraph layout_paragraph_in(std::vector<Piece> pieces, const text::registry::FontRegistry& registry,
                              value::TextAlign align, error::Diagnostics& diagnostics,
                              const LineWidthAt& line_width_at, float strut,
                              ShapeMemo* memo = nullptr);

// The same over viewed runs.
Paragraph layout_items(std::span<const Item> items, const text::registry::FontRegistry& registry,
                       value::TextAlign align, error::Diagnostics& diagnostics,
                       const LineWidthAt& line_width_at, float strut, ShapeMemo& memo);
// The same into `out`, whose lists are cleared first: a caller laying out
// many paragraphs reuses their storage.
void layout_items(std::span<const Item> items, const text::registry::FontRegistry& registry,
                  value::TextAlign align, error::Diagnostics& diagnostics,
                  const LineWidthAt& line_width_at, float strut, ShapeMemo& memo, Paragraph& out);

Paragraph layout_runs(std::vector<InlineRun> runs, const text::registry::FontRegistry& registry,
                      value::TextAlign align, error::Diagnostics& diagnostics, float width,
                      ShapeMemo* memo = nullptr);

// For each constant width of `widths`, the content width of the widest line
// the items make at it (0 without lines): the words are built once for all
// the widths, and the lines get their sizes but no glyphs or placements.
void widest_lines(std::span<const Item> items, const text::registry::FontRegistry& registry,
                  error::Diagnostics& diagnostics, std::span<const float> widths,
                  std::span<float> widest, ShapeMemo& memo);

}  // namespace vellum::layout::inline_

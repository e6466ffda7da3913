#pragma once
// Font embedding: the faces and glyphs the pages use, each face written as a
// subset (Type0 font, CIDFont, descriptor, font file, ToUnicode map).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../layout/fragment.hpp"
#include "../paginate/paginate.hpp"
#include "../text/font.hpp"
#include "writer.hpp"

namespace vellum::emit::fonts {

// The glyph numbering of one embedded font file: old (face) id -> new id.
struct Remapper {
    std::vector<std::int32_t> old_to_new;  // indexed by old id; -1 = not in the file
    std::vector<std::uint16_t> new_to_old;  // indexed by new id

    std::optional<std::uint16_t> find(std::uint16_t old_id) const;
};

struct UsedFont {
    text::font::FontFace face;
    std::set<std::uint16_t> glyphs{};
    // The text each glyph stood for where it was first drawn, when that was
    // not what the face's reverse character map reads.
    std::map<std::uint16_t, std::string> cluster_text{};
    // The face's glyph for U+0020, which draws the blanks of word breaks:
    // looked up with the font's first text run; -1 when the face has none.
    std::int32_t space = UNKNOWN_SPACE;
    static constexpr std::int32_t UNKNOWN_SPACE = -2;

    // Filled by `FontStore::prepare`: the numbering of the embedded file and
    // the file itself (empty when the complete font file is embedded).
    Remapper remap{};
    std::vector<std::uint8_t> subset{};
    bool whole_font = false;
};

class FontStore {
public:
    std::vector<UsedFont> fonts;

    // Every face and glyph id drawn by the text fragments of the pages, in
    // page order (body, header, footer, footnotes), depth first.
    static FontStore collect(const std::vector<paginate::Page>& pages);
    void collect_fragment(const layout::fragment::Fragment& fragment);
    // The face and glyphs of one text fragment (its children aside).
    void collect_text(const layout::fragment::TextContent& text);
    // The font index of a face, adding it with no glyphs when it is new.
    std::size_t face_index(const text::font::FontFace& face);
    // The index of a face already in the store, or nothing.
    std::optional<std::size_t> find(const text::font::FontFace& face) const;
    // Adds a glyph to a font with the text it stands for there (empty: what
    // the face's reverse character map reads). The first use of a glyph
    // decides its text.
    void add_glyphs(std::size_t font, std::uint16_t glyph, std::string_view text);

    // Subsets every font and fixes its glyph numbering. Runs once, after the
    // last glyph was added and before the first `remap`.
    void prepare();
    // The id of a glyph in the embedded file of a font.
    std::uint16_t remap(std::size_t font, std::uint16_t glyph) const;
    // The ids `remap` gives for one font, by face glyph id (-1 = not collected).
    std::span<const std::int32_t> remap_table(std::size_t font) const;
    // The face glyph that draws a font's word breaks, when it has one.
    std::optional<std::uint16_t> space_glyph(std::size_t font) const;

    // Writes five objects per font from `next` (advanced); returns the Type0
    // object numbers in font-index order.
    std::vector<std::int32_t> write(writer::Writer& out, std::int32_t& next) const;

private:
    // Adds the face's space glyph, reading as U+0020, to a font.
    void add_space(std::size_t font);

    std::unordered_map<const text::font::OwnedFaces*, std::size_t> index_;
    // Per font, by face glyph id: the new id of a collected glyph, else -1
    // (filled by `prepare`; `remap` runs once per drawn glyph).
    std::vector<std::vector<std::int32_t>> collected_ids_;
    // Per font, by face glyph id, while collecting: 1 once the glyph is in
    // `glyphs` with its text decided (each glyph is seen many times).
    std::vector<std::vector<std::uint8_t>> seen_;
    bool prepared_ = false;
};

// The width of a face's glyph as the font's W array gives it, in thousandths
// of an em (32-bit float arithmetic).
float glyph_width(const text::font::FontFace& face, std::uint16_t glyph);

// The six capital letters that tag a font's subset: a hash of the face (its
// PostScript name, size, checksum and dates) and of the glyphs the subset
// keeps, so that different subsets, in one file or in files merged later,
// carry different tags, and the same subset of the same face the same.
std::string subset_tag(const UsedFont& font);

// The PostScript name a face gives itself, or else its family's ASCII
// letters and digits ("Font" when none) with "-Bold", "-Italic" or
// "-BoldItalic" as its weight and slant say.
std::string postscript_name(const text::font::FontFace& face,
                            const text::sfnt::Description& description);

// "TAG+Name": the name of an embedded subset (ISO 32000-1 §9.6.4).
std::string base_font_name(std::string_view tag, std::string_view name);

// The text of every glyph of a font's embedded file that has one, by face
// glyph id: what its ToUnicode map says the glyph reads as.
std::map<std::uint16_t, std::u32string> glyph_texts(const UsedFont& font);

// The ToUnicode CMap of a font.
std::string to_unicode_cmap(const UsedFont& font);

// The subset of `face` keeping glyph 0 and `glyphs` (layout tables dropped),
// with the subsetter's numbering; nothing when subsetting fails.
struct Subset {
    std::vector<std::uint8_t> bytes;
    Remapper remap;
};
std::optional<Subset> subset_face(const text::font::FontFace& face,
                                  const std::set<std::uint16_t>& glyphs);

}  // namespace vellum::emit::fonts

/*
 * Gathers every face and glyph id the laid-out pages draw, then subsets each face and writes it as
 * the five PDF objects of an embedded font. FontStore holds one UsedFont per distinct face. During
 * collection it adds glyphs with the text each first stood for, using a per-font `seen_` byte
 * table to skip repeats. `prepare` closes collection: it runs the subsetter, or falls back to the
 * complete font file, and fills `collected_ids_`, which `remap` and `remap_table` then read.
 * `write` must come after `prepare`, and emits the Type0 font, CIDFont, descriptor, font file and
 * ToUnicode CMap for each font.
 */
#include "fonts.hpp"

#include <hb-subset.h>
#include <hb.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "../error.hpp"
#include "../unicode.hpp"

namespace vellum::emit::fonts {

using writer::Array;
using writer::Dict;
using writer::Ref;

namespace {

// Glyph 0, the missing-glyph shape: always kept in a subset and required to stay id 0 there.
constexpr std::uint16_t NOTDEF = 0;

// Four upper-case hex digits of the low 16 bits, most significant first: 0x20 gives "0020".
void push_hex4(std::string& out, std::uint32_t unit) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(DIGITS[(unit >> shift) & 0xF]);
}

// Writes a character as one or two UTF-16 code units in hex. For example, U+1F600 gives v =
// 0xF600, so the high unit is 0xD800 + 0x3D = D83D and the low unit is 0xDC00 + 0x200 = DE00.
void push_utf16(std::string& out, char32_t c) {
    // Values past U+10FFFF and lone surrogate values have no UTF-16 form, so they become U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
        const char32_t v = c - 0x10000;
        push_hex4(out, 0xD800 + (v >> 10));
        push_hex4(out, 0xDC00 + (v & 0x3FF));
    } else {
        push_hex4(out, c);
    }
}

// Decodes UTF-8 (a malformed byte becomes U+FFFD).
std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        // Each step advances by the decoded length, so the loop ends once the bytes run out.
        const unicode::CodePoint cp = unicode::decode_utf8(s, i);
        out.push_back(cp.value);
        i += cp.length;
    }
    return out;
}

// A bfchar destination holds at most 512 bytes (ISO 32000-1 §9.10.3).
constexpr std::size_t MAX_DESTINATION_UNITS = 256;

}  // namespace

// Ids past the table and ids marked -1 are both outside the embedded file.
std::optional<std::uint16_t> Remapper::find(std::uint16_t old_id) const {
    if (old_id >= old_to_new.size() || old_to_new[old_id] < 0) return std::nullopt;
    return static_cast<std::uint16_t>(old_to_new[old_id]);
}

// ---- collecting -------------------------------------------------------------------

FontStore FontStore::collect(const std::vector<paginate::Page>& pages) {
    // Fragments are visited through `paginate::for_each_fragment`, so the store's font order
    // follows the order in which faces are first met.
    FontStore store;
    paginate::for_each_fragment(pages, [&](const layout::fragment::Fragment& fragment) {
        if (const auto* text = fragment.text()) store.collect_text(*text);
    });
    return store;
}

void FontStore::collect_fragment(const layout::fragment::Fragment& root) {
    layout::fragment::for_each_in_order(root, [&](const layout::fragment::Fragment& fragment) {
        if (const auto* text = fragment.text()) collect_text(*text);
    });
}

void FontStore::collect_text(const layout::fragment::TextContent& text) {
    // Registers the face first, so even a run that adds no new glyph keeps the face in the store.
    const std::size_t font = face_index(text.face);
    // Spans in locals: `add_glyphs` cannot change the run, but the compiler
    // cannot tell.
    const std::span<const layout::fragment::PositionedGlyph> glyphs = text.glyph_run();
    const layout::fragment::GlyphTexts* texts = text.glyph_text.get();
    // Per-glyph texts are used only when there is exactly one range per glyph; otherwise every
    // glyph is added with empty text and the reverse character map decides.
    if (texts != nullptr && texts->ranges.size() != glyphs.size()) texts = nullptr;
    // `seen_` can lag behind `fonts` when `face_index` has just added the face, so it is grown
    // before it is indexed.
    if (seen_.size() <= font) seen_.resize(font + 1);
    // Each glyph is seen many times: most are known already.
    const std::uint8_t* seen = seen_[font].data();
    std::size_t seen_size = seen_[font].size();
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const std::uint16_t glyph = glyphs[i].glyph_id;
        // A glyph id past the table's end has never been seen; that case falls through to
        // `add_glyphs`, which grows the table.
        if (glyph < seen_size && seen[glyph] != 0) continue;
        add_glyphs(font, glyph, texts != nullptr ? texts->of(i) : std::string_view());
        // `add_glyphs` may resize this font's table, so the data pointer and size are reloaded
        // after each call.
        seen = seen_[font].data();
        seen_size = seen_[font].size();
    }
    // Every font that draws text holds the space: it draws word breaks, and
    // readers that look for a font's space to tell kerning from a word
    // break find it.
    if (fonts[font].space == UsedFont::UNKNOWN_SPACE) add_space(font);
}

void FontStore::add_space(std::size_t font) {
    UsedFont& used = fonts.at(font);
    // The face is asked which glyph its character map gives U+0020.
    const std::optional<std::uint16_t> space = used.face.glyph_index(U' ');
    // A face without a space glyph draws no blanks: its word breaks stay
    // gaps, which is all the missing-glyph shape could give.
    if (!space || *space == NOTDEF) {
        // -1 marks the face as known to have no space, so later runs do not look it up again.
        used.space = -1;
        return;
    }
    used.space = *space;
    // If the glyph was already added by a text run, this call keeps the run's text. The assignment
    // below then overwrites it with a plain space.
    add_glyphs(font, *space, {});
    // The blanks read as U+0020, whatever else the glyph was first drawn
    // for (a face may draw U+00A0 with it) or the reverse character map
    // reads first (a control character mapped to it).
    used.cluster_text[*space] = " ";
}

std::optional<std::uint16_t> FontStore::space_glyph(std::size_t font) const {
    // Both -1 (no space) and -2 (never looked up) give nothing.
    const std::int32_t space = fonts.at(font).space;
    if (space < 0) return std::nullopt;
    return static_cast<std::uint16_t>(space);
}

std::optional<std::size_t> FontStore::find(const text::font::FontFace& face) const {
    // The key is the address of the shared face data, so FontFace values that share it map to one
    // font.
    auto it = index_.find(face.faces.get());
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

std::size_t FontStore::face_index(const text::font::FontFace& face) {
    if (auto found = find(face)) return *found;
    // Once `prepare` has run, the font list is fixed: a new face here would have no subset and no
    // numbering.
    if (prepared_) throw error::InternalError("face was collected before emission");
    // The new font's index is its position in `fonts`, and `index_` records that position.
    fonts.push_back(UsedFont{.face = face});
    index_.emplace(face.faces.get(), fonts.size() - 1);
    return fonts.size() - 1;
}

void FontStore::add_glyphs(std::size_t font, std::uint16_t glyph, std::string_view text) {
    // Glyph numbering is fixed by `prepare`, so adding a glyph afterwards is an error.
    if (prepared_) throw error::InternalError("glyph was collected for this face");
    UsedFont& used = fonts.at(font);
    if (seen_.size() < fonts.size()) seen_.resize(fonts.size());
    auto& seen = seen_[font];
    // The table grows to glyph + 1 entries, filled with 0: glyph 300 on an empty table makes 301
    // entries.
    if (glyph >= seen.size()) seen.resize(static_cast<std::size_t>(glyph) + 1, 0);
    // Only the first call for a glyph records it. Because `emplace` also never overwrites, the
    // first non-empty text stays.
    if (seen[glyph] != 0) return;
    seen[glyph] = 1;
    used.glyphs.insert(glyph);
    if (!text.empty()) used.cluster_text.emplace(glyph, text);
}

// ---- numbering --------------------------------------------------------------------

std::optional<Subset> subset_face(const text::font::FontFace& face,
                                  const std::set<std::uint16_t>& glyphs) {
    // Any failure along the way yields nothing, and `prepare` then embeds the whole font instead.
    hb_face_t* hb = face.hb_face();
    if (hb == nullptr) return std::nullopt;
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr) return std::nullopt;
    hb_set_t* keep = hb_subset_input_glyph_set(input);
    // Glyph 0 is kept even when no text drew it, since the check further down requires it to be
    // new id 0.
    hb_set_add(keep, NOTDEF);
    for (std::uint16_t g : glyphs) hb_set_add(keep, g);
    // Layout tables would pull every glyph reachable by substitution into
    // the subset; the page content addresses glyphs directly.
    hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "COLR", "CPAL", "MATH", "morx", "kerx",
                            "JSTF", "BASE"})
        hb_set_add(drop, hb_tag_from_string(tag, 4));
    hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(hb, input);
    // The plan keeps what it needs from the input, so the input can be released here; the plan is
    // destroyed on every path below.
    hb_subset_input_destroy(input);
    if (plan == nullptr) return std::nullopt;

    std::optional<Subset> result;
    hb_face_t* out = hb_subset_plan_execute_or_fail(plan);
    if (out != nullptr) {
        Subset subset;
        const hb_map_t* old_to_new = hb_subset_plan_old_to_new_glyph_mapping(plan);
        const hb_map_t* new_to_old = hb_subset_plan_new_to_old_glyph_mapping(plan);
        const unsigned count = hb_face_get_glyph_count(out);
        // Old ids run over the whole face and start at -1. Only requested glyphs and glyph 0 are
        // set later, so glyphs the subsetter pulled in on its own stay -1 and `find` treats them
        // as absent.
        subset.remap.old_to_new.assign(face.glyph_count(), -1);
        subset.remap.new_to_old.assign(count, NOTDEF);
        // The count must fit 16-bit ids, 1 through 65536 glyphs, or the subset is rejected.
        bool ok = count > 0 && count <= 0x10000;
        for (unsigned n = 0; ok && n < count; ++n) {
            const hb_codepoint_t old = hb_map_get(new_to_old, n);
            // New ids with no valid old id keep 0, so they get glyph 0's advance in the width
            // array.
            if (old == HB_MAP_VALUE_INVALID || old >= subset.remap.old_to_new.size()) continue;
            subset.remap.new_to_old[n] = static_cast<std::uint16_t>(old);
        }
        for (std::uint16_t g : glyphs) {
            const hb_codepoint_t n = hb_map_get(old_to_new, g);
            // Every requested glyph must get a new id inside the subset; if any does not, the
            // subset is abandoned as a whole.
            if (n == HB_MAP_VALUE_INVALID || n >= count || g >= subset.remap.old_to_new.size()) {
                ok = false;
                break;
            }
            subset.remap.old_to_new[g] = static_cast<std::int32_t>(n);
        }
        const hb_codepoint_t notdef = hb_map_get(old_to_new, NOTDEF);
        // Glyph 0 has to map to new id 0.
        if (notdef != 0 || subset.remap.old_to_new.empty()) ok = false;
        if (ok) {
            subset.remap.old_to_new[NOTDEF] = 0;
            hb_blob_t* blob = hb_face_reference_blob(out);
            unsigned length = 0;
            const char* data = hb_blob_get_data(blob, &length);
            if (data != nullptr && length > 0) {
                // The subset bytes are copied out of the blob before the blob and the subset face
                // are released.
                subset.bytes.assign(reinterpret_cast<const std::uint8_t*>(data),
                                    reinterpret_cast<const std::uint8_t*>(data) + length);
                result = std::move(subset);
            }
            hb_blob_destroy(blob);
        }
        hb_face_destroy(out);
    }
    hb_subset_plan_destroy(plan);
    return result;
}

void FontStore::prepare() {
    // `prepared_` is set before the work starts, so any later `add_glyphs` or `face_index` call
    // throws.
    if (prepared_) return;
    prepared_ = true;
    // The seen tables are only needed while collecting.
    seen_.clear();
    for (UsedFont& font : fonts) {
        if (auto subset = subset_face(font.face, font.glyphs)) {
            font.subset = std::move(subset->bytes);
            font.remap = std::move(subset->remap);
            continue;
        }
        // The complete font file keeps the face's own glyph ids.
        font.whole_font = true;
        // Whole-font fallback: an identity numbering, in which old id g and new id g are the same
        // for every glyph of the face.
        font.remap.old_to_new.assign(font.face.glyph_count(), -1);
        font.remap.new_to_old.clear();
        for (std::uint32_t g = 0; g < font.face.glyph_count(); ++g) {
            font.remap.old_to_new[g] = static_cast<std::int32_t>(g);
            font.remap.new_to_old.push_back(static_cast<std::uint16_t>(g));
        }
    }
    collected_ids_.clear();
    for (const UsedFont& font : fonts) {
        // Every font gets an entry, even one with no glyphs, so that `collected_ids_` stays
        // indexed like `fonts`.
        auto& ids = collected_ids_.emplace_back();
        if (font.glyphs.empty()) continue;
        // The table is sized to the largest collected glyph + 1; glyphs that were never collected
        // keep -1. For glyphs {0, 5, 9}, ten entries are made and only 0, 5 and 9 get ids.
        ids.assign(static_cast<std::size_t>(*font.glyphs.rbegin()) + 1, -1);
        for (std::uint16_t g : font.glyphs) {
            if (auto id = font.remap.find(g)) ids[g] = *id;
        }
    }
}

std::uint16_t FontStore::remap(std::size_t font, std::uint16_t glyph) const {
    // Throws for a font before `prepare`, for a font index out of range, and for a glyph that was
    // never collected.
    if (!prepared_ || font >= collected_ids_.size() || glyph >= collected_ids_[font].size() ||
        collected_ids_[font][glyph] < 0)
        throw error::InternalError("glyph was collected for this face");
    return static_cast<std::uint16_t>(collected_ids_[font][glyph]);
}

std::span<const std::int32_t> FontStore::remap_table(std::size_t font) const {
    if (!prepared_ || font >= collected_ids_.size())
        throw error::InternalError("glyph was collected for this face");
    return collected_ids_[font];
}

// ---- writing ----------------------------------------------------------------------

float glyph_width(const text::font::FontFace& face, std::uint16_t glyph) {
    // A units_per_em of 0 is treated as 1000. With units_per_em 2048, an advance of 1024 gives
    // 1024 × 1000 / 2048 = 500.
    const float scale = 1000.0f / static_cast<float>(face.units_per_em ? face.units_per_em : 1000);
    return static_cast<float>(face.glyph_advance(glyph)) * scale;
}

std::string subset_tag(const UsedFont& font) {
    const text::font::FontFace& face = font.face;
    const text::sfnt::Face& sfnt = face.faces->parsed.sfnt;
    // The hash input starts with the PostScript name, followed by a zero byte that separates it
    // from the binary fields.
    std::string input = text::sfnt::describe(sfnt).postscript_name;
    const auto push = [&](std::uint64_t value, int bytes) {
        // Each value is pushed big-endian in the given number of bytes.
        for (int k = bytes - 1; k >= 0; --k) input.push_back(static_cast<char>(value >> (8 * k)));
    };
    input.push_back('\0');
    push(face.bytes().size(), 8);
    push(face.index, 4);
    push(sfnt.head.u32(8).value_or(0), 4);  // checkSumAdjustment
    push(sfnt.head.u32(20).value_or(0), 4);  // created, high and low halves
    push(sfnt.head.u32(24).value_or(0), 4);
    push(sfnt.head.u32(28).value_or(0), 4);  // modified
    push(sfnt.head.u32(32).value_or(0), 4);
    push(sfnt.num_glyphs, 2);
    push(font.whole_font ? 1 : 0, 1);
    // The glyph set is iterated in ascending order, so the same glyph set always hashes the same
    // way.
    for (const std::uint16_t g : font.glyphs) push(g, 2);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length < 8)
        throw error::InternalError("SHA-256 is available");
    std::uint64_t n = 0;
    // The first eight digest bytes are read as a big-endian 64-bit number.
    for (int k = 0; k < 8; ++k) n = n << 8 | digest[static_cast<std::size_t>(k)];
    std::string tag;
    // Six base-26 digits, least significant first, each turned into a letter. For example, n = 27
    // gives "BBAAAA".
    for (int k = 0; k < 6; ++k) {
        tag.push_back(static_cast<char>('A' + n % 26));
        n /= 26;
    }
    return tag;
}

std::string postscript_name(const text::font::FontFace& face,
                            const text::sfnt::Description& description) {
    if (!description.postscript_name.empty()) return description.postscript_name;
    std::string name;
    // Only ASCII letters and digits are kept: a family "A b-2" gives "Ab2".
    for (const char c : face.family) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name.push_back(c);
    }
    if (name.empty()) name = "Font";
    // A weight of 600 or more counts as bold. Italic comes from either the face or its
    // description.
    const bool bold = face.weight >= 600;
    const bool italic = face.italic || description.italic;
    if (bold || italic) name += std::string("-") + (bold ? "Bold" : "") + (italic ? "Italic" : "");
    // The name is cut to at most 63 characters.
    return name.substr(0, 63);
}

std::string base_font_name(std::string_view tag, std::string_view name) {
    return std::string(tag) + "+" + std::string(name);
}

std::map<std::uint16_t, std::u32string> glyph_texts(const UsedFont& font) {
    std::map<std::uint16_t, std::u32string> texts;
    // The reverse character map is asked only about the glyphs collected for this font.
    std::vector<std::uint16_t> used(font.glyphs.begin(), font.glyphs.end());
    std::map<std::uint16_t, char32_t> reverse;
    for (const auto& [g, c] : font.face.glyph_to_unicode(used)) reverse.emplace(g, c);
    for (std::uint16_t g : used) {
        // Glyphs with no id in the embedded file get no entry.
        if (!font.remap.find(g)) continue;
        std::u32string dest;
        // The text the glyph was first drawn for; the character map's own
        // character for a glyph drawn for none. The missing-glyph shape
        // stands for whatever was missing: it reads as nothing.
        if (auto t = font.cluster_text.find(g); t != font.cluster_text.end()) {
            // Glyph 0 that has recorded text is left empty, so it is dropped below.
            if (g != NOTDEF) dest = decode_utf8(t->second);
        } else if (auto it = reverse.find(g); it != reverse.end()) {
            dest.push_back(it->second);
        }
        if (!dest.empty()) texts.emplace(g, std::move(dest));
    }
    return texts;
}

std::string to_unicode_cmap(const UsedFont& font) {
    // (new id, destination text) per used glyph.
    std::vector<std::pair<std::uint16_t, std::u32string>> pairs;
    // Entries are keyed by the glyph's id in the embedded file, since those ids are the codes the
    // content uses with Identity-H.
    for (auto& [g, dest] : glyph_texts(font)) pairs.emplace_back(*font.remap.find(g), std::move(dest));
    // Sorting by new id orders the bfchar entries by code.
    std::sort(pairs.begin(), pairs.end());

    std::string out =
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
        "/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n"
        "1 begincodespacerange\n"
        "<0000> <FFFF>\n"
        "endcodespacerange\n";
    // Entries go in blocks of at most 100: 150 glyphs give one block of 100 and one of 50.
    for (std::size_t start = 0; start < pairs.size(); start += 100) {
        const std::size_t end = std::min(pairs.size(), start + 100);
        writer::push_int(out, static_cast<std::int64_t>(end - start));
        out += " beginbfchar\n";
        for (std::size_t i = start; i < end; ++i) {
            out.push_back('<');
            push_hex4(out, pairs[i].first);
            out += "> <";
            // Destination text is counted in UTF-16 units, with two units for a character past
            // U+FFFF.
            std::size_t units = 0;
            for (char32_t c : pairs[i].second) {
                units += c >= 0x10000 ? 2 : 1;
                // The destination stops before the character that would pass 256 units.
                if (units > MAX_DESTINATION_UNITS) break;
                push_utf16(out, c);
            }
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out +=
        "endcmap\n"
        "CMapName currentdict /CMap defineresource pop\n"
        "end\n"
        "end\n";
    return out;
}

std::vector<std::int32_t> FontStore::write(writer::Writer& out, std::int32_t& next) const {
    // Writing needs the numbering from `prepare`. An empty store can be written without it.
    if (!prepared_ && !fonts.empty()) throw error::InternalError("fonts are numbered before writing");
    std::vector<std::int32_t> numbers;
    for (const UsedFont& font : fonts) {
        const std::int32_t n = next;
        // All five numbers, n through n + 4, must be positive and fit in 32 bits.
        if (n <= 0 || n > INT32_MAX - 5)
            throw error::InternalError("indirect reference out of valid range");
        next += 5;
        numbers.push_back(n);
        const text::font::FontFace& face = font.face;
        const bool cff = face.outline() == text::sfnt::Outline::Cff;
        const text::sfnt::Description description = text::sfnt::describe(face.faces->parsed.sfnt);
        const std::string name =
            base_font_name(subset_tag(font), postscript_name(face, description));
        // The same scale as `glyph_width`, used for the descriptor's metrics.
        const float scale = 1000.0f / static_cast<float>(face.units_per_em ? face.units_per_em : 1000);

        Dict type0;
        type0.set("Type", writer::name("Font"))
            .set("Subtype", writer::name("Type0"))
            .set("BaseFont", writer::name(name))
            .set("Encoding", writer::name("Identity-H"))
            .set("DescendantFonts", Array{{Ref{n + 1}}})
            .set("ToUnicode", Ref{n + 4});
        // Object n is the Type0 font, and its number is the one returned for this font.
        out.object(Ref{n}, type0);

        // Widths of every glyph of the embedded file the content can draw:
        // runs of consecutive ids.
        std::vector<std::uint16_t> ids;
        // A complete font file keeps face ids, so only glyph 0 and the collected glyphs are
        // listed. The set is sorted, so ids rise.
        if (font.whole_font) {
            ids.push_back(NOTDEF);
            for (std::uint16_t g : font.glyphs)
                if (g != NOTDEF) ids.push_back(g);
        } else {
            // A subset lists every id in the file, 0 through count - 1.
            for (std::size_t i = 0; i < font.remap.new_to_old.size(); ++i)
                ids.push_back(static_cast<std::uint16_t>(i));
        }
        Array widths;
        // Each run of consecutive ids becomes `start [w w …]`: ids 0, 1, 2, 5 give `0 [w0 w1 w2] 5
        // [w5]`.
        for (std::size_t i = 0; i < ids.size();) {
            Array run;
            std::size_t j = i;
            do {
                // `new_to_old` takes the file id back to the face glyph, whose advance sets the
                // width; for a whole font this mapping is the identity.
                run.push(glyph_width(face, font.remap.new_to_old.at(ids[j])));
                ++j;
            } while (j < ids.size() && ids[j] == ids[j - 1] + 1);
            widths.push(static_cast<std::int64_t>(ids[i])).push(std::move(run));
            i = j;
        }
        Dict system;
        system.set("Registry", writer::literal("Adobe"))
            .set("Ordering", writer::literal("Identity"))
            .set("Supplement", 0);
        Dict cid;
        // The CID of each code is the glyph id in the embedded file (Identity CIDToGIDMap), and
        // any glyph not in W has width 0 (DW 0).
        cid.set("Type", writer::name("Font"))
            .set("Subtype", writer::name(cff ? "CIDFontType0" : "CIDFontType2"))
            .set("BaseFont", writer::name(name))
            .set("CIDSystemInfo", std::move(system))
            .set("FontDescriptor", Ref{n + 2})
            .set("CIDToGIDMap", writer::name("Identity"))
            .set("DW", 0)
            .set("W", std::move(widths));
        out.object(Ref{n + 1}, cid);

        const text::sfnt::BBox box = face.bbox();
        const float ascent = static_cast<float>(face.ascender) * scale;
        // ISO 32000-1 §9.8.2: FixedPitch 1, Serif 2, Nonsymbolic 32, Italic 64.
        std::int64_t flags = 32;
        // Flags always include Nonsymbolic (32); the other bits follow the description.
        if (description.fixed_pitch) flags |= 1;
        if (description.serif) flags |= 2;
        if (description.italic) flags |= 64;
        // When the face gives no cap height, the ascent stands in for it.
        const float cap_height =
            description.cap_height ? static_cast<float>(*description.cap_height) * scale : ascent;
        Dict descriptor;
        descriptor.set("Type", writer::name("FontDescriptor"))
            .set("FontName", writer::name(name))
            .set("Flags", flags)
            .set("FontBBox", Array{{static_cast<float>(box.x_min) * scale,
                                    static_cast<float>(box.y_min) * scale,
                                    static_cast<float>(box.x_max) * scale,
                                    static_cast<float>(box.y_max) * scale}})
            .set("ItalicAngle", description.italic_angle)
            .set("Ascent", ascent)
            .set("Descent", static_cast<float>(face.descender) * scale)
            .set("CapHeight", cap_height)
            .set("StemV", 80)
            .set(cff ? "FontFile3" : "FontFile2", Ref{n + 3});
        out.object(Ref{n + 2}, descriptor);

        Dict file;
        // CFF outlines are embedded as an OpenType FontFile3; other outlines go in FontFile2.
        if (cff) file.set("Subtype", writer::name("OpenType"));
        // A whole font embeds the face's own bytes; otherwise the subset bytes made by `prepare`
        // are used.
        if (font.whole_font) {
            const auto bytes = face.bytes();
            out.stream(Ref{n + 3}, file,
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } else {
            out.stream(Ref{n + 3}, file,
                       std::string_view(reinterpret_cast<const char*>(font.subset.data()),
                                        font.subset.size()));
        }
        // Object n + 4 is the ToUnicode CMap that the Type0 font refers to.
        out.stream(Ref{n + 4}, Dict{}, to_unicode_cmap(font));
    }
    return numbers;
}

}  // namespace vellum::emit::fonts

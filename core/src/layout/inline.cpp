#include "inline.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include "../interrupt.hpp"
#include "../unicode.hpp"

namespace vellum::layout::inline_ {

namespace {

using unicode::is_white_space;

using text::font::FontFace;
using value::TextAlign;
using value::VerticalAlign;

constexpr float SUPER_SHIFT = 0.33f;
constexpr float SUB_SHIFT = -0.2f;
constexpr int TAB_COLUMNS = 8;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float scale_of(const FontFace& face, float size) {
    if (face.units_per_em == 0) return 0;
    return size / static_cast<float>(face.units_per_em);
}

float shift_of(VerticalAlign vertical_align, float size) {
    if (vertical_align == VerticalAlign::Super) return SUPER_SHIFT * size;
    if (vertical_align == VerticalAlign::Sub) return SUB_SHIFT * size;
    return 0;
}

bool same_face(const FontFace* a, const FontFace* b) {
    return a->family == b->family && a->weight == b->weight && a->italic == b->italic;
}

using Kind = CharKind;

Kind kind_of(char32_t c, Space space) {
    const bool keeps_breaks = space == Space::Pre || space == Space::PreWrap || space == Space::PreLine;
    if (c == U'\n' && keeps_breaks) return Kind::Forced;
    if (!unicode::is_collapsible_space(c)) return Kind::Char;
    switch (space) {
        case Space::Normal:
        case Space::PreLine: return Kind::Soft;
        case Space::NoWrap: return Kind::Glue;
        case Space::PreWrap: return Kind::Preserved;
        case Space::Pre: return Kind::Char;
    }
    return Kind::Char;
}

float space_width(const TextRef& run, ShapeMemo& memo) {
    const Shaped& shaped = memo.shape(*run.face, " ");
    const auto sum = static_cast<float>(shaped.advance);
    const std::size_t count = shaped.glyphs.size();
    return finite_or(scale_of(*run.face, run.size) * sum +
                         run.letter_spacing * static_cast<float>(count),
                     0);
}

// A tab advances to the next multiple of eight space widths from the start of
// its line.
int tab_columns(int column) { return TAB_COLUMNS - (column % TAB_COLUMNS); }

// A fast 64-bit hash of a short text, eight bytes at a time.
std::uint64_t text_hash(std::string_view s) {
    constexpr std::uint64_t M1 = 0xBF58476D1CE4E5B9ull;
    constexpr std::uint64_t M2 = 0x94D049BB133111EBull;
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * M1;
        h ^= h >> 31;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * M2;
    h ^= h >> 29;
    h *= M1;
    return h ^ (h >> 32);
}

}  // namespace

TextRef ref_of(const InlineRun& run) {
    TextRef r;
    static_cast<RunProps&>(r) = run;
    r.text = run.text;
    r.face = &run.face;
    return r;
}

ShapeMemo::ShapeMemo(ShapeMemo&& other) noexcept
    : scratch(std::move(other.scratch)),
      faces_(std::move(other.faces_)),
      queries_(std::move(other.queries_)),
      last_key_(std::exchange(other.last_key_, nullptr)),
      last_(std::exchange(other.last_, nullptr)),
      keys_(std::move(other.keys_)),
      store_(std::move(other.store_)),
      glyph_blocks_(std::move(other.glyph_blocks_)),
      glyph_next_(std::exchange(other.glyph_next_, nullptr)),
      glyph_room_(std::exchange(other.glyph_room_, 0)) {
    other.faces_.clear();
}

ShapeMemo& ShapeMemo::operator=(ShapeMemo&& other) noexcept {
    if (this == &other) return *this;
    scratch = std::move(other.scratch);
    faces_ = std::move(other.faces_);
    other.faces_.clear();
    queries_ = std::move(other.queries_);
    last_key_ = std::exchange(other.last_key_, nullptr);
    last_ = std::exchange(other.last_, nullptr);
    keys_ = std::move(other.keys_);
    store_ = std::move(other.store_);
    glyph_blocks_ = std::move(other.glyph_blocks_);
    glyph_next_ = std::exchange(other.glyph_next_, nullptr);
    glyph_room_ = std::exchange(other.glyph_room_, 0);
    return *this;
}

std::span<SegGlyph> ShapeMemo::take_glyphs(std::size_t count) {
    constexpr std::size_t BLOCK = 4096;
    if (count == 0) return {};
    if (count > glyph_room_) {
        const std::size_t size = std::max(count, BLOCK);
        glyph_blocks_.push_back(std::make_unique_for_overwrite<SegGlyph[]>(size));
        glyph_next_ = glyph_blocks_.back().get();
        glyph_room_ = size;
    }
    const std::span<SegGlyph> out(glyph_next_, count);
    glyph_next_ += count;
    glyph_room_ -= count;
    return out;
}

ShapeMemo::PerFace& ShapeMemo::of(const FontFace& face) {
    // Faces over the same font data and index shape alike.
    const void* key = face.faces.get();
    if (key == last_key_ && last_ != nullptr) return *last_;
    last_key_ = key;
    last_ = &faces_[key];
    return *last_;
}

const Shaped& ShapeMemo::shape(const FontFace& face, std::string_view text) {
    PerFace& f = of(face);
    const std::uint64_t hash = text_hash(text);
    const Entry* known = f.shaped.find(hash, [&](const Entry& e) {
        return e.length == text.size() &&
               std::memcmp(keys_.data() + e.offset, text.data(), text.size()) == 0;
    });
    if (known) return *known->shaped;
    if (keys_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw error::InternalError("shaped texts of one layout exceed 4 GiB");
    }
    Shaped& shaped = store_.emplace_back();
    shape_into(shaped, face, text);
    f.shaped.insert(hash, Entry{static_cast<std::uint32_t>(keys_.size()),
                                static_cast<std::uint32_t>(text.size()), &shaped});
    keys_.append(text);
    return shaped;
}

std::optional<std::uint16_t> ShapeMemo::glyph_of(PerFace& f, const FontFace& face, char32_t c) {
    if (c >= 128) return face.glyph_index(c);
    std::int32_t& known = f.ascii[c];
    if (known == -2) {
        const std::optional<std::uint16_t> g = face.glyph_index(c);
        known = g ? *g : -1;
    }
    if (known < 0) return std::nullopt;
    return static_cast<std::uint16_t>(known);
}

bool ShapeMemo::has_glyph(const FontFace& face, char32_t c) {
    if (c >= 128) return face.glyph_index(c).has_value();
    return glyph_of(of(face), face, c).has_value();
}

ShapeMemo::FaceQuery& ShapeMemo::query(const text::registry::FontRegistry& registry,
                                       std::span<const std::string> families,
                                       std::uint16_t weight, bool italic, bool glyph, char32_t c,
                                       bool& fresh) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(families.data());
    h = (h ^ families.size()) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (static_cast<std::uint64_t>(weight) << 33) ^ (static_cast<std::uint64_t>(italic) << 49) ^
         (static_cast<std::uint64_t>(glyph) << 50) ^ c) *
        0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    FaceQuery& q = queries_[h];
    fresh = !(q.registry == &registry && q.weight == weight && q.italic == italic &&
              q.glyph == glyph && q.c == c &&
              std::equal(q.families.begin(), q.families.end(), families.begin(), families.end()));
    if (fresh) {
        q.registry = &registry;
        q.families.assign(families.begin(), families.end());
        q.weight = weight;
        q.italic = italic;
        q.glyph = glyph;
        q.c = c;
    }
    return q;
}

const FontFace* ShapeMemo::select(const text::registry::FontRegistry& registry,
                                  std::span<const std::string> families, std::uint16_t weight,
                                  bool italic) {
    bool fresh = false;
    FaceQuery& q = query(registry, families, weight, italic, false, 0, fresh);
    if (fresh) q.face = registry.select(families, weight, italic);
    return q.face;
}

const FontFace* ShapeMemo::resolve_glyph(const text::registry::FontRegistry& registry,
                                         std::span<const std::string> families,
                                         std::uint16_t weight, bool italic, char32_t c) {
    bool fresh = false;
    FaceQuery& q = query(registry, families, weight, italic, true, c, fresh);
    if (fresh) q.face = registry.resolve_glyph(families, weight, italic, c);
    return q.face;
}

const std::array<ShapeMemo::ByteClass, 256>& ShapeMemo::byte_classes(const FontFace& face) {
    PerFace& f = of(face);
    if (!f.classified) {
        for (unsigned b = 0; b < 128; ++b) {
            if (b > 0x20 && b < 0x7F) {
                if (glyph_of(f, face, b)) f.classes[b] = ByteClass::Drawn;
            } else if (is_white_space(b)) {
                f.classes[b] = ByteClass::White;
            }
        }
        f.classified = true;
    }
    return f.classes;
}

void ShapeMemo::shape_into(Shaped& out, const FontFace& face, std::string_view text) {
    const std::vector<text::font::ShapedGlyph> shaped = face.shape(text);
    const std::span<SegGlyph> glyphs = take_glyphs(shaped.size());
    std::size_t i = 0;
    for (const auto& g : shaped) {
        out.plain = out.plain && g.plain;
        glyphs[i++] = SegGlyph{g.glyph_id, g.x_advance, g.x_offset, g.y_offset};
        out.advance += g.x_advance;
    }
    out.glyphs = glyphs;
    if (!out.plain) {
        out.text = std::string(text);
        out.ranges.reserve(shaped.size());
        for (const auto& g : shaped) {
            out.ranges.push_back(g.plain ? fragment::GlyphTexts::Range{}
                                         : fragment::GlyphTexts::Range{g.text_begin, g.text_end});
        }
    }
}

namespace {

// How many of a run's missing characters the NotdefGlyph report names.
constexpr std::size_t NAMED_MISSING = 8;

// "glyph missing from all fonts: U+738B 王, U+82B3 芳": the distinct
// characters of `missing` in the order met, the first few of them, then how
// many more there are.
std::string missing_glyphs_message(std::vector<char32_t>& missing) {
    std::string message = "glyph missing from all fonts: ";
    std::array<char32_t, NAMED_MISSING> named{};
    std::size_t count = 0;
    for (const char32_t c : missing) {
        if (count == NAMED_MISSING) break;
        if (std::find(named.begin(), named.begin() + count, c) != named.begin() + count) continue;
        named[count++] = c;
        if (count > 1) message += ", ";
        char hex[8];
        const auto end = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16).ptr;
        const auto digits = static_cast<std::size_t>(end - hex);
        message += "U+";
        message.append(digits < 4 ? 4 - digits : 0, '0');
        for (const char* d = hex; d != end; ++d) {
            message += static_cast<char>(*d >= 'a' ? *d - 'a' + 'A' : *d);
        }
        message += ' ';
        unicode::append_utf8(message, c);
    }
    std::sort(missing.begin(), missing.end());
    const auto distinct = static_cast<std::size_t>(
        std::unique(missing.begin(), missing.end()) - missing.begin());
    if (distinct > count) message += " and " + std::to_string(distinct - count) + " more";
    return message;
}

// The words of one paragraph: runs grouped between atomic boxes and breaks,
// each group split into words at its white space, words into same-face
// segments, every segment shaped.
class WordBuilder {
public:
    WordBuilder(ParagraphScratch& s, const text::registry::FontRegistry& registry,
                error::Diagnostics& diagnostics, ShapeMemo& memo)
        : s_(s), registry_(registry), diagnostics_(diagnostics), memo_(memo) {}

    void build(std::span<const Item> items) {
        s_.runs.clear();
        s_.atomics.clear();
        s_.words.clear();
        s_.segs.clear();
        s_.spaces.clear();
        std::size_t chars = 0;
        std::size_t runs = 0;
        for (const Item& item : items) {
            if (const auto* run = std::get_if<TextRef>(&item)) {
                chars += run->text.size();
                ++runs;
            }
        }
        s_.runs.reserve(runs);
        s_.spaces.reserve(runs);
        s_.words.reserve(chars / 5 + items.size());
        s_.segs.reserve(chars / 5 + 1);
        std::size_t group = 0;  // first run of the pending group
        for (const Item& item : items) {
            if (const auto* run = std::get_if<TextRef>(&item)) {
                s_.runs.push_back(run);
                s_.spaces.push_back(-1.0f);
                continue;
            }
            flush_group(group);
            group = s_.runs.size();
            Word word;
            if (const auto* atomic = std::get_if<AtomicBox>(&item)) {
                word.atomic = static_cast<std::int32_t>(s_.atomics.size());
                s_.atomics.push_back(atomic);
                word.width = finite_or(atomic->outer_width(), 0);
            } else {
                word.hard_break = true;
            }
            s_.words.push_back(word);
        }
        flush_group(group);
    }

private:
    float space(std::uint32_t run) {
        float& w = s_.spaces[run];
        if (w < 0) w = space_width(*s_.runs[run], memo_);
        return w;
    }
    Kind kind(std::size_t i) const { return s_.chars[i].kind; }

    // The preserved white space from `i` as the break after `word`: its
    // width and its columns. Advances `i` and the column.
    void preserved(std::size_t& i, Word& word) {
        float w = 0;
        int columns = 0;
        const std::vector<CharInfo>& chars = s_.chars;
        while (i < chars.size() && kind(i) == Kind::Preserved) {
            const int cols = chars[i].ch == U'\t' ? tab_columns(column_) : 1;
            w += space(chars[i].run) * static_cast<float>(cols);
            column_ += cols;
            columns += cols;
            ++i;
        }
        word.space_after = w;
        word.spaces_after = static_cast<std::uint16_t>(std::min(columns, 0xFFFF));
    }

    // One segment for a non-empty slice of characters sharing run and face.
    Seg segment(std::size_t begin, std::size_t end) {
        const std::vector<CharInfo>& chars = s_.chars;
        const CharInfo& first = chars[begin];
        const TextRef& run = *s_.runs[first.run];
        // Control characters and white space no face can draw are set as
        // spaces, never as the missing-glyph shape.
        const auto blank = [&](const CharInfo& c) {
            if (c.ch > 0x20 && c.ch < 0x7F) return false;  // printable ASCII
            return is_control(c.ch) || (is_white_space(c.ch) && !memo_.has_glyph(*c.face, c.ch));
        };
        // The characters of a segment are consecutive in one run's text, so
        // without blanks the text is one slice of it.
        bool any_blank = false;
        for (std::size_t k = begin; k < end && !any_blank; ++k) any_blank = blank(chars[k]);
        const Shaped* shaped = nullptr;
        if (!any_blank) {
            const CharInfo& last = chars[end - 1];
            shaped = &memo_.shape(*first.face,
                                  run.text.substr(first.offset, last.offset + last.length - first.offset));
        } else {
            spaced_.clear();
            for (std::size_t k = begin; k < end; ++k) {
                const CharInfo& c = chars[k];
                if (blank(c)) {
                    spaced_.push_back(' ');
                } else {
                    spaced_.append(s_.runs[c.run]->text.substr(c.offset, c.length));
                }
            }
            shaped = &memo_.shape(*first.face, spaced_);
        }
        Seg seg;
        seg.face = first.face;
        seg.shaped = shaped;
        seg.run = first.run;
        seg.width = finite_or(scale_of(*seg.face, run.size) * static_cast<float>(shaped->advance) +
                                  run.letter_spacing * static_cast<float>(shaped->glyphs.size()),
                              0);
        return seg;
    }

    // The word of characters [begin, end), all of kind Char.
    Word word(std::size_t begin, std::size_t end) {
        const std::vector<CharInfo>& chars = s_.chars;
        std::vector<Seg>& segs = s_.segs;
        Word word;
        word.seg_begin = static_cast<std::uint32_t>(segs.size());
        std::size_t start = begin;
        for (std::size_t k = begin; k < end; ++k) {
            const CharInfo& c = chars[k];
            if (c.ch == U'\t') {
                if (k > start) segs.push_back(segment(start, k));
                const int cols = tab_columns(column_);
                Seg tab;
                tab.face = c.face;
                tab.run = c.run;
                tab.width = space(c.run) * static_cast<float>(cols);
                segs.push_back(tab);
                column_ += cols;
                start = k + 1;
                continue;
            }
            if (k > start && (c.run != chars[start].run ||
                              (c.face != chars[start].face && !same_face(c.face, chars[start].face)))) {
                segs.push_back(segment(start, k));
                start = k;
            }
            ++column_;
        }
        if (end > start) segs.push_back(segment(start, end));
        word.seg_count = static_cast<std::uint32_t>(segs.size()) - word.seg_begin;
        for (std::uint32_t k = word.seg_begin; k < segs.size(); ++k) word.width += segs[k].width;
        return word;
    }

    // 1. A face for every character of runs [first, runs.size()).
    void characters(std::size_t first_run) {
        std::vector<CharInfo>& chars = s_.chars;
        chars.clear();
        std::size_t total = 0;
        for (std::size_t r = first_run; r < s_.runs.size(); ++r) total += s_.runs[r]->text.size();
        chars.reserve(total);
        for (std::size_t r = first_run; r < s_.runs.size(); ++r) {
            const TextRef& run = *s_.runs[r];
            const Space space = space_of(run);
            // Printable ASCII, the bulk of most texts, is never white space or a
            // control character and is a word character in every white-space
            // mode; the run's face coverage of it is looked up once per code.
            std::array<std::int8_t, 128> ascii;
            ascii.fill(-1);
            const std::string_view text = run.text;
            missing_.clear();
            for (std::size_t i = 0; i < text.size();) {
                CharInfo info;
                info.run = static_cast<std::uint32_t>(r);
                info.offset = static_cast<std::uint32_t>(i);
                info.face = run.face;
                const auto byte = static_cast<unsigned char>(text[i]);
                if (byte > 0x20 && byte < 0x7F) {
                    info.ch = byte;
                    info.length = 1;
                    ++i;
                    std::int8_t& known = ascii[byte];
                    if (known < 0) known = memo_.has_glyph(*run.face, byte) ? 1 : 0;
                    if (known == 0) {
                        if (const FontFace* f = memo_.resolve_glyph(registry_, run.families, run.weight,
                                                                        run.italic, info.ch)) {
                            info.face = f;
                        } else {
                            missing_.push_back(info.ch);
                        }
                    }
                    info.kind = Kind::Char;
                    chars.push_back(info);
                    continue;
                }
                {
                    const unicode::CodePoint cp = unicode::decode_utf8(text, i);
                    info.ch = cp.value;
                    info.length = static_cast<std::uint8_t>(cp.length);
                }
                i += info.length;
                // Collapsible white space and control characters are breaks,
                // collapsed space or set as spaces, and default-ignorable
                // characters draw nothing: never missing glyphs. A no-break
                // space is drawn with a face that has it, so that it reads as
                // itself, or else set as a space.
                if (!is_control(info.ch) && !unicode::is_collapsible_space(info.ch) &&
                    !unicode::is_default_ignorable(info.ch) && !memo_.has_glyph(*run.face, info.ch)) {
                    if (const FontFace* f = memo_.resolve_glyph(registry_, run.families, run.weight,
                                                                    run.italic, info.ch)) {
                        info.face = f;
                    } else if (!unicode::is_no_break_space(info.ch)) {
                        missing_.push_back(info.ch);
                    }
                }
                info.kind = kind_of(info.ch, space);
                chars.push_back(info);
            }
            if (!missing_.empty()) {
                diagnostics_.push(error::LintCode::NotdefGlyph, missing_glyphs_message(missing_));
            }
        }
    }

    static Space space_of(const TextRef& run) {
        // A run marked no-wrap without a white-space mode behaves as "nowrap".
        return run.no_wrap && run.space == Space::Normal ? Space::NoWrap : run.space;
    }

    // Whether the runs [first_run, runs.size()) hold only printable ASCII
    // their faces map and ASCII white space, collapsed ("normal", "nowrap").
    // Such a group needs no table of characters: every word is a stretch of
    // printable characters, a segment its part in one run.
    bool plain_group(std::size_t first_run) {
        for (std::size_t r = first_run; r < s_.runs.size(); ++r) {
            const TextRef& run = *s_.runs[r];
            const Space space = space_of(run);
            if (space != Space::Normal && space != Space::NoWrap) return false;
            const std::array<ShapeMemo::ByteClass, 256>& classes = memo_.byte_classes(*run.face);
            for (const char c : run.text) {
                if (classes[static_cast<unsigned char>(c)] == ShapeMemo::ByteClass::Other) return false;
            }
        }
        return true;
    }

    // The segment of bytes [begin, end) of run `r`, all printable.
    Seg plain_segment(std::uint32_t r, std::size_t begin, std::size_t end) {
        const TextRef& run = *s_.runs[r];
        const Shaped& shaped = memo_.shape(*run.face, run.text.substr(begin, end - begin));
        Seg seg;
        seg.face = run.face;
        seg.shaped = &shaped;
        seg.run = r;
        seg.width = finite_or(scale_of(*run.face, run.size) * static_cast<float>(shaped.advance) +
                                  run.letter_spacing * static_cast<float>(shaped.glyphs.size()),
                              0);
        return seg;
    }

    // The words of a plain group, as the character table would give them.
    void plain_words(std::size_t first_run) {
        std::vector<Word>& words = s_.words;
        std::vector<Seg>& segs = s_.segs;
        bool first = true;  // no character of the group seen yet
        bool open = false;  // `word` is being built
        Word word;
        const auto finish = [&] {
            word.seg_count = static_cast<std::uint32_t>(segs.size()) - word.seg_begin;
            for (std::uint32_t k = word.seg_begin; k < segs.size(); ++k) word.width += segs[k].width;
        };
        for (std::size_t r = first_run; r < s_.runs.size(); ++r) {
            const TextRef& run = *s_.runs[r];
            const bool glue = space_of(run) == Space::NoWrap;
            const std::array<ShapeMemo::ByteClass, 256>& classes = memo_.byte_classes(*run.face);
            const std::string_view text = run.text;
            const auto white = [&](std::size_t i) {
                return classes[static_cast<unsigned char>(text[i])] == ShapeMemo::ByteClass::White;
            };
            std::size_t i = 0;
            while (i < text.size()) {
                if (white(i)) {
                    const auto run_index = static_cast<std::uint32_t>(r);
                    if (first) {
                        // White space at the start of the group ends the previous word.
                        if (!words.empty() && !words.back().hard_break &&
                            words.back().space_after == 0) {
                            words.back().space_after = space(run_index);
                            words.back().spaces_after = 1;
                            words.back().glue_after = glue;
                        }
                    } else if (open) {
                        // Collapsible white space collapses to one space of the
                        // width of its first character's run.
                        finish();
                        word.space_after = space(run_index);
                        word.spaces_after = 1;
                        word.glue_after = glue;
                        words.push_back(word);
                        open = false;
                    }
                    first = false;
                    ++i;
                    while (i < text.size() && white(i)) ++i;
                    continue;
                }
                interrupt::poll();
                std::size_t j = i + 1;
                while (j < text.size() && !white(j)) ++j;
                if (!open) {
                    word = Word{};
                    word.seg_begin = static_cast<std::uint32_t>(segs.size());
                    open = true;
                }
                segs.push_back(plain_segment(static_cast<std::uint32_t>(r), i, j));
                first = false;
                i = j;
            }
        }
        if (open) {
            finish();
            words.push_back(word);
        }
    }

    // Turns the pending runs [first_run, runs.size()) into words.
    void flush_group(std::size_t first_run) {
        if (first_run == s_.runs.size()) return;
        if (plain_group(first_run)) {
            plain_words(first_run);
            return;
        }
        characters(first_run);
        column_ = 0;
        const std::vector<CharInfo>& chars = s_.chars;
        std::vector<Word>& words = s_.words;
        const std::size_t n = chars.size();
        std::size_t i = 0;
        // 2. White space at the start of the group ends the previous word.
        if (n > 0 && !words.empty() && !words.back().hard_break && words.back().space_after == 0) {
            const Kind k = kind(0);
            if (k == Kind::Soft || k == Kind::Glue) {
                words.back().space_after = space(chars[0].run);
                words.back().spaces_after = 1;
                words.back().glue_after = k == Kind::Glue;
            } else if (k == Kind::Preserved) {
                preserved(i, words.back());
            }
        }
        // 3. Words between break points; collapsible white space collapses to one
        // space of the width of its first character's run.
        while (i < n) {
            const Kind k = kind(i);
            if (k == Kind::Forced) {
                Word br;
                br.hard_break = true;
                words.push_back(br);
                column_ = 0;
                ++i;
                continue;
            }
            if (k == Kind::Soft || k == Kind::Glue) {
                ++i;
                continue;
            }
            if (k == Kind::Preserved) {
                Word blank;
                preserved(i, blank);
                words.push_back(blank);
                continue;
            }
            std::size_t j = i;
            while (j < n && kind(j) == Kind::Char) ++j;
            Word w = word(i, j);
            if (j < n) {
                const Kind after = kind(j);
                if (after == Kind::Soft || after == Kind::Glue) {
                    w.space_after = space(chars[j].run);
                    w.spaces_after = 1;
                    w.glue_after = after == Kind::Glue;
                    ++column_;
                    ++j;
                    while (j < n && (kind(j) == Kind::Soft || kind(j) == Kind::Glue)) ++j;
                } else if (after == Kind::Preserved) {
                    preserved(j, w);
                }
            }
            words.push_back(w);
            i = j;
        }
    }

    ParagraphScratch& s_;
    const text::registry::FontRegistry& registry_;
    error::Diagnostics& diagnostics_;
    ShapeMemo& memo_;
    std::string spaced_;
    // The characters of the run being read that no face maps.
    std::vector<char32_t> missing_;
    int column_ = 0;
};

// Whether a segment of `run` in `face` continues the glyph run opened by a
// segment of `open` in `open_face`: one id, size, colour and face.
bool same_run(const TextRef& open, const FontFace& open_face, const TextRef& run,
              const FontFace& face) {
    return open.id == run.id && open.size == run.size && open.color == run.color &&
           open.letter_spacing == run.letter_spacing &&
           (&open_face == &face || same_face(&open_face, &face));
}

// Sets `count` shaped glyphs from `pen` on baseline `y0` into `to`.
void place_glyphs(fragment::PositionedGlyph* to, const SegGlyph* glyphs, std::size_t count,
                  float pen, float y0, float scale, float letter_spacing) {
    for (std::size_t i = 0; i < count; ++i) {
        const SegGlyph& g = glyphs[i];
        to[i].x = pen + static_cast<float>(g.x_offset) * scale;
        to[i].y = y0 - static_cast<float>(g.y_offset) * scale;
        to[i].glyph_id = g.glyph_id;
        to[i].spaces_after = 0;
        pen += static_cast<float>(g.x_advance) * scale + letter_spacing;
    }
}

// The vertical metrics of one line (CSS 2.1 §10.8).
struct LineMetrics {
    float ascent = 0;
    float descent = 0;
    float height = 0;
    float baseline = 0;  // from the line's top: ascent and half the leading
    std::size_t glyphs = 0;
};

// Sets words into lines. Without `lines` it only measures: each line's
// content width goes to `widest`.
struct Placer {
    ParagraphScratch& s;
    std::vector<InlineLine>* lines = nullptr;  // none: measure widths only
    std::vector<GlyphRun>* runs = nullptr;     // the lines' glyph runs
    const LineWidthAt* line_width_at = nullptr;  // none: `line_width` throughout
    float widest = 0;
    float strut = 0;
    float y = 0;
    float line_x = 0;
    float line_width = 0;
    std::optional<float> widens_at = std::nullopt;  // of the current line's band
    float used = 0;
    TextAlign align = TextAlign::Left;
    std::size_t begin = 0;  // the first word of the line being filled

    // Places every word.
    void place();
    // Closes the line of words [begin, end).
    void flush(std::size_t end);
    // Takes the band of a line at `y` from the width callback.
    void ask_band();
    // Moves a line too narrow for its first word down beside the floats.
    void fit_first(float needed);

    // The steps of closing a line, in order.
    float content_width(std::span<const Word> words) const;
    LineMetrics metrics(std::span<const Word> words) const;
    float alignment_offset(float content) const;
    void place_words(std::span<const Word> words, const LineMetrics& m, float pen,
                     InlineLine& line);
    void cut_glyph_runs(std::uint32_t placed, InlineLine& line);
    void close_line(InlineLine line, float content, float height);
};

void Placer::flush(std::size_t end) {
    if (end == begin) return;
    const std::span<const Word> words(s.words.data() + begin, end - begin);
    begin = end;
    const float content = content_width(words);
    if (lines == nullptr) {
        widest = std::max(widest, content);
        used = 0;
        return;
    }
    const LineMetrics m = metrics(words);
    InlineLine line;
    place_words(words, m, alignment_offset(content), line);
    close_line(std::move(line), content, m.height);
}

// The words' widths and the spaces between them; trailing white space and
// trailing breaks hang.
float Placer::content_width(std::span<const Word> words) const {
    std::size_t last = words.size();
    while (last > 1 && words[last - 1].hard_break && words[last - 1].seg_count == 0 &&
           words[last - 1].atomic < 0) {
        --last;
    }
    float content = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        content += words[k].width;
        if (k + 1 < last) content += words[k].space_after;
    }
    return content;
}

// Ascent, descent and height over the line's faces and atomic boxes, at
// least the strut; the baseline sits half the leading below the ascent.
LineMetrics Placer::metrics(std::span<const Word> words) const {
    LineMetrics m;
    m.height = strut;
    // The metrics of a segment in the run and face of the one before change
    // nothing: they were taken already.
    const TextRef* last_run = nullptr;
    const FontFace* last_face = nullptr;
    for (const Word& w : words) {
        for (std::uint32_t k = w.seg_begin; k < w.seg_begin + w.seg_count; ++k) {
            const Seg& seg = s.segs[k];
            if (seg.shaped != nullptr) m.glyphs += seg.shaped->glyphs.size();
            const TextRef& run = *s.runs[seg.run];
            const FontFace& face = *seg.face;
            if (&run == last_run && &face == last_face) continue;
            last_run = &run;
            last_face = &face;
            const float scale = scale_of(face, run.size);
            const float shift = shift_of(run.vertical_align, run.size);
            m.ascent = std::max(m.ascent, static_cast<float>(face.ascender) * scale + shift);
            m.descent = std::max(m.descent, -static_cast<float>(face.descender) * scale - shift);
            const float natural =
                static_cast<float>(face.ascender - face.descender + face.line_gap) * scale;
            m.height = std::max(m.height, run.line_height.value_or(natural));
        }
        if (w.atomic >= 0) {
            const AtomicBox& a = *s.atomics[static_cast<std::size_t>(w.atomic)];
            const float h = a.outer_height();
            m.height = std::max(m.height, h);
            // A box on the baseline (or shifted from it, or centred) rises
            // above it by its whole height; top and bottom boxes do not.
            if (a.vertical_align != VerticalAlign::Top && a.vertical_align != VerticalAlign::Bottom) {
                m.ascent = std::max(m.ascent, h);
            }
        }
    }
    m.height = finite_or(std::max(m.height, m.ascent + m.descent), 0);
    m.baseline = m.ascent + (m.height - m.ascent - m.descent) / 2;
    return m;
}

// Where the first word starts: justified lines are set as left-aligned ones.
float Placer::alignment_offset(float content) const {
    if (align == TextAlign::Right) return std::max(line_width - content, 0.0f);
    if (align == TextAlign::Center) return std::max((line_width - content) / 2, 0.0f);
    return 0;
}

// Places the words left to right from `pen`: every glyph into the scratch
// list of the line (each glyph run marked where it starts), every atomic box
// at its vertical alignment, every stretch of a link as one piece. The blanks
// of each word break go to the last glyph before it on the line once a glyph
// follows; leading and trailing white space go nowhere.
void Placer::place_words(std::span<const Word> words, const LineMetrics& m, float pen,
                         InlineLine& line) {
    std::vector<fragment::PositionedGlyph>& set = s.line_glyphs;
    std::vector<RunMark>& marks = s.run_marks;
    set.resize(m.glyphs);
    marks.clear();
    std::uint32_t placed = 0;
    const Seg* open = nullptr;  // the first segment of the run being filled
    // Consecutive pieces of one link make one link piece, the white space
    // between them included.
    const std::string* open_link = nullptr;
    // Blanks waiting for the next glyph. Across an atomic box the breaks on
    // either side of it count as one, the wider.
    std::uint32_t blanks = 0;
    bool past_atomic = false;
    const auto reach = [&](const std::string* target, std::uint32_t id, float from, float to) {
        if (target == nullptr) {
            open_link = nullptr;
            return;
        }
        if (target != open_link) {
            line.links.push_back(LinkPiece{target, id, from, 0});
            open_link = target;
        }
        line.links.back().width = to - line.links.back().x;
    };
    for (const Word& w : words) {
        for (std::uint32_t k = w.seg_begin; k < w.seg_begin + w.seg_count; ++k) {
            const Seg& seg = s.segs[k];
            const TextRef& run = *s.runs[seg.run];
            reach(run.link, run.id, pen, pen + seg.width);
            if (seg.shaped == nullptr || seg.shaped->glyphs.empty()) {
                pen += seg.width;
                continue;
            }
            // Runs of one id, size, colour and face are drawn as one.
            if (open == nullptr || !same_run(*s.runs[open->run], *open->face, run, *seg.face)) {
                marks.push_back(RunMark{placed, k, k, false});
                open = &seg;
            }
            marks.back().seg_end = k + 1;
            marks.back().texts = marks.back().texts || !seg.shaped->plain;
            const std::span<const SegGlyph> glyphs = seg.shaped->glyphs;
            place_glyphs(set.data() + placed, glyphs.data(), glyphs.size(), pen,
                         m.baseline - shift_of(run.vertical_align, run.size),
                         scale_of(*seg.face, run.size), run.letter_spacing);
            if (placed > 0 && blanks > 0) {
                set[placed - 1].spaces_after = static_cast<std::uint16_t>(std::min(blanks, 0xFFFFu));
            }
            blanks = 0;
            past_atomic = false;
            placed += static_cast<std::uint32_t>(glyphs.size());
            pen += seg.width;
        }
        if (w.atomic >= 0) {
            const AtomicBox& a = *s.atomics[static_cast<std::size_t>(w.atomic)];
            const float h = a.outer_height();
            float top = 0;
            switch (a.vertical_align) {
                case VerticalAlign::Sub: top = m.baseline - h + 0.2f * a.font_size; break;
                case VerticalAlign::Super: top = m.baseline - h - SUPER_SHIFT * a.font_size; break;
                case VerticalAlign::Middle: top = (m.height - h) / 2; break;
                case VerticalAlign::Top: top = 0; break;
                case VerticalAlign::Bottom: top = m.height - h; break;
                default: top = m.baseline - h; break;
            }
            line.atomics.push_back({a.fragment, {pen + a.margin_left, top + a.margin_top}});
            reach(a.link, 0, pen, pen + a.outer_width());
            pen += a.outer_width();
            past_atomic = true;
        }
        pen += w.space_after;
        blanks = past_atomic ? std::max<std::uint32_t>(blanks, w.spaces_after) : blanks + w.spaces_after;
    }
    cut_glyph_runs(placed, line);
}

// The line's glyph runs, as marked: each takes exactly its own glyphs (they
// become shared immutable arrays once the line is done) and, when some of
// them need it, what they stand for in the text.
void Placer::cut_glyph_runs(std::uint32_t placed, InlineLine& line) {
    std::vector<GlyphRun>& out_runs = *runs;
    const std::vector<fragment::PositionedGlyph>& set = s.line_glyphs;
    const std::vector<RunMark>& marks = s.run_marks;
    if (out_runs.size() + marks.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw error::InternalError("glyph runs of one paragraph exceed 2^32");
    }
    line.run_begin = static_cast<std::uint32_t>(out_runs.size());
    line.run_end = static_cast<std::uint32_t>(out_runs.size() + marks.size());
    for (std::size_t m = 0; m < marks.size(); ++m) {
        const RunMark& mark = marks[m];
        const std::size_t end = m + 1 < marks.size() ? marks[m + 1].glyph_begin : placed;
        const Seg& first = s.segs[mark.seg_begin];
        const TextRef& run = *s.runs[first.run];
        GlyphRun& out = out_runs.emplace_back();
        out.face = *first.face;
        out.id = run.id;
        out.size = run.size;
        out.color = run.color;
        out.letter_spacing = run.letter_spacing;
        out.glyphs.resize(end - mark.glyph_begin);
        std::memcpy(out.glyphs.data(), set.data() + mark.glyph_begin,
                    out.glyphs.size() * sizeof(fragment::PositionedGlyph));
        if (!mark.texts) continue;
        // Texts are kept only for runs holding glyphs the face's reverse
        // character map does not read; each shaped text once.
        out.texts.ranges.reserve(out.glyphs.size());
        for (std::uint32_t k = mark.seg_begin; k < mark.seg_end; ++k) {
            const Seg& seg = s.segs[k];
            if (seg.shaped == nullptr) continue;
            const Shaped& shaped = *seg.shaped;
            if (shaped.plain) {
                out.texts.ranges.resize(out.texts.ranges.size() + shaped.glyphs.size());
                continue;
            }
            if (out.texts.text.size() + shaped.text.size() >
                std::numeric_limits<std::uint32_t>::max()) {
                throw error::InternalError("glyph texts of one run exceed 4 GiB");
            }
            const auto base = static_cast<std::uint32_t>(out.texts.text.size());
            out.texts.text += shaped.text;
            for (const fragment::GlyphTexts::Range& r : shaped.ranges) {
                out.texts.ranges.push_back(r.begin == r.end ? fragment::GlyphTexts::Range{}
                                                            : fragment::GlyphTexts::Range{
                                                                  base + r.begin, base + r.end});
            }
        }
    }
}

// Appends the line and asks the width callback for the next one's band.
void Placer::close_line(InlineLine line, float content, float height) {
    line.width = content;
    line.y = y;
    line.height = height;
    line.x = line_x;
    line.available = line_width;
    lines->push_back(std::move(line));
    y += height;
    if (line_width_at != nullptr) ask_band();
    used = 0;
}

void Placer::ask_band() {
    const LineBand band = (*line_width_at)(y);
    line_x = finite_or(band.x, 0);
    line_width = finite_or(band.width, std::numeric_limits<float>::max());
    widens_at = band.widens_at;
}

// Band by band, until the word fits or nothing narrows the line (CSS 2.1
// §9.5): a line never overlaps a float.
void Placer::fit_first(float needed) {
    while (needed > line_width && line_width_at != nullptr && widens_at &&
           std::isfinite(*widens_at) && *widens_at > y) {
        y = *widens_at;
        ask_band();
    }
}

void Placer::place() {
    const std::vector<Word>& words = s.words;
    // Words joined by white space that offers no break are fitted as one.
    std::vector<float>& cluster = s.cluster;
    cluster.assign(words.size(), 0);
    for (std::size_t k = words.size(); k-- > 0;) {
        cluster[k] = words[k].width;
        if (words[k].glue_after && !words[k].hard_break && k + 1 < words.size()) {
            cluster[k] += words[k].space_after + cluster[k + 1];
        }
    }
    begin = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        interrupt::poll();
        const Word& word = words[k];
        const bool glued = k > 0 && words[k - 1].glue_after && !words[k - 1].hard_break;
        const bool bare_break = word.hard_break && word.seg_count == 0 && word.atomic < 0;
        // A break joins the line it ends even when that line overflows.
        if (k > begin && !glued && !bare_break && used + cluster[k] > line_width) flush(k);
        if (k == begin && !bare_break) fit_first(cluster[k]);
        used += word.width + word.space_after;
        if (word.hard_break) flush(k + 1);
    }
    flush(words.size());
}

void paragraph_into(Paragraph& out, std::span<const Item> items,
                    const text::registry::FontRegistry& registry, TextAlign align,
                    error::Diagnostics& diagnostics, const LineWidthAt& line_width_at, float strut,
                    ShapeMemo& memo) {
    out.lines.clear();
    out.runs.clear();
    out.right = 0;
    out.bottom = 0;
    const auto lease = memo.scratch.borrow();
    ParagraphScratch& s = *lease;
    // 1. Words.
    WordBuilder(s, registry, diagnostics, memo).build(items);

    // 2. Lines.
    Placer placer{s};
    placer.lines = &out.lines;
    placer.runs = &out.runs;
    placer.line_width_at = &line_width_at;
    placer.strut = finite_or(strut, 0);
    placer.align = align;
    placer.ask_band();
    placer.place();

    for (const InlineLine& line : out.lines) {
        out.right = std::max(out.right, line.x + line.width);
        out.bottom = std::max(out.bottom, line.y + line.height);
    }
    out.right = finite_or(out.right, 0);
    out.bottom = finite_or(out.bottom, 0);
}

Paragraph paragraph(std::span<const Item> items, const text::registry::FontRegistry& registry,
                    TextAlign align, error::Diagnostics& diagnostics,
                    const LineWidthAt& line_width_at, float strut, ShapeMemo& memo) {
    Paragraph out;
    paragraph_into(out, items, registry, align, diagnostics, line_width_at, strut, memo);
    return out;
}

// The items of owned pieces, viewing them.
std::vector<Item> items_of(const std::vector<Piece>& pieces) {
    std::vector<Item> items;
    items.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        if (const auto* run = std::get_if<InlineRun>(&piece)) {
            items.emplace_back(ref_of(*run));
        } else if (const auto* atomic = std::get_if<AtomicBox>(&piece)) {
            items.emplace_back(*atomic);
        } else {
            items.emplace_back(Break{});
        }
    }
    return items;
}

}  // namespace

Paragraph layout_paragraph_in(std::vector<Piece> pieces, const text::registry::FontRegistry& registry,
                              TextAlign align, error::Diagnostics& diagnostics,
                              const LineWidthAt& line_width_at, float strut, ShapeMemo* memo) {
    ShapeMemo local;
    const std::vector<Item> items = items_of(pieces);
    return paragraph(items, registry, align, diagnostics, line_width_at, strut,
                     memo != nullptr ? *memo : local);
}

Paragraph layout_items(std::span<const Item> items, const text::registry::FontRegistry& registry,
                       TextAlign align, error::Diagnostics& diagnostics,
                       const LineWidthAt& line_width_at, float strut, ShapeMemo& memo) {
    return paragraph(items, registry, align, diagnostics, line_width_at, strut, memo);
}

void layout_items(std::span<const Item> items, const text::registry::FontRegistry& registry,
                  TextAlign align, error::Diagnostics& diagnostics,
                  const LineWidthAt& line_width_at, float strut, ShapeMemo& memo, Paragraph& out) {
    paragraph_into(out, items, registry, align, diagnostics, line_width_at, strut, memo);
}

void widest_lines(std::span<const Item> items, const text::registry::FontRegistry& registry,
                  error::Diagnostics& diagnostics, std::span<const float> widths,
                  std::span<float> widest, ShapeMemo& memo) {
    const auto lease = memo.scratch.borrow();
    ParagraphScratch& s = *lease;
    WordBuilder(s, registry, diagnostics, memo).build(items);
    for (std::size_t i = 0; i < widths.size() && i < widest.size(); ++i) {
        Placer placer{s};
        placer.line_width = finite_or(widths[i], std::numeric_limits<float>::max());
        placer.place();
        widest[i] = placer.widest;
    }
}

Paragraph layout_runs(std::vector<InlineRun> runs, const text::registry::FontRegistry& registry,
                      TextAlign align, error::Diagnostics& diagnostics, float width,
                      ShapeMemo* memo) {
    std::vector<Piece> pieces;
    pieces.reserve(runs.size());
    for (InlineRun& run : runs) pieces.emplace_back(std::move(run));
    const LineWidthAt constant = [width](float) { return std::pair<float, float>{0.0f, width}; };
    return layout_paragraph_in(std::move(pieces), registry, align, diagnostics, constant, 0, memo);
}

}  // namespace vellum::layout::inline_

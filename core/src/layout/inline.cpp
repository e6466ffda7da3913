#include "inline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include "../unicode.hpp"

namespace vellum::layout::inline_ {

namespace {

using unicode::is_white_space;

using text::font::FontFace;

constexpr float SUPER_SHIFT = 0.33f;
constexpr float SUB_SHIFT = -0.2f;
constexpr int TAB_COLUMNS = 8;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float scale_of(const FontFace& face, float size) {
    if (face.units_per_em == 0) return 0;
    return size / static_cast<float>(face.units_per_em);
}

float shift_of(std::uint8_t vertical_align, float size) {
    if (vertical_align == valign::SUPER) return SUPER_SHIFT * size;
    if (vertical_align == valign::SUB) return SUB_SHIFT * size;
    return 0;
}

bool same_face(const FontFace* a, const FontFace* b) {
    if (a == b) return true;
    return a->family == b->family && a->weight == b->weight && a->italic == b->italic;
}

// How one character of a group takes part in word building.
enum class Kind : std::uint8_t {
    Char,       // part of a word
    Soft,       // collapsible white space that offers a break
    Glue,       // collapsible white space that offers no break
    Preserved,  // white space kept as it is, offering a break
    Forced,     // a preserved line feed
};

Kind kind_of(char32_t c, Space space) {
    const bool keeps_breaks = space == Space::Pre || space == Space::PreWrap || space == Space::PreLine;
    if (c == U'\n' && keeps_breaks) return Kind::Forced;
    if (!is_white_space(c)) return Kind::Char;
    switch (space) {
        case Space::Normal:
        case Space::PreLine: return Kind::Soft;
        case Space::NoWrap: return Kind::Glue;
        case Space::PreWrap: return Kind::Preserved;
        case Space::Pre: return Kind::Char;
    }
    return Kind::Char;
}

float space_width(const InlineRun& run, ShapeMemo* memo) {
    float sum = 0;
    std::size_t count = 0;
    if (memo != nullptr) {
        const std::shared_ptr<const Shaped> shaped = memo->shape(run.face, " ");
        sum = static_cast<float>(shaped->advance);
        count = shaped->glyphs.size();
    } else {
        for (const auto& g : run.face.shape(" ")) {
            sum += static_cast<float>(g.x_advance);
            ++count;
        }
    }
    return finite_or(scale_of(run.face, run.size) * sum +
                         run.letter_spacing * static_cast<float>(count),
                     0);
}

// A tab advances to the next multiple of eight space widths from the start of
// its line.
int tab_columns(int column) { return TAB_COLUMNS - (column % TAB_COLUMNS); }

class GroupWords {
public:
    GroupWords(std::vector<InlineRun>& runs, std::vector<CharInfo>& chars, std::vector<Seg>& segs,
               ShapeMemo* memo)
        : runs_(runs), chars_(chars), segs_(segs), memo_(memo), spaces_(runs.size(), -1.0f) {}

    float space(std::uint32_t run) {
        if (spaces_[run] < 0) spaces_[run] = space_width(runs_[run], memo_);
        return spaces_[run];
    }
    Kind kind(std::size_t i) const { return static_cast<Kind>(chars_[i].kind); }

    // Width of preserved white space from `i`, advancing `i` and the column.
    float preserved(std::size_t& i) {
        float w = 0;
        while (i < chars_.size() && kind(i) == Kind::Preserved) {
            const int cols = chars_[i].ch == U'\t' ? tab_columns(column) : 1;
            w += space(chars_[i].run) * static_cast<float>(cols);
            column += cols;
            ++i;
        }
        return w;
    }

    // The word of characters [begin, end), all of kind Char.
    Word word(std::size_t begin, std::size_t end) {
        Word word;
        word.seg_begin = static_cast<std::uint32_t>(segs_.size());
        std::size_t start = begin;
        auto close = [&](std::size_t stop) {
            if (stop > start) {
                segs_.push_back(make_seg({chars_.data() + start, stop - start}, runs_, memo_));
                ++word.seg_count;
            }
        };
        for (std::size_t k = begin; k < end; ++k) {
            const CharInfo& c = chars_[k];
            if (c.ch == U'\t') {
                close(k);
                const int cols = tab_columns(column);
                Seg tab = make_seg({chars_.data() + k, 1}, runs_, memo_);
                tab.shaped.reset();
                tab.width = space(c.run) * static_cast<float>(cols);
                segs_.push_back(std::move(tab));
                ++word.seg_count;
                column += cols;
                start = k + 1;
                continue;
            }
            if (k > start && (c.run != chars_[start].run || !same_face(c.face, chars_[start].face))) {
                close(k);
                start = k;
            }
            ++column;
        }
        close(end);
        for (const Seg& s : segs_of(word, segs_)) word.width += s.width;
        return word;
    }

    int column = 0;

private:
    std::vector<InlineRun>& runs_;
    std::vector<CharInfo>& chars_;
    std::vector<Seg>& segs_;
    ShapeMemo* memo_;
    std::vector<float> spaces_;
};

std::shared_ptr<const Shaped> shape_direct(const FontFace& face, std::string_view text) {
    auto out = std::make_shared<Shaped>();
    const std::vector<text::font::ShapedGlyph> shaped = face.shape(text);
    out->glyphs.reserve(shaped.size());
    for (const auto& g : shaped) {
        // A glyph the character map gives for its own single character needs
        // no cluster text for extraction.
        bool own = false;
        if (!g.cluster_text.empty()) {
            const unicode::CodePoint cp = unicode::decode_utf8(g.cluster_text, 0);
            own = cp.value != unicode::REPLACEMENT && cp.length == g.cluster_text.size() &&
                  face.glyph_index(cp.value) == g.glyph_id;
        }
        out->plain = out->plain && own;
        out->glyphs.push_back(
            SegGlyph{g.glyph_id, g.x_advance, g.x_offset, g.y_offset, g.cluster_text});
        out->advance += g.x_advance;
    }
    return out;
}

}  // namespace

ShapeMemo::PerFace& ShapeMemo::of(const FontFace& face) {
    // Faces over the same font data and index shape alike.
    const void* key = face.faces.get();
    if (key == last_key_ && last_ != nullptr) return *last_;
    last_key_ = key;
    last_ = &faces_[key];
    return *last_;
}

namespace {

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

std::shared_ptr<const Shaped> ShapeMemo::shape(const FontFace& face, std::string_view text) {
    PerFace& f = of(face);
    const std::uint64_t hash = text_hash(text);
    if (!f.slots.empty()) {
        const std::size_t mask = f.slots.size() - 1;
        for (std::size_t k = hash & mask;; k = (k + 1) & mask) {
            const Entry& e = f.slots[k];
            if (!e.shaped) break;
            if (e.hash == hash && e.text == text) return e.shaped;
        }
    }
    std::shared_ptr<const Shaped> shaped = shape_direct(face, text);
    if (2 * (f.count + 1) > f.slots.size()) {
        std::vector<Entry> old = std::move(f.slots);
        f.slots = std::vector<Entry>(old.empty() ? 64 : old.size() * 2);
        const std::size_t mask = f.slots.size() - 1;
        for (Entry& e : old) {
            if (!e.shaped) continue;
            std::size_t k = e.hash & mask;
            while (f.slots[k].shaped) k = (k + 1) & mask;
            f.slots[k] = std::move(e);
        }
    }
    const std::size_t mask = f.slots.size() - 1;
    std::size_t k = hash & mask;
    while (f.slots[k].shaped) k = (k + 1) & mask;
    f.slots[k] = Entry{hash, std::string(text), shaped};
    ++f.count;
    return shaped;
}

bool ShapeMemo::has_glyph(const FontFace& face, char32_t c) {
    if (c >= 128) return face.glyph_index(c).has_value();
    PerFace& f = of(face);
    std::int8_t& known = f.ascii[c];
    if (known < 0) known = face.glyph_index(c).has_value() ? 1 : 0;
    return known == 1;
}

Seg make_seg(std::span<const CharInfo> chars, const std::vector<InlineRun>& runs,
             ShapeMemo* memo) {
    const CharInfo& first = chars.front();
    const InlineRun& run = runs[first.run];
    Seg seg;
    seg.face = first.face;
    seg.line_height = run.line_height;
    seg.size = run.size;
    seg.color = run.color;
    seg.letter_spacing = run.letter_spacing;
    seg.id = run.id;
    seg.vertical_align = run.vertical_align;
    // Control characters and white space the face cannot draw are set as
    // spaces, never as the missing-glyph shape.
    const auto blank = [&](const CharInfo& c) {
        if (c.ch > 0x20 && c.ch < 0x7F) return false;  // printable ASCII
        return is_control(c.ch) ||
               (is_white_space(c.ch) &&
                !(memo ? memo->has_glyph(*c.face, c.ch) : c.face->glyph_index(c.ch).has_value()));
    };
    // The characters of a segment are consecutive in one run's text, so
    // without blanks the text is one slice of it.
    std::string_view text;
    std::string spaced;
    if (std::none_of(chars.begin(), chars.end(), blank)) {
        const CharInfo& last = chars.back();
        text = std::string_view(run.text).substr(first.offset, last.offset + last.length - first.offset);
    } else {
        for (const CharInfo& c : chars) {
            if (blank(c)) {
                spaced.push_back(' ');
            } else {
                spaced.append(runs[c.run].text, c.offset, c.length);
            }
        }
        text = spaced;
    }
    seg.shaped = memo ? memo->shape(*seg.face, text) : shape_direct(*seg.face, text);
    seg.width = finite_or(scale_of(*seg.face, seg.size) * static_cast<float>(seg.shaped->advance) +
                              seg.letter_spacing * static_cast<float>(seg.shaped->glyphs.size()),
                          0);
    return seg;
}

void flush_run_group(std::vector<InlineRun>& runs, const text::registry::FontRegistry& registry,
                     error::Diagnostics& diagnostics, std::vector<Word>& words,
                     std::vector<Seg>& segs, ShapeMemo* memo) {
    if (runs.empty()) return;
    // 1. A face for every character.
    std::vector<CharInfo> chars;
    std::size_t total = 0;
    for (const InlineRun& run : runs) total += run.text.size();
    chars.reserve(total);
    for (std::uint32_t r = 0; r < runs.size(); ++r) {
        const InlineRun& run = runs[r];
        // A run marked no-wrap without a white-space mode behaves as "nowrap".
        const Space space = run.no_wrap && run.space == Space::Normal ? Space::NoWrap : run.space;
        bool missing = false;
        // Printable ASCII, the bulk of most texts, is never white space or a
        // control character and is a word character in every white-space
        // mode; the run's face coverage of it is looked up once per code.
        std::array<std::int8_t, 128> ascii;
        ascii.fill(-1);
        for (std::size_t i = 0; i < run.text.size();) {
            CharInfo info;
            info.run = r;
            info.offset = static_cast<std::uint32_t>(i);
            info.face = &run.face;
            const auto byte = static_cast<unsigned char>(run.text[i]);
            if (byte > 0x20 && byte < 0x7F) {
                info.ch = byte;
                info.length = 1;
                ++i;
                std::int8_t& known = ascii[byte];
                if (known < 0) {
                    known = (memo ? memo->has_glyph(run.face, byte)
                                  : run.face.glyph_index(byte).has_value())
                                ? 1
                                : 0;
                }
                if (known == 0) {
                    if (const FontFace* f = registry.resolve_glyph(run.families, run.weight,
                                                                   run.italic, info.ch)) {
                        info.face = f;
                    } else {
                        missing = true;
                    }
                }
                info.kind = static_cast<std::uint8_t>(Kind::Char);
                chars.push_back(info);
                continue;
            }
            {
                const unicode::CodePoint cp = unicode::decode_utf8(run.text, i);
                info.ch = cp.value;
                info.length = static_cast<std::uint8_t>(cp.length);
            }
            i += info.length;
            // White space and control characters are breaks, collapsed space
            // or set as spaces: never missing glyphs.
            if (!is_control(info.ch) && !is_white_space(info.ch) &&
                !(memo ? memo->has_glyph(run.face, info.ch) : run.face.glyph_index(info.ch).has_value())) {
                if (const FontFace* f = registry.resolve_glyph(run.families, run.weight, run.italic,
                                                               info.ch)) {
                    info.face = f;
                } else {
                    missing = true;
                }
            }
            info.kind = static_cast<std::uint8_t>(kind_of(info.ch, space));
            chars.push_back(info);
        }
        if (missing) {
            diagnostics.push(error::LintCode::NotdefGlyph, "glyph missing from all fonts");
        }
    }
    GroupWords group(runs, chars, segs, memo);
    const std::size_t n = chars.size();
    std::size_t i = 0;
    // 2. White space at the start of the group ends the previous word.
    if (n > 0 && !words.empty() && !words.back().hard_break && words.back().space_after == 0) {
        const Kind k = group.kind(0);
        if (k == Kind::Soft || k == Kind::Glue) {
            words.back().space_after = group.space(chars[0].run);
            words.back().glue_after = k == Kind::Glue;
        } else if (k == Kind::Preserved) {
            words.back().space_after = group.preserved(i);
        }
    }
    // 3. Words between break points; collapsible white space collapses to one
    // space of the width of its first character's run.
    while (i < n) {
        const Kind k = group.kind(i);
        if (k == Kind::Forced) {
            Word br;
            br.hard_break = true;
            words.push_back(std::move(br));
            group.column = 0;
            ++i;
            continue;
        }
        if (k == Kind::Soft || k == Kind::Glue) {
            ++i;
            continue;
        }
        if (k == Kind::Preserved) {
            Word blank;
            blank.space_after = group.preserved(i);
            words.push_back(std::move(blank));
            continue;
        }
        std::size_t j = i;
        while (j < n && group.kind(j) == Kind::Char) ++j;
        Word word = group.word(i, j);
        if (j < n) {
            const Kind after = group.kind(j);
            if (after == Kind::Soft || after == Kind::Glue) {
                word.space_after = group.space(chars[j].run);
                word.glue_after = after == Kind::Glue;
                ++group.column;
                ++j;
                while (j < n && (group.kind(j) == Kind::Soft || group.kind(j) == Kind::Glue)) ++j;
            } else if (after == Kind::Preserved) {
                word.space_after = group.preserved(j);
            }
        }
        words.push_back(std::move(word));
        i = j;
    }
}

void Placer::flush() {
    if (words.empty()) return;
    // 1. Vertical metrics.
    float ascent = 0;
    float descent = 0;
    float height = strut;
    for (const Word& w : words) {
        for (const Seg& s : segs_of(w, *segs)) {
            const float scale = scale_of(*s.face, s.size);
            const float shift = shift_of(s.vertical_align, s.size);
            ascent = std::max(ascent, static_cast<float>(s.face->ascender) * scale + shift);
            descent = std::max(descent, -static_cast<float>(s.face->descender) * scale - shift);
            const float natural = static_cast<float>(s.face->ascender - s.face->descender +
                                                     s.face->line_gap) *
                                  scale;
            height = std::max(height, s.line_height.value_or(natural));
        }
        if (w.atomic) {
            const float h = w.atomic->outer_height();
            height = std::max(height, h);
            if (w.atomic->vertical_align <= valign::MIDDLE) ascent = std::max(ascent, h);
        }
    }
    height = finite_or(std::max(height, ascent + descent), 0);
    const float baseline = ascent + (height - ascent - descent) / 2;

    // 2. Content width: trailing white space and trailing breaks hang.
    std::size_t last = words.size();
    while (last > 1 && words[last - 1].hard_break && words[last - 1].seg_count == 0 &&
           !words[last - 1].atomic) {
        --last;
    }
    float content = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        content += words[k].width;
        if (k + 1 < last) content += words[k].space_after;
    }

    // 3. Alignment.
    float pen = 0;
    if (align == align::RIGHT) pen = std::max(line_width - content, 0.0f);
    if (align == align::CENTER) pen = std::max((line_width - content) / 2, 0.0f);

    // 4. Placement. Glyph runs become shared immutable arrays once the line is
    // done, so each is sized exactly up front: a first pass counts the glyphs
    // of every run the placement below will open.
    InlineLine line;
    run_sizes.clear();
    if (!measure_only) {
        const Seg* key = nullptr;
        for (const Word& w : words) {
            for (const Seg& s : segs_of(w, *segs)) {
                if (!s.shaped || s.shaped->glyphs.empty()) continue;
                if (key == nullptr || key->id != s.id || key->size != s.size ||
                    key->color != s.color || !same_face(key->face, s.face)) {
                    run_sizes.push_back(0);
                    key = &s;
                }
                run_sizes.back() += s.shaped->glyphs.size();
            }
        }
        line.runs.reserve(run_sizes.size());
    }
    for (const Word& w : measure_only ? std::span<const Word>() : std::span<const Word>(words)) {
        for (const Seg& s : segs_of(w, *segs)) {
            if (!s.shaped || s.shaped->glyphs.empty()) {
                pen += s.width;
                continue;
            }
            const float scale = scale_of(*s.face, s.size);
            const float y0 = baseline - shift_of(s.vertical_align, s.size);
            GlyphRun* prev = line.runs.empty() ? nullptr : &line.runs.back();
            // 5. Runs of one id, size, colour and face are drawn as one.
            if (prev == nullptr || prev->id != s.id || prev->size != s.size ||
                prev->color != s.color || !same_face(&prev->face, s.face)) {
                GlyphRun run;
                run.face = *s.face;
                run.id = s.id;
                run.size = s.size;
                run.color = s.color;
                run.glyphs.reserve(run_sizes[line.runs.size()]);
                line.runs.push_back(std::move(run));
                prev = &line.runs.back();
            }
            // Cluster texts are kept only for runs holding glyphs the face's
            // character map does not name; other entries stay empty.
            if (!s.shaped->plain && prev->texts.size() < prev->glyphs.size()) {
                prev->texts.reserve(run_sizes[line.runs.size() - 1]);
                prev->texts.resize(prev->glyphs.size());
            }
            const bool keep_text = !prev->texts.empty() || !s.shaped->plain;
            float gpen = pen;
            for (const SegGlyph& g : s.shaped->glyphs) {
                prev->glyphs.push_back(fragment::PositionedGlyph{
                    gpen + static_cast<float>(g.x_offset) * scale,
                    y0 - static_cast<float>(g.y_offset) * scale, g.glyph_id});
                if (keep_text) prev->texts.push_back(s.shaped->plain ? std::string() : g.text);
                gpen += static_cast<float>(g.x_advance) * scale + s.letter_spacing;
            }
            pen += s.width;
        }
        if (w.atomic) {
            const AtomicBox& a = *w.atomic;
            const float h = a.outer_height();
            float top = 0;
            switch (a.vertical_align) {
                case valign::SUB: top = baseline - h + 0.2f * a.font_size; break;
                case valign::SUPER: top = baseline - h - SUPER_SHIFT * a.font_size; break;
                case valign::MIDDLE: top = (height - h) / 2; break;
                case valign::TOP: top = 0; break;
                case valign::BOTTOM: top = height - h; break;
                default: top = baseline - h; break;
            }
            line.atomics.push_back({a.fragment, {pen + a.margin_left, top + a.margin_top}});
            pen += a.outer_width();
        }
        pen += w.space_after;
    }

    // 6. Close the line and ask for the next one's band.
    line.width = content;
    line.y = y;
    line.height = height;
    line.x = line_x;
    line.available = line_width;
    lines.push_back(std::move(line));
    words.clear();
    y += height;
    const auto [x, w] = line_width_at(y);
    line_x = finite_or(x, 0);
    line_width = finite_or(w, std::numeric_limits<float>::max());
    used = 0;
}

namespace {

Paragraph paragraph(std::vector<Piece> pieces, const text::registry::FontRegistry& registry,
                    std::uint8_t align, error::Diagnostics& diagnostics,
                    const LineWidthAt& line_width_at, float strut, ShapeMemo* memo,
                    bool measure_only) {
    // 1. Words.
    std::vector<Word> words;
    std::size_t chars = 0;
    for (const Piece& piece : pieces) {
        if (const auto* run = std::get_if<InlineRun>(&piece)) chars += run->text.size();
    }
    words.reserve(chars / 5 + pieces.size());
    std::vector<Seg> segs;  // every word's segments, in order
    segs.reserve(chars / 5 + 1);
    std::vector<InlineRun> group;
    // Words point at the faces of their runs: every group lives as long as they do.
    std::vector<std::vector<InlineRun>> flushed;
    const auto flush_group = [&] {
        if (group.empty()) return;
        flushed.push_back(std::move(group));
        group.clear();
    };
    for (Piece& piece : pieces) {
        if (auto* run = std::get_if<InlineRun>(&piece)) {
            group.push_back(std::move(*run));
            continue;
        }
        flush_run_group(group, registry, diagnostics, words, segs, memo);
        flush_group();
        Word word;
        if (const auto* atomic = std::get_if<AtomicBox>(&piece)) {
            word.atomic = *atomic;
            word.width = finite_or(atomic->outer_width(), 0);
        } else {
            word.hard_break = true;
        }
        words.push_back(std::move(word));
    }
    flush_run_group(group, registry, diagnostics, words, segs, memo);
    flush_group();

    // Words joined by white space that offers no break are fitted as one.
    std::vector<float> cluster(words.size(), 0);
    for (std::size_t k = words.size(); k-- > 0;) {
        cluster[k] = words[k].width;
        if (words[k].glue_after && !words[k].hard_break && k + 1 < words.size()) {
            cluster[k] += words[k].space_after + cluster[k + 1];
        }
    }

    // 2. Lines.
    Placer placer;
    placer.segs = &segs;
    placer.measure_only = measure_only;
    placer.line_width_at = line_width_at;
    placer.strut = finite_or(strut, 0);
    placer.align = align;
    const auto [x0, w0] = line_width_at(0);
    placer.line_x = finite_or(x0, 0);
    placer.line_width = finite_or(w0, std::numeric_limits<float>::max());
    for (std::size_t k = 0; k < words.size(); ++k) {
        Word& word = words[k];
        const bool glued = k > 0 && words[k - 1].glue_after && !words[k - 1].hard_break;
        const bool bare_break = word.hard_break && word.seg_count == 0 && !word.atomic;
        // A break joins the line it ends even when that line overflows.
        if (!placer.words.empty() && !glued && !bare_break &&
            placer.used + cluster[k] > placer.line_width) {
            placer.flush();
        }
        placer.used += word.width + word.space_after;
        const bool hard = word.hard_break;
        placer.words.push_back(std::move(word));
        if (hard) placer.flush();
    }
    placer.flush();

    Paragraph out;
    for (const InlineLine& line : placer.lines) {
        out.right = std::max(out.right, line.x + line.width);
        out.bottom = std::max(out.bottom, line.y + line.height);
    }
    out.right = finite_or(out.right, 0);
    out.bottom = finite_or(out.bottom, 0);
    out.lines = std::move(placer.lines);
    return out;
}

}  // namespace

Paragraph layout_paragraph_in(std::vector<Piece> pieces, const text::registry::FontRegistry& registry,
                              std::uint8_t align, error::Diagnostics& diagnostics,
                              const LineWidthAt& line_width_at, float strut, ShapeMemo* memo) {
    return paragraph(std::move(pieces), registry, align, diagnostics, line_width_at, strut, memo,
                     false);
}

Paragraph layout_pieces(std::vector<Piece> pieces, const text::registry::FontRegistry& registry,
                        error::Diagnostics& diagnostics, float width, ShapeMemo* memo) {
    const LineWidthAt constant = [width](float) { return std::pair<float, float>{0.0f, width}; };
    return paragraph(std::move(pieces), registry, align::LEFT, diagnostics, constant, 0, memo, true);
}

Paragraph layout_runs(std::vector<InlineRun> runs, const text::registry::FontRegistry& registry,
                      std::uint8_t align, error::Diagnostics& diagnostics, float width,
                      ShapeMemo* memo) {
    std::vector<Piece> pieces;
    pieces.reserve(runs.size());
    for (InlineRun& run : runs) pieces.emplace_back(std::move(run));
    const LineWidthAt constant = [width](float) { return std::pair<float, float>{0.0f, width}; };
    return layout_paragraph_in(std::move(pieces), registry, align, diagnostics, constant, 0, memo);
}

}  // namespace vellum::layout::inline_

namespace vellum::layout::imgsize {

namespace {

float non_negative(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

}  // namespace

Sized size_replaced(std::string_view source, const image::ImageInfo& info,
                    std::optional<float> containing_height, std::optional<float> height_cap,
                    const value::BoxStyle& style, float containing_width) {
    const float cw = non_negative(containing_width);
    const auto iw = static_cast<float>(info.width);
    const auto ih = static_cast<float>(info.height);

    std::optional<float> w = style.width.resolve(cw);
    std::optional<float> h;
    if (std::holds_alternative<value::LengthPct::Px>(style.height.v)) {
        h = style.height.resolve(0);
    } else if (!style.height.is_auto() && containing_height && *containing_height > 0) {
        h = style.height.resolve(*containing_height);
    }
    if (w) w = non_negative(*w);
    if (h) h = non_negative(*h);

    float width = iw;
    float height = ih;
    if (w && h) {
        width = *w;
        height = *h;
    } else if (w) {
        width = *w;
        height = info.width == 0 ? *w : *w * ih / iw;
    } else if (h) {
        height = *h;
        width = info.height == 0 ? *h : *h * iw / ih;
    }

    float factor = 1;
    if (width > cw && cw > 0) factor = std::min(factor, cw / width);
    if (height_cap) {
        const float r = 0.6f * *height_cap;
        if (height > r && r > 0) factor = std::min(factor, r / height);
    }
    Sized out;
    out.content.src = std::string(source);
    out.content.intrinsic_width = info.width;
    out.content.intrinsic_height = info.height;
    out.content.has_alpha = info.has_alpha;
    out.width = non_negative(width * factor);
    out.height = non_negative(height * factor);
    return out;
}

}  // namespace vellum::layout::imgsize

#include "block.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>

#include "../../image.hpp"
#include "../../interrupt.hpp"
#include "../flex/flex.hpp"
#include "../intrinsic.hpp"
#include "../grid.hpp"
#include "../imgsize.hpp"
#include "../properties.hpp"
#include "../table.hpp"

namespace vellum::layout::block {

namespace {

using boxgen::LayoutBox;
using fragment::Fragment;
using value::BoxStyle;
using value::BOTTOM;
using value::LEFT;
using value::RIGHT;
using value::TOP;

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float vertical_insets(const BoxStyle& s) {
    return s.padding[TOP] + s.padding[BOTTOM] + static_cast<float>(s.borders[TOP].width) +
           static_cast<float>(s.borders[BOTTOM].width);
}

bool is_px(const value::LengthPct& l) { return std::holds_alternative<value::LengthPct::Px>(l.v); }

// A content height held to the box's px min-height and then max-height
// (CSS 2.1 §10.7).
float min_max_height(const BoxStyle& s, float h) {
    const float v = s.border_box ? vertical_insets(s) : 0.0f;
    if (is_px(s.min_height)) h = std::max(h, std::max(s.min_height.resolve_or(0, 0) - v, 0.0f));
    if (is_px(s.max_height)) h = std::min(h, std::max(s.max_height.resolve_or(0, 0) - v, 0.0f));
    return std::max(finite_or(h, 0), 0.0f);
}

// The content height a box's own height makes definite, 0 when none: its
// used height, so percentages and positioned descendants see what is drawn.
float definite_height(const BoxStyle& s, float basis) {
    const float v = s.border_box ? vertical_insets(s) : 0.0f;
    if (s.height.is_auto()) return 0;
    if (is_px(s.height)) return min_max_height(s, std::max(s.height.resolve_or(0, 0) - v, 0.0f));
    if (basis <= 0) return 0;
    return min_max_height(s, std::max(s.height.resolve_or(basis, 0) - v, 0.0f));
}

bool has_replaced_source(const LayoutBox& box) { return box.image_src && box.src_is_replaced; }

// A line is never shorter than the ascent plus descent of its runs' faces
// (inline layout): a smaller line-height is raised to it.
void report_raised_line(const style::cascade::ComputedStyle& style, const BoxStyle& s,
                        const text::font::FontFace& face, error::Diagnostics& out) {
    if (!s.line_height || face.units_per_em == 0) return;
    const float scale = s.font_size / static_cast<float>(face.units_per_em);
    const float least = static_cast<float>(face.ascender - face.descender) * scale;
    if (!(*s.line_height < least)) return;
    if (const std::string* v = value::prop(style, "line-height")) {
        properties::report_left_aside("line-height", *v, properties::Place::Line, out);
    }
}

// A table stretched by its flex or grid line (its used height given by the
// container rather than its own style) keeps its rows at their content
// height. A table's own height is reported where its box is made.
void report_stretched_table(const LayoutBox& box, const BoxStyle& s, error::Diagnostics& out) {
    if (!is_px(s.height)) return;
    if (const std::string* own = value::prop(*box.style, "height");
        own != nullptr && !value::iequals_ascii(value::trim(*own), "auto")) {
        return;
    }
    const std::string* self = value::prop(*box.style, "align-self");
    if (self != nullptr && !value::iequals_ascii(value::trim(*self), "auto")) {
        properties::report_left_aside("align-self", *self, properties::Place::Table, out);
    } else {
        properties::report_left_aside("align-items", "stretch", properties::Place::Table, out);
    }
}

bool out_of_flow(const BoxStyle& s) {
    return s.position == value::Position::Absolute || s.position == value::Position::Fixed;
}

// How far a box `width` wide, laid out at the left of `avail` after its
// left margin, moves right. Auto side margins take the space it leaves
// (CSS 2.1 §10.3.3): one auto margin all of it, two auto margins half each;
// a box that leaves none stays at the left. Without auto margins the
// parent's text-align places it. A table sized to its content is placed by
// its margins only, as browsers place it.
float narrow_box_shift(const LayoutBox& child, const BoxStyle& cs, const BoxStyle& parent,
                       float avail, float width) {
    const float ml = cs.margin[LEFT];
    const float mr = cs.margin[RIGHT];
    const float free = avail - ml - mr - width;
    if (!(free > 0.5f)) return 0;
    const std::array<bool, 4> autos = value::auto_margins(*child.style);
    if (autos[LEFT] && autos[RIGHT]) return free * 0.5f;
    if (autos[LEFT]) return free;
    if (autos[RIGHT] || table::sized_to_content(child, cs)) return 0;
    if (parent.text_align == value::TextAlign::Right) return free;
    if (parent.text_align == value::TextAlign::Center) return (avail - width) * 0.5f - ml;
    return 0;
}

// Sets the fields a box's fragment takes from the box and its style on a
// fresh fragment (built in place: fragments are large to move).
void set_fields(fragment::FragmentFields& f, const LayoutBox& box, const BoxStyle& s) {
    f.id = box.id;
    f.role = box.role;
    f.heading_level = box.heading_level;
    f.break_before = s.break_before;
    f.break_after = s.break_after;
    f.break_inside_avoid = s.break_inside_avoid;
    f.orphans = s.orphans;
    f.widows = s.widows;
    f.z_index = s.z_index;
    f.positioned = s.position != value::Position::Static;
    f.out_of_flow = out_of_flow(s);
    f.row_group = fragment::RowGroup::Body;
}

inline_::Space space_of(const style::cascade::ComputedStyle& style) {
    return space_keyword(value::trim(value::prop_or(style, "white-space", "normal")))
        .value_or(inline_::Space::Normal);
}

// ---------------------------------------------------------------------------
// Inline formatting context

// An atomic inline box laid out at (0, 0) in a formatting context of its own:
// the floats around the line neither narrow its content nor receive its floats.
Fragment layout_atomic(const LayoutBox& box, const BoxStyle& s, const Constraints& within,
                       BlockCtx& ctx, float cw) {
    if (has_replaced_source(box) || !s.width.is_auto()) {
        if (auto image = replaced_image_box(box, s, within, ctx, 0, 0, cw)) return std::move(*image);
        return layout_box_sized_impl(box, s, within, ctx, true, 0, 0, border_box_width(s, cw));
    }
    return layout_box_sized_impl(box, s, within, ctx, true, 0, 0,
                                 shrink_to_fit_width(box, s, ctx, cw, cw));
}

float default_line_height(const BoxStyle& s, const text::registry::FontRegistry& fonts,
                          LayoutMemo& memo) {
    if (s.line_height) return *s.line_height;
    const text::font::FontFace* face =
        memo.shapes.select(fonts, s.font_families, s.font_weight, s.italic);
    if (face == nullptr || face->units_per_em == 0) return s.font_size * 1.2f;
    return s.font_size / static_cast<float>(face->units_per_em) *
           static_cast<float>(face->ascender - face->descender + face->line_gap);
}

Laid layout_inline(const LayoutBox& box, const BoxStyle& s, const ContentBox& content,
                   BlockCtx& ctx) {
    const auto& items = std::get<boxgen::InlineKind>(box.kind).items;
    const float cx = content.x;
    const float cy = content.y;
    const float cw = content.width;
    const float fs = content.font_size;
    const auto borrowed = ctx.memo.items.borrow();
    std::vector<inline_::Item>& pieces = *borrowed;
    pieces.clear();
    std::vector<Fragment> atomics;
    std::vector<Fragment> markers;
    pieces.reserve(items.size());
    for (const boxgen::InlineItem& item : items) {
        if (std::holds_alternative<boxgen::TextItem>(item)) {
            if (auto run = text_run(item, ctx.fonts(), fs, cw, ctx.memo, ctx.lints(Mode::Normal))) {
                pieces.emplace_back(*run);
            }
        } else if (std::holds_alternative<boxgen::BreakItem>(item)) {
            pieces.emplace_back(inline_::Break{});
        } else if (const auto* marker = std::get_if<boxgen::MarkerItem>(&item)) {
            Fragment& m = markers.emplace_back();
            m.content = fragment::MarkerContent{marker->kind, marker->footnote};
            m.id = marker->id;
            m.x = cx;
            m.y = cy;
            m.xref.anchor = marker->name;
        } else {
            const auto& atomic = std::get<boxgen::AtomicItem>(item);
            const LayoutBox& ab = *atomic.box;
            const BoxStyle& as = ab.resolved(fs, cw, ctx.memo.styles);
            Fragment frag = layout_atomic(ab, as, content.inner, ctx, cw);
            inline_::AtomicBox rec;
            rec.fragment = atomics.size();
            rec.width = frag.width;
            rec.height = frag.height;
            rec.font_size = as.font_size;
            rec.margin_top = as.margin[TOP];
            rec.margin_bottom = as.margin[BOTTOM];
            rec.margin_left = as.margin[LEFT];
            rec.margin_right = as.margin[RIGHT];
            rec.vertical_align = as.vertical_align;
            if (rec.vertical_align == value::VerticalAlign::Baseline) rec.vertical_align = atomic.shift;
            rec.link = atomic.link.get();
            atomics.push_back(std::move(frag));
            pieces.emplace_back(rec);
        }
    }

    const auto paragraph = ctx.memo.paragraph.borrow();
    inline_::Paragraph& para = *paragraph;
    inline_::layout_items(pieces, ctx.fonts(), s.text_align, ctx.lints(content.inner.mode),
                          layout_lines(ctx.floats, cx, cw, cy),
                          default_line_height(s, ctx.fonts(), ctx.memo), ctx.memo.shapes, para);

    Laid laid;
    // The children are kept for the whole document: sized exactly.
    std::size_t count = markers.size() + para.runs.size();
    for (const inline_::InlineLine& line : para.lines) count += line.atomics.size() + line.links.size();
    laid.children.reserve(count);
    // The glyph arrays of the paragraph's runs share one allocation and its
    // count: each run's fragment holds its own array through it.
    std::shared_ptr<fragment::GlyphRun[]> arrays;
    if (!para.runs.empty()) arrays = std::make_shared<fragment::GlyphRun[]>(para.runs.size());
    std::size_t next = 0;
    for (const inline_::InlineLine& line : para.lines) {
        for (inline_::GlyphRun& run : para.runs_of(line)) {
            Fragment& f = laid.children.emplace_back();
            std::shared_ptr<const fragment::GlyphTexts> glyph_text;
            if (!run.texts.ranges.empty()) {
                glyph_text = std::make_shared<const fragment::GlyphTexts>(std::move(run.texts));
            }
            fragment::GlyphRun& glyphs = arrays[next++];
            glyphs = std::move(run.glyphs);
            f.content = fragment::TextContent{
                std::shared_ptr<const fragment::GlyphRun>(arrays, &glyphs), std::move(run.face),
                run.size, run.color, std::move(glyph_text), run.letter_spacing};
            f.id = run.id;
            f.x = cx + line.x;
            f.y = cy + line.y;
            f.width = std::max(line.available, line.width);
            f.height = line.height;
        }
    }
    // Every atomic box sits on exactly one line: its fragment moves there.
    for (const inline_::InlineLine& line : para.lines) {
        for (const auto& [index, offset] : line.atomics) {
            Fragment& placed = laid.children.emplace_back(std::move(atomics[index]));
            placed.translate(cx + line.x + offset.first, cy + line.y + offset.second);
        }
    }
    // Each line piece of a link: a box that draws nothing, over the line's
    // height, whose link the output turns into an annotation.
    for (const inline_::InlineLine& line : para.lines) {
        for (const inline_::LinkPiece& piece : line.links) {
            Fragment& f = laid.children.emplace_back();
            f.content = fragment::BoxContent{};
            f.xref.link = *piece.target;
            f.id = piece.id;
            f.x = cx + line.x + piece.x;
            f.y = cy + line.y;
            f.width = piece.width;
            f.height = line.height;
        }
    }
    for (Fragment& m : markers) laid.children.push_back(std::move(m));
    laid.content_height = para.bottom;
    return laid;
}

// ---------------------------------------------------------------------------
// Block flow

Laid layout_block_flow(const LayoutBox& box, const BoxStyle& s, const ContentBox& content,
                       BlockCtx& ctx) {
    const auto& kids = std::get<boxgen::BlockKind>(box.kind).boxes;
    const float cx = content.x;
    const float cy = content.y;
    const float cw = content.width;
    const float fs = content.font_size;
    const bool positioned = s.position != value::Position::Static;
    // The next in-flow box's top margin starts at `cursor`, collapsing with
    // the margins `pending` that adjoin it; `applied` of their value is in
    // the cursor already.
    float cursor = cy;
    Margins pending;
    float applied = 0;
    // The first child's top margin collapses through this box's top edge and
    // was counted in this box's own leading margin: with every margin that
    // collapsed there, it is pending and already applied. Only a child that
    // clears floats keeps its margins inside.
    bool first =
        box.id != 0 && s.borders[TOP].width == 0 && s.padding[TOP] == 0 && !content.new_bfc;
    const LayoutBox* cleared_first = nullptr;
    if (first && content.top_margins != nullptr) {
        pending = content.top_margins->margins;
        applied = pending.value();
        cleared_first = content.top_margins->cleared;
    }
    Laid laid;
    laid.children.reserve(kids.size());

    for (const LayoutBox& child : kids) {
        const BoxStyle& cs = child.resolved(fs, cw, ctx.memo.styles);
        const float ml = cs.margin[LEFT];
        if (out_of_flow(cs)) {
            const float sx = cx + ml;
            Margins with_own = pending;
            with_own.add(cs.margin[TOP]);
            const float sy = cursor + (with_own.value() - applied);
            // Its containing block is this box when that is positioned; one
            // of auto height places it once its own height is known.
            if (cs.position == value::Position::Absolute && positioned &&
                content.inner.parent_height == 0) {
                laid.deferred.push_back({&child, sx, sy});
                continue;
            }
            laid.children.push_back(place_out_of_flow(child, cs, content, ctx, sx, sy));
            continue;
        }
        if (cs.float_side != value::FloatSide::None) {
            laid.children.push_back(
                place_float(child, cs, content, ctx, cursor + (pending.value() - applied)));
            continue;
        }
        // A first child in the chain of this box's leading margins has its
        // margins pending already.
        const bool in_chain = first && &child != cleared_first;
        LeadingMargins lead;
        if (in_chain) {
            lead.cleared = cleared_first;
        } else {
            lead = leading_margin(child, cs, cw, fs, ctx.memo.styles, ctx.floats, cursor - applied,
                                  pending);
        }
        Margins adjoining = pending;
        adjoining.add(lead.margins);
        float top = cursor + (adjoining.value() - applied);
        // Clearance (CSS 2.1 §9.5.2): unless the border edge would stand below
        // the floats it clears anyway, it goes to their bottom, and its top
        // margins collapse with none above it. A first child that clears
        // stood, but for clearance, at this box's top, with the floats before
        // it.
        if (!in_chain) {
            const float hypothetical =
                first ? cursor + (pending.value() - applied) : top;
            if (const std::optional<float> bottom = clearance(child, ctx.floats, hypothetical)) {
                top = *bottom;
                cursor = top;
                adjoining = lead.margins;
                applied = adjoining.value();
            }
        }
        const auto [dx, dy] = relative_offset(cs, cw);
        float left = cx;
        float avail = cw;
        const bool own_context =
            establishes_bfc(child, cs.float_side, cs.position) || has_replaced_source(child);
        if (own_context) {
            const Band band = band_at(ctx.floats.reaching(top), cx, cx + cw, top);
            left = band.left;
            avail = std::max(band.width, 1.0f);
        }
        // A narrow box whose lines flow around this context's floats is laid
        // out where it stands, its width known beforehand; any other moves
        // there once laid out.
        const float shift_first =
            own_context ? 0.0f
                        : finite_or(narrow_box_shift(child, cs, s, avail,
                                                     border_box_width(cs, avail)),
                                    0);
        const LeadingMargins collapsed{adjoining, lead.cleared};
        Fragment frag = layout_box(child, content.inner, ctx, left + ml + dx + shift_first,
                                   top + dy, avail, fs, &collapsed);
        if (own_context) {
            const float shift = finite_or(narrow_box_shift(child, cs, s, avail, frag.width), 0);
            if (shift != 0) frag.translate(shift, 0);
        }
        // An empty box's margins collapse through it with those around it.
        if (frag.height == 0) {
            pending = adjoining;
            pending.add(cs.margin[BOTTOM]);
        } else {
            cursor = top + frag.height;
            pending = Margins{};
            pending.add(cs.margin[BOTTOM]);
            applied = 0;
        }
        laid.children.push_back(std::move(frag));
        first = false;
    }
    laid.content_height = cursor - cy;
    return laid;
}

// The mask image and background image fragments of a box, when they resolve.
std::optional<Fragment> decoration_image(const std::string& src, const LayoutBox& box,
                                         const BlockCtx& ctx, bool mask, value::Rgba mask_color,
                                         float x, float y, float w, float h) {
    if (ctx.images().resolver == nullptr) return std::nullopt;
    const std::optional<image::Bytes> bytes = ctx.images().resolver->resolve(src);
    if (!bytes) return std::nullopt;
    const std::optional<image::ImageInfo> info = image::probe(*bytes);
    if (!info) return std::nullopt;
    fragment::FragmentFields f;
    fragment::ImageContent content;
    content.src = src;
    content.intrinsic_width = info->width;
    content.intrinsic_height = info->height;
    content.has_alpha = info->has_alpha;
    content.is_mask = mask;
    content.mask_color = mask_color;
    f.content = std::move(content);
    f.id = box.id;
    f.role = fragment::Role::None;
    f.decoration = true;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    return Fragment(std::move(f));
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry

namespace {

// Moves every pinned fragment of the tree, nested ones too, to the end of the
// root's children, in document order: pagination puts them on the first
// page whatever becomes of the boxes around them, and they paint after the
// flow, as positioned boxes do (CSS 2.1 Appendix E). Each list of children
// is compacted in one pass as it is walked, so the cost stays linear however
// many boxes leave one parent.
void hoist_pinned(Fragment& root) {
    std::deque<Fragment> pinned;  // stable while more are added
    struct Frame {
        Fragment* parent;
        std::size_t next;  // the next child to look at
        std::size_t kept;  // the children kept so far, moved to the front
    };
    std::vector<Frame> stack{{&root, 0, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        std::vector<Fragment>& kids = top.parent->children;
        if (top.next == kids.size()) {
            kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(top.kept), kids.end());
            stack.pop_back();
            continue;
        }
        Fragment& at = kids[top.next++];
        if (at.pinned) {
            pinned.push_back(std::move(at));
            stack.push_back({&pinned.back(), 0, 0});
        } else {
            Fragment& kept = kids[top.kept++];
            if (&kept != &at) kept = std::move(at);
            stack.push_back({&kept, 0, 0});
        }
    }
    root.children.insert(root.children.end(), std::make_move_iterator(pinned.begin()),
                         std::make_move_iterator(pinned.end()));
}

}  // namespace

Fragment layout_tree_with_images(const LayoutBox& root,
                                 std::shared_ptr<text::registry::FontRegistry> registry,
                                 const ImageCtx& images, error::Diagnostics& diagnostics,
                                 float width, float height) {
    width = std::max(finite_or(width, 0), 0.0f);
    height = std::max(finite_or(height, 0), 0.0f);
    BlockCtx ctx(root, std::move(registry), images, diagnostics);
    Constraints initial;
    initial.initial = ContainingBlock{0, 0, width, height};
    Fragment out = layout_box(root, initial, ctx, 0, 0, width, value::ROOT_FONT_SIZE);
    if (const std::optional<float> bottom = ctx.floats.max_bottom()) {
        out.height = std::max(out.height, *bottom);
    }
    if (ctx.pinned > 0) hoist_pinned(out);
    return out;
}

// ---------------------------------------------------------------------------
// Widths

std::optional<inline_::Space> space_keyword(std::string_view v) {
    if (v == "normal") return inline_::Space::Normal;
    if (v == "pre") return inline_::Space::Pre;
    if (v == "nowrap") return inline_::Space::NoWrap;
    if (v == "pre-wrap" || v == "break-spaces") return inline_::Space::PreWrap;
    if (v == "pre-line") return inline_::Space::PreLine;
    return std::nullopt;
}

float horizontal_insets(const BoxStyle& s) {
    return s.padding[LEFT] + s.padding[RIGHT] + static_cast<float>(s.borders[LEFT].width) +
           static_cast<float>(s.borders[RIGHT].width);
}

float shrink_to_fit_width(const LayoutBox& box, const BoxStyle& s, BlockCtx& ctx, float available,
                          float basis) {
    const float n = flex::natural_width(box, ctx);
    const float m = flex::min_content_width(box, ctx);
    float w = std::min(n, std::max(available, m));
    const float insets = s.border_box ? 0.0f : horizontal_insets(s);
    if (!s.min_width.is_auto()) w = std::max(w, s.min_width.resolve_or(basis, 0) + insets);
    if (!s.max_width.is_auto()) {
        if (auto mx = s.max_width.resolve(basis)) w = std::min(w, *mx + insets);
    }
    return std::max(finite_or(w, 0), 0.0f);
}

float border_box_width(const BoxStyle& s, float cw) {
    float w = 0;
    if (s.width.is_auto()) {
        w = std::max(cw - s.margin[LEFT] - s.margin[RIGHT], 0.0f);
    } else {
        // A negative width (from calc()) counts as 0.
        w = std::max(s.width.resolve_or(cw, 0), 0.0f);
        if (!s.border_box) w += horizontal_insets(s);
    }
    return min_max_width(s, cw, w);
}

float min_max_width(const BoxStyle& s, float cw, float w) {
    const float box_insets = s.border_box ? 0.0f : horizontal_insets(s);
    if (!s.min_width.is_auto()) {
        if (auto m = s.min_width.resolve(cw)) w = std::max(w, *m + box_insets);
    }
    if (!s.max_width.is_auto()) {
        if (auto m = s.max_width.resolve(cw)) w = std::min(w, *m + box_insets);
    }
    return std::max(finite_or(w, 0), 0.0f);
}

Fragment layout_box(const LayoutBox& box, const Constraints& within, BlockCtx& ctx, float x,
                    float y, float cw, float parent_font_size, const LeadingMargins* top_margins) {
    const BoxStyle& s = box.resolved(parent_font_size, cw, ctx.memo.styles);
    if (auto image = replaced_image_box(box, s, within, ctx, x, y, cw)) return std::move(*image);
    const float width = std::holds_alternative<boxgen::TableKind>(box.kind)
                            ? table::box_width(box, s, ctx, cw)
                            : border_box_width(s, cw);
    return layout_box_sized_impl(box, s, within, ctx, false, x, y, width, top_margins);
}

bool establishes_bfc(const LayoutBox& box, value::FloatSide float_side, value::Position position) {
    if (position == value::Position::Absolute || position == value::Position::Fixed) return true;
    if (float_side != value::FloatSide::None) return true;
    if (std::holds_alternative<boxgen::FlexKind>(box.kind) ||
        std::holds_alternative<boxgen::GridKind>(box.kind) ||
        std::holds_alternative<boxgen::TableKind>(box.kind)) {
        return true;
    }
    return box.clips_overflow;
}

namespace {

// The first in-flow child of a box whose top margin collapses with its
// children's (null when there is none or nothing collapses through), and the
// float sides of the children before it.
struct ChainStep {
    const LayoutBox* child = nullptr;
    const BoxStyle* style = nullptr;
    FloatSides floats_before;
};

ChainStep chain_step(const LayoutBox& box, const BoxStyle& s, float cw, float fs,
                     boxgen::StyleMemo& memo) {
    ChainStep step;
    const auto* block = std::get_if<boxgen::BlockKind>(&box.kind);
    if (box.id == 0 || block == nullptr || s.borders[TOP].width != 0 || s.padding[TOP] != 0 ||
        establishes_bfc(box, s.float_side, s.position)) {
        return step;
    }
    for (const LayoutBox& child : block->boxes) {
        const BoxStyle& cs = child.resolved(fs, cw, memo);
        if (cs.float_side != value::FloatSide::None) {
            step.floats_before |= FloatSides::of(cs.float_side);
            continue;
        }
        if (out_of_flow(cs)) continue;
        step.child = &child;
        step.style = &cs;
        return step;
    }
    return step;
}

}  // namespace

LeadingMargins leading_margin(const LayoutBox& box, const BoxStyle& s, float cw, float fs,
                              boxgen::StyleMemo& memo, const FloatList& floats, float origin,
                              const Margins& before) {
    LeadingMargins out;
    out.margins.add(s.margin[TOP]);
    bool clears = false;
    for (ChainStep step = chain_step(box, s, cw, fs, memo); step.child != nullptr;
         step = chain_step(*step.child, *step.style, cw, fs, memo)) {
        out.margins.add(step.style->margin[TOP]);
        clears = clears || clear_sides(*step.child).any();
    }
    if (!clears) return out;

    // A child that clears floats stops the chain: floats before it in its
    // parent, which would move down with it, or floats of the context below
    // where its border edge would stand.
    Margins all = before;
    all.add(out.margins);
    const float hypothetical = origin + all.value();
    out.margins = Margins{};
    out.margins.add(s.margin[TOP]);
    FloatSides floats_before;
    for (ChainStep step = chain_step(box, s, cw, fs, memo); step.child != nullptr;
         step = chain_step(*step.child, *step.style, cw, fs, memo)) {
        floats_before |= step.floats_before;
        if (clear_sides(*step.child).meets(floats_before) ||
            clearance(*step.child, floats, hypothetical)) {
            out.cleared = step.child;
            break;
        }
        out.margins.add(step.style->margin[TOP]);
    }
    return out;
}

std::optional<Fragment> replaced_image_box(const LayoutBox& box, const BoxStyle& s,
                                           const Constraints& within, BlockCtx& ctx, float x,
                                           float y, float cw) {
    if (!has_replaced_source(box) || ctx.images().resolver == nullptr) return std::nullopt;
    const std::optional<image::Bytes> bytes = ctx.images().resolver->resolve(*box.image_src);
    if (!bytes) return std::nullopt;
    const std::optional<image::ImageInfo> info = image::probe(*bytes);
    if (!info) return std::nullopt;
    const float containing = s.position == value::Position::Static
                                 ? within.parent_height
                                 : positioned_height_basis(s, within);
    const imgsize::Sized sized = imgsize::size_replaced(
        *box.image_src, *info, containing > 0 ? std::optional<float>(containing) : std::nullopt,
        ctx.images().max_height, s, cw);
    std::optional<Fragment> out(std::in_place);
    set_fields(*out, box, s);
    out->content = sized.content;
    out->x = x;
    out->y = y;
    out->width = sized.width;
    out->height = sized.height;
    out->alt = box.alt;
    return out;
}

// ---------------------------------------------------------------------------
// One box

namespace {

// The box's content box, and what its children are laid out against: a
// positioned box is the containing block of its absolutely positioned
// descendants, and its definite height is what their percentage heights
// refer to (CSS 2.1 §10.1, §10.5).
ContentBox content_box_of(const LayoutBox& box, const BoxStyle& s, const Constraints& within,
                          bool bfc, float x, float y, float width,
                          const LeadingMargins* top_margins) {
    const float bl = s.borders[LEFT].width;
    const float bt = s.borders[TOP].width;
    const float br = s.borders[RIGHT].width;
    ContentBox content;
    content.x = x + bl + s.padding[LEFT];
    content.y = y + bt + s.padding[TOP];
    content.width = std::max(width - s.padding[LEFT] - s.padding[RIGHT] - bl - br, 0.0f);
    content.font_size = s.font_size;
    content.inner = within;
    if (s.position != value::Position::Static) {
        content.inner.positioned =
            ContainingBlock{content.x, content.y, content.width,
                            definite_height(s, positioned_height_basis(s, within))};
    }
    content.inner.parent_height = definite_height(s, within.parent_height);
    content.new_bfc = bfc || establishes_bfc(box, s.float_side, s.position);
    content.top_margins = top_margins;
    return content;
}

// The box's children laid out by its formatting context. A box that starts
// a block formatting context grows to hold its floats: they never leave it.
Laid layout_content(const LayoutBox& box, const BoxStyle& s, const ContentBox& content,
                    BlockCtx& ctx) {
    std::optional<OwnFloats> own_floats;
    if (content.new_bfc) own_floats.emplace(ctx);
    Laid laid = std::visit(
        [&](const auto& kind) -> Laid {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, boxgen::InlineKind>) {
                return layout_inline(box, s, content, ctx);
            } else if constexpr (std::is_same_v<K, boxgen::BlockKind>) {
                return layout_block_flow(box, s, content, ctx);
            } else if constexpr (std::is_same_v<K, boxgen::FlexKind>) {
                return flex::layout_flex(box, s, content, ctx);
            } else if constexpr (std::is_same_v<K, boxgen::GridKind>) {
                return grid::layout_grid(box, s, content, ctx);
            } else if constexpr (std::is_same_v<K, boxgen::TableKind>) {
                return table::layout_table(box, s, content, ctx);
            } else {
                return Laid{};
            }
        },
        box.kind);
    if (own_floats) {
        if (const std::optional<float> bottom = ctx.floats.max_bottom()) {
            laid.content_height = std::max(laid.content_height, *bottom - content.y);
        }
    }
    return laid;
}

// The used content height from the content's (CSS 2.1 §10.6, §10.7): an
// aspect ratio for an auto height, a px height, a percentage height only for
// a positioned box with a definite containing block, then px min-height and
// max-height.
float used_height(const BoxStyle& s, const Constraints& within, float content_width,
                  float content_height) {
    float h = content_height;
    const float v = s.border_box ? vertical_insets(s) : 0.0f;
    if (s.height.is_auto() && s.aspect_ratio && *s.aspect_ratio > 0) {
        h = std::max(content_width / *s.aspect_ratio, h);
    }
    if (is_px(s.height)) {
        h = std::max(s.height.resolve_or(0, 0) - v, 0.0f);
    } else if (!s.height.is_auto() && s.position != value::Position::Static) {
        const float basis = positioned_height_basis(s, within);
        if (basis > 0) h = std::max(s.height.resolve_or(basis, 0) - v, 0.0f);
    }
    return min_max_height(s, h);
}

// Absolutely positioned children that waited for this box's used content
// height `h` (after height, min-height and max-height): the content box of
// that height is their containing block, so one anchored with `bottom` ends
// at the box's foot, not at its content's. They follow all other children.
void place_deferred(const std::vector<DeferredBox>& deferred, const ContentBox& content,
                    BlockCtx& ctx, float h, std::vector<Fragment>& children) {
    if (deferred.empty()) return;
    ContentBox settled = content;
    settled.inner.positioned->y = content.y;
    settled.inner.positioned->height = h;
    for (const DeferredBox& d : deferred) {
        const BoxStyle& cs = d.box->resolved(content.font_size, content.width, ctx.memo.styles);
        children.push_back(place_out_of_flow(*d.box, cs, settled, ctx, d.static_x, d.static_y, h));
    }
}

// The mask and background images over the content box of height `h`, put
// before the children (a background image first, then a mask image);
// whether a mask is drawn.
bool add_image_decorations(const LayoutBox& box, const BoxStyle& s, const BlockCtx& ctx,
                           const ContentBox& content, float h, std::vector<Fragment>& children) {
    bool mask_drawn = false;
    if (box.mask_src) {
        const value::Rgba color = s.background.value_or(s.color);
        if (auto mask = decoration_image(*box.mask_src, box, ctx, true, color, content.x,
                                         content.y, content.width, h)) {
            children.insert(children.begin(), std::move(*mask));
            mask_drawn = true;
        }
    }
    if (box.image_src && !box.src_is_replaced) {
        if (auto bg = decoration_image(*box.image_src, box, ctx, false, {}, content.x, content.y,
                                       content.width, h)) {
            children.insert(children.begin(), std::move(*bg));
        }
    }
    return mask_drawn;
}

// The box's own fragment at (x, y) of the given border-box size, without
// children: its fields, its link, and what it draws (a marker of its kind
// for a t: element box, else its borders, radius, effects and background).
Fragment box_fragment(const LayoutBox& box, const BoxStyle& s, float x, float y, float width,
                      float height, bool mask_drawn) {
    Fragment out;
    fragment::FragmentFields& f = out;
    set_fields(f, box, s);
    if (const auto* t = std::get_if<boxgen::TElementKind>(&box.kind)) {
        f.content = fragment::MarkerContent{t->kind, box.footnote};
        f.xref.anchor = box.anchor;
    } else {
        fragment::BoxContent content;
        for (int side = 0; side < 4; ++side) content.borders[side] = s.borders[side];
        const float shorter = std::min(width, height);
        const float limit = std::max(shorter * 0.5f, 0.0f);
        content.border_radius =
            std::clamp(finite_or(s.border_radius.resolve_or(shorter, 0), 0), 0.0f, limit);
        if (s.shadow || s.gradient || s.transform) {
            fragment::BoxEffects effects;
            effects.shadow = s.shadow;
            effects.gradient = s.gradient;
            if (s.transform) {
                effects.transform = value::resolve_transform(*s.transform, s.transform_origin_x,
                                                             s.transform_origin_y, width, height);
            }
            content.effects = std::make_shared<const fragment::BoxEffects>(std::move(effects));
        }
        // The output cannot draw gradients, nor a mask that did not resolve:
        // the background colour still shows. A drawn mask paints in that colour.
        if (!mask_drawn) content.background = s.background;
        f.content = std::move(content);
    }
    f.xref.link = fragment::link_of(box.attrs);
    f.x = x;
    f.y = y;
    f.width = width;
    f.height = finite_or(height, 0);
    return out;
}

}  // namespace

Fragment layout_box_sized_impl(const LayoutBox& box, const BoxStyle& s, const Constraints& within,
                               BlockCtx& ctx, bool bfc, float x, float y, float width,
                               const LeadingMargins* top_margins) {
    interrupt::poll();
    if (auto image = replaced_image_box(box, s, within, ctx, x, y, width)) return std::move(*image);
    width = std::max(finite_or(width, 0), 0.0f);
    x = finite_or(x, 0);
    y = finite_or(y, 0);

    const ContentBox content = content_box_of(box, s, within, bfc, x, y, width, top_margins);
    Laid laid = layout_content(box, s, content, ctx);
    const float h = used_height(s, within, content.width, laid.content_height);
    if (std::holds_alternative<boxgen::TableKind>(box.kind) && h > laid.content_height + 0.5f) {
        report_stretched_table(box, s, ctx.lints(within.mode));
    }
    place_deferred(laid.deferred, content, ctx, h, laid.children);
    const bool mask_drawn = add_image_decorations(box, s, ctx, content, h, laid.children);
    const float border_box_height = s.padding[TOP] + s.padding[BOTTOM] + h +
                                    static_cast<float>(s.borders[TOP].width) +
                                    static_cast<float>(s.borders[BOTTOM].width);
    Fragment out = box_fragment(box, s, x, y, width, border_box_height, mask_drawn);
    out.children = std::move(laid.children);
    if (std::holds_alternative<boxgen::TableKind>(box.kind)) {
        return table::wrap_captions(box, s, within, ctx, std::move(out));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Text runs

std::optional<inline_::TextRef> text_run(const boxgen::InlineItem& item,
                                         const text::registry::FontRegistry& registry,
                                         float font_size, float containing_width,
                                         LayoutMemo& memo, error::Diagnostics& lints) {
    const auto* t = std::get_if<boxgen::TextItem>(&item);
    if (t == nullptr) return std::nullopt;
    const TextStyleKey key{t->style.get(), std::bit_cast<std::uint32_t>(font_size),
                           std::bit_cast<std::uint32_t>(containing_width)};
    auto [text_it, new_text] = memo.texts.try_emplace(key);
    if (new_text) {
        text_it->second.style = &memo.styles.resolve(t->style, font_size, containing_width);
        const value::BoxStyle* resolved = text_it->second.style;
        // A resolved style belongs to one computed style: its face and mode
        // are looked up once.
        auto [it, inserted] = memo.faces.try_emplace(resolved);
        if (inserted) {
            it->second.face = memo.shapes.select(registry, resolved->font_families,
                                                 resolved->font_weight, resolved->italic);
            it->second.space = space_of(*t->style);
            if (it->second.face != nullptr) {
                report_raised_line(*t->style, *resolved, *it->second.face, lints);
            }
        }
        text_it->second.face = it->second;
    }
    const value::BoxStyle* s = text_it->second.style;
    const TextFace& tf = text_it->second.face;
    if (tf.face == nullptr) return std::nullopt;
    inline_::TextRef run;
    run.text = t->text;
    run.face = tf.face;
    run.families = s->font_families;
    run.line_height = s->line_height;
    run.id = t->id;
    run.size = s->font_size;
    run.letter_spacing = s->letter_spacing;
    run.color = s->color;
    run.weight = s->font_weight;
    run.italic = s->italic;
    run.space = tf.space;
    run.no_wrap = run.space == inline_::Space::Pre || run.space == inline_::Space::NoWrap;
    run.vertical_align = s->vertical_align;
    if (run.vertical_align == value::VerticalAlign::Baseline) run.vertical_align = t->shift;
    run.link = t->link.get();
    return run;
}

}  // namespace vellum::layout::block

#include "boxgen.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "../endnotes.hpp"
#include "../unicode.hpp"

namespace vellum::layout::boxgen {

namespace {

using value::prop;
using value::trim;

// CSS 2.1 §17.2.1: a table holds rows, row groups, captions and columns, a
// row group rows, a row cells; every other run of children is wrapped into
// an anonymous row or cell.
enum class TableLevel : std::uint8_t { Table, RowGroup, Row };

// Where a table's children, or a table part's, are read.
struct TablePlace {
    TableLevel level = TableLevel::Table;
    // The role of the anonymous rows (table, row group) or cells (row) made
    // here.
    fragment::Role anonymous_role = fragment::Role::None;
};

std::vector<LayoutBox> table_children(std::span<const StyledNode> nodes,
                                      const StylePtr& parent_style, TablePlace place,
                                      BuildCtx& ctx);
// An element's box; `place` is where it stands as a part of a table, null
// elsewhere (a row or row group outside a table is a block).
LayoutBox element_box(const StyledElement& element, const TablePlace* place, BuildCtx& ctx);

// Properties an anonymous box takes over besides the inherited ones: the
// page walker reads a paragraph's orphans and widows.
constexpr std::string_view ANONYMOUS_EXTRA[] = {"orphans", "widows"};

bool is_custom_property(std::string_view name) { return name.size() >= 2 && name.starts_with("--"); }

// Whether an inline `t:` kind becomes a marker in normal flow.
bool is_marker_kind(node::TKind kind) {
    switch (kind) {
        case node::TKind::Footnote:
        case node::TKind::Page:
        case node::TKind::Pages:
        case node::TKind::Counter:
        case node::TKind::Leader:
        case node::TKind::Anchor: return true;
        default: return false;
    }
}

// The value of the first "name" attribute when it is not empty.
std::optional<std::string> anchor_name_of(const StyledElement& element) {
    const std::string* name = element.attr("name");
    if (name == nullptr || name->empty()) return std::nullopt;
    return *name;
}

// The target of an internal link: an "a" whose first "href" is "#" and a
// name.
std::optional<std::string> internal_link(const StyledElement& element) {
    if (!element.is_tag("a")) return std::nullopt;
    const std::string* href = element.attr("href");
    if (href == nullptr) return std::nullopt;
    return fragment::link_target(*href);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

// Whether an ordinary element, with these facts of its style, makes no box.
bool makes_no_box(const StyledElement& element, const StyleFacts& facts) {
    return facts.hidden || is_not_content(element);
}

// Whether a text lays out as nothing: only white space that collapses (a
// no-break space keeps a line).
bool is_collapsible(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unicode::CodePoint cp = unicode::decode_utf8(text, i);
        if (!unicode::is_collapsible_space(cp.value)) return false;
        i += cp.length;
    }
    return true;
}

// Whether inline content is only text that lays out as nothing. A break, a
// marker or an atomic box always counts.
bool lays_out_nothing(const std::vector<InlineItem>& items) {
    return std::all_of(items.begin(), items.end(), [](const InlineItem& item) {
        const auto* text = std::get_if<TextItem>(&item);
        return text != nullptr && is_collapsible(text->text);
    });
}

InlineItem atomic(LayoutBox box) {
    return InlineItem{std::in_place_type<AtomicItem>, std::make_unique<LayoutBox>(std::move(box))};
}

value::VerticalAlign shift_of(const ComputedStyle& style) {
    const std::string* v = prop(style, "vertical-align");
    if (v == nullptr) return value::VerticalAlign::Baseline;
    const std::string_view t = trim(*v);
    if (t == "sub") return value::VerticalAlign::Sub;
    if (t == "super") return value::VerticalAlign::Super;
    return value::VerticalAlign::Baseline;
}

// Text and atomic boxes inside a sub or super element keep its shift when
// nested inline elements (a link, a bold run) reset vertical-align.
void mark_shift(std::span<InlineItem> items, value::VerticalAlign shift) {
    constexpr value::VerticalAlign NONE = value::VerticalAlign::Baseline;
    if (shift == NONE) return;
    for (InlineItem& item : items) {
        if (auto* text = std::get_if<TextItem>(&item); text && text->shift == NONE) text->shift = shift;
        if (auto* box = std::get_if<AtomicItem>(&item); box && box->shift == NONE) box->shift = shift;
    }
}

// The content of an internal link belongs to it, unless a link nested
// inside claimed it first.
void mark_link(std::span<InlineItem> items, const std::shared_ptr<const std::string>& link) {
    for (InlineItem& item : items) {
        if (auto* text = std::get_if<TextItem>(&item); text && !text->link) text->link = link;
        if (auto* box = std::get_if<AtomicItem>(&item); box && !box->link) box->link = link;
    }
}

// The replaced-image source of an img element's attributes.
std::optional<std::string> img_source(const StyledElement& element) {
    static constexpr std::string_view NAMES[] = {
        "src",           "data-src",       "data-landscape-url", "data-portrait-url",
        "data-original", "data-image-src", "srcset",
    };
    for (std::string_view name : NAMES) {
        const std::string* v = element.attr(name);
        if (v == nullptr || is_blank(*v)) continue;
        if (name != "srcset") return *v;
        std::string_view first = *v;
        if (const std::size_t comma = first.find(','); comma != std::string_view::npos) {
            first = first.substr(0, comma);
        }
        const std::vector<std::string_view> pieces = value::split_ws(first);
        if (!pieces.empty()) return std::string(pieces.front());
    }
    return std::nullopt;
}

std::optional<std::string> background_source(const ComputedStyle& style) {
    if (const std::string* v = prop(style, "background-image")) {
        if (auto url = url_token(*v)) return url;
    }
    if (const std::string* v = prop(style, "background")) return shorthand_url(*v);
    return std::nullopt;
}

std::optional<std::string> mask_source(const ComputedStyle& style) {
    static constexpr std::string_view NAMES[] = {"mask-image", "-webkit-mask-image", "mask",
                                                 "-webkit-mask"};
    for (std::string_view name : NAMES) {
        const std::string* v = prop(style, name);
        if (v == nullptr) continue;
        if (auto url = mask_url(*v)) return url;
    }
    return std::nullopt;
}

bool clips_overflow(const ComputedStyle& style) {
    for (std::string_view name : {"overflow", "overflow-x", "overflow-y"}) {
        if (const std::string* v = prop(style, name)) {
            const std::string_view t = trim(*v);
            if (t == "auto" || t == "clip" || t == "hidden" || t == "scroll") return true;
        }
    }
    return false;
}

// The attributes layout reads (links, table spans), in document order: the
// box tree holds a box per element, most of whose attributes it never reads.
std::vector<node::Attr> layout_attrs(const std::vector<node::Attr>& attrs) {
    std::vector<node::Attr> kept;
    for (const node::Attr& a : attrs) {
        if (a.name == "href" || a.name == "colspan" || a.name == "rowspan") kept.push_back(a);
    }
    return kept;
}

// The content of an input button: its value as one text run.
std::optional<BoxKind> button_content(const StyledElement& element, BuildCtx& ctx) {
    if (!element.is_tag("input")) return std::nullopt;
    const std::string* type = element.attr("type");
    if (type == nullptr || (*type != "reset" && *type != "submit" && *type != "button")) {
        return std::nullopt;
    }
    const std::string* label = element.attr("value");
    if (label == nullptr) return std::nullopt;
    const std::vector<StyledNode> synthetic{StyledNode{*label}};
    return build_flow(synthetic, element.style, ctx);
}

}  // namespace

// ---------------------------------------------------------------------------
// Style memo

std::size_t StyleMemo::KeyHash::operator()(const Key& k) const {
    std::size_t h = std::hash<const void*>{}(k.style);
    h ^= (static_cast<std::size_t>(k.parent_font_size) * 0x9E3779B97F4A7C15ull) + (h << 6);
    h ^= (static_cast<std::size_t>(k.containing_width) * 0xC2B2AE3D27D4EB4Full) + (h >> 2);
    return h;
}

bool StyleMemo::context_free(const StylePtr& style) {
    auto [it, inserted] = context_free_.try_emplace(style.get(), false);
    if (inserted) {
        // Without percentages or em units and with an absolute font size the
        // result depends on neither the parent font size nor the width.
        bool fixed = false;
        if (style->has_no_relative_units()) {
            if (const std::string* size = prop(*style, "font-size")) {
                const std::optional<value::RawLength> raw = value::parse_raw(*size);
                fixed = raw && raw->unit == value::RawLength::Unit::Px;
            }
        }
        it->second = fixed;
    }
    return it->second;
}

const value::BoxStyle& StyleMemo::resolve(const StylePtr& style, float parent_font_size,
                                          float containing_width) {
    Key key{style.get(), std::bit_cast<std::uint32_t>(parent_font_size),
            std::bit_cast<std::uint32_t>(containing_width)};
    if (context_free(style)) key.parent_font_size = key.containing_width = 0;
    auto it = resolved_.find(key);
    if (it != resolved_.end()) return *it->second.resolved;
    auto resolved = std::make_shared<const value::BoxStyle>(
        value::resolve_box_style(*style, parent_font_size, containing_width));
    const value::BoxStyle& out = *resolved;
    resolved_.emplace(key, Entry{style, std::move(resolved)});
    return out;
}

const value::BoxStyle& StyleMemo::resolve_box(const LayoutBox& box, float parent_font_size,
                                              float containing_width) {
    if (box.id >= boxes_.size()) boxes_.resize(std::max<std::size_t>(box.id + 1, boxes_.capacity()));
    PerBox& seen = boxes_[box.id];
    if (seen.style == box.style.get()) {
        if (seen.fixed != nullptr) return *seen.fixed;
        return resolve(box.style, parent_font_size, containing_width);
    }
    const value::BoxStyle& s = resolve(box.style, parent_font_size, containing_width);
    PerBox& now = boxes_[box.id];
    now.style = box.style.get();
    now.fixed = context_free(box.style) ? &s : nullptr;
    return s;
}

const value::BoxStyle& LayoutBox::resolved(float parent_font_size, float containing_width,
                                           StyleMemo& memo) const {
    return memo.resolve_box(*this, parent_font_size, containing_width);
}

// ---------------------------------------------------------------------------
// Building

LayoutBox build_tree(const std::vector<StyledNode>& nodes, error::Diagnostics* diagnostics) {
    BuildCtx ctx;
    ctx.diagnostics = diagnostics;
    const StylePtr empty = std::make_shared<const ComputedStyle>();
    LayoutBox root;
    root.style = empty;
    root.id = 0;
    root.role = fragment::Role::Division;
    root.kind = build_flow(nodes, empty, ctx);
    return root;
}

BoxKind build_flow(std::span<const StyledNode> children, const StylePtr& parent_style,
                   BuildCtx& ctx) {
    // Every child's inline items go to one list; a block-level child is kept
    // with the number of items before it.
    std::vector<InlineItem> items;
    items.reserve(children.size());
    std::vector<std::pair<std::size_t, LayoutBox>> blocks;
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::optional<LayoutBox> box = classify_into(children[i], parent_style, ctx, items);
        if (!box) continue;
        if (blocks.empty()) {
            // Only elements make blocks: room for all of the rest at once
            // (the list of a long document is large, and growing it step by
            // step would touch fresh memory at every step).
            blocks.reserve(1 + static_cast<std::size_t>(std::count_if(
                                   children.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   children.end(), [](const StyledNode& n) { return !n.is_text(); })));
        }
        blocks.emplace_back(items.size(), std::move(*box));
    }
    if (blocks.empty()) return InlineKind{std::move(items)};
    BlockKind kind;
    // A box per block child, and at most one per stretch of items around them.
    std::size_t stretches = 0;
    std::size_t before = 0;
    for (const auto& block : blocks) {
        stretches += block.first > before ? 1 : 0;
        before = block.first;
    }
    stretches += items.size() > before ? 1 : 0;
    kind.boxes.reserve(blocks.size() + stretches);
    std::vector<InlineItem> pending;
    std::size_t at = 0;
    const auto flush_to = [&](std::size_t end) {
        pending.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(at)),
                       std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(end)));
        at = end;
        flush_run(pending, parent_style, ctx, kind.boxes);
    };
    for (auto& [end, box] : blocks) {
        flush_to(end);
        kind.boxes.push_back(std::move(box));
    }
    flush_to(items.size());
    return kind;
}

void flush_run(std::vector<InlineItem>& pending, const StylePtr& parent_style, BuildCtx& ctx,
               std::vector<LayoutBox>& boxes) {
    if (pending.empty()) return;
    if (lays_out_nothing(pending)) {
        pending.clear();
        return;
    }
    LayoutBox box;
    box.id = ctx.take_id();
    box.style = anonymous_style(parent_style, ctx);
    box.kind = InlineKind{std::move(pending)};
    pending.clear();
    box.role = fragment::Role::Paragraph;
    box.display = value::Display::Block;
    boxes.push_back(std::move(box));
}

std::optional<LayoutBox> classify_into(const StyledNode& node, const StylePtr& parent_style,
                                       BuildCtx& ctx, std::vector<InlineItem>& items) {
    if (node.is_text()) {
        items.push_back(TextItem{node.as_text(), parent_style, ctx.take_id()});
        return std::nullopt;
    }
    const StyledElement& element = node.as_element();
    if (const std::optional<node::TKind> t = element.t()) {
        if (!is_marker_kind(*t)) return build_block_box(element, ctx);
        MarkerItem marker;
        marker.id = ctx.take_id();
        marker.kind = *t;
        if (*t == node::TKind::Anchor) marker.name = anchor_name_of(element);
        if (*t == node::TKind::Footnote) {
            marker.footnote = ctx.take_footnote();
        } else {
            ctx.skip_footnotes(element);
        }
        items.push_back(std::move(marker));
        return std::nullopt;
    }
    const StyleFacts& facts = ctx.facts_of(*element.style);
    if (makes_no_box(element, facts)) {
        ctx.skip_footnotes(element);
        return std::nullopt;
    }
    if (element.is_tag("br")) {
        ctx.skip_footnotes(element);
        items.push_back(BreakItem{});
        return std::nullopt;
    }
    value::Display display = facts.display;
    // An image has no children to flatten: inline, it is an atomic box, as
    // for inline-block, or it would vanish.
    if (display == value::Display::Inline && element.is_tag("img")) {
        display = value::Display::InlineBlock;
    }
    switch (display) {
        case value::Display::Inline: {
            ctx.meet(*element.style, facts, properties::Place::InlineElement);
            const std::size_t start = items.size();
            for (const StyledNode& child : element.children) {
                if (std::optional<LayoutBox> box = classify_into(child, element.style, ctx, items)) {
                    items.push_back(atomic(std::move(*box)));
                }
            }
            const std::span<InlineItem> content = std::span<InlineItem>(items).subspan(start);
            mark_shift(content, facts.shift);
            // A link's content is laid out as text like any other; its
            // items carry the target, so that each line piece links.
            if (std::optional<std::string> target = internal_link(element)) {
                mark_link(content, std::make_shared<const std::string>(std::move(*target)));
            }
            return std::nullopt;
        }
        case value::Display::InlineBlock: {
            items.push_back(atomic(build_block_box(element, ctx)));
            return std::nullopt;
        }
        default:
            if (display != value::Display::Table) {
                ctx.meet(*element.style, facts, properties::Place::FlowBlock);
            }
            return build_block_box(element, ctx);
    }
}

LayoutBox build_block_box(const StyledElement& element, BuildCtx& ctx) {
    return element_box(element, nullptr, ctx);
}

std::vector<LayoutBox> child_block_boxes(const StyledElement& container, BuildCtx& ctx) {
    std::vector<LayoutBox> boxes;
    // Text directly inside a flex or grid container becomes an anonymous item
    // per run of text (white-space-only runs are dropped). A `br` among it is
    // part of the run, as in browsers: it breaks the item's line rather than
    // making an empty item of its own.
    std::vector<InlineItem> text_run;
    for (const StyledNode& child : container.children) {
        if (child.is_text() || child.as_element().is_tag("br")) {
            classify_into(child, container.style, ctx, text_run);
            continue;
        }
        const StyledElement& element = child.as_element();
        if (!element.t() && makes_no_box(element, ctx.facts_of(*element.style))) {
            ctx.skip_footnotes(element);
            continue;
        }
        flush_run(text_run, container.style, ctx, boxes);
        boxes.push_back(build_block_box(element, ctx));
    }
    flush_run(text_run, container.style, ctx, boxes);
    return boxes;
}

// ---------------------------------------------------------------------------
// Tables: CSS 2.1 §17.2.1 anonymous table objects

namespace {

bool is_row_group(value::Display d) {
    return d == value::Display::TableRowGroup || d == value::Display::TableHeaderGroup ||
           d == value::Display::TableFooterGroup;
}

// Anonymous rows of a table element are table rows of the structure tree,
// and anonymous cells of a table row its data cells; in a table made of
// other elements they add nothing to the structure.
fragment::Role anonymous_row_role(fragment::Role table) {
    return table == fragment::Role::Table ? fragment::Role::TableRow : fragment::Role::None;
}

fragment::Role anonymous_cell_role(fragment::Role row) {
    return row == fragment::Role::TableRow ? fragment::Role::DataCell : fragment::Role::None;
}

bool is_structure_cell(const LayoutBox& box) {
    return box.role == fragment::Role::DataCell || box.role == fragment::Role::HeaderCell;
}

enum class TableChild : std::uint8_t {
    Part,     // held as it is
    Skipped,  // generates no box here
    Other,    // wrapped with its neighbours in an anonymous row or cell
};

// A plain block in a table or row group that holds rows and nothing else
// that lays out: it stands in for a body row group, so that its rows share
// the table's columns.
bool holds_only_rows(const StyledElement& element, BuildCtx& ctx) {
    bool rows = false;
    for (const StyledNode& child : element.children) {
        if (child.is_text()) {
            if (!is_collapsible(child.as_text())) return false;
            continue;
        }
        const StyledElement& e = child.as_element();
        if (e.t()) return false;
        const StyleFacts& facts = ctx.facts_of(*e.style);
        if (makes_no_box(e, facts)) continue;
        if (facts.display != value::Display::TableRow) return false;
        rows = true;
    }
    return rows;
}

bool stands_in_for_group(const StyledElement& element, value::Display display, TableLevel level,
                         BuildCtx& ctx) {
    return level != TableLevel::Row && display == value::Display::Block &&
           holds_only_rows(element, ctx);
}

TableChild table_child(const StyledNode& node, TableLevel level, BuildCtx& ctx) {
    if (node.is_text()) {
        return is_collapsible(node.as_text()) ? TableChild::Skipped : TableChild::Other;
    }
    const StyledElement& element = node.as_element();
    if (element.t()) return TableChild::Other;
    const StyleFacts& facts = ctx.facts_of(*element.style);
    if (makes_no_box(element, facts)) return TableChild::Skipped;
    const value::Display d = facts.display;
    bool part = false;
    switch (level) {
        case TableLevel::Table:
            part = d == value::Display::TableRow || is_row_group(d) ||
                   d == value::Display::TableCaption || d == value::Display::TableColumn;
            break;
        case TableLevel::RowGroup: part = d == value::Display::TableRow; break;
        case TableLevel::Row: part = d == value::Display::TableCell; break;
    }
    if (part) return TableChild::Part;
    // Besides its parts the HTML parser leaves empty forms in a table and its
    // rows (HTML §13.2.6.4.9); browsers give them no box there.
    if (element.is_tag("form") && element.children.empty()) return TableChild::Skipped;
    if (stands_in_for_group(element, d, level, ctx)) return TableChild::Part;
    return TableChild::Other;
}

void skip_child(const StyledNode& node, BuildCtx& ctx) {
    if (node.is_element()) ctx.skip_footnotes(node.as_element());
}

// The box around a run of children that are not parts of `place`: an
// anonymous cell with the run's content in a row, an anonymous row of the
// run's cells in a table or row group. None when the run lays out nothing.
std::optional<LayoutBox> anonymous_part(std::span<const StyledNode> run,
                                        const StylePtr& parent_style, TablePlace place,
                                        BuildCtx& ctx) {
    LayoutBox box;
    box.role = place.anonymous_role;
    if (place.level == TableLevel::Row) {
        BoxKind content = build_flow(run, parent_style, ctx);
        const auto* inline_content = std::get_if<InlineKind>(&content);
        if (inline_content != nullptr && lays_out_nothing(inline_content->items)) {
            return std::nullopt;
        }
        // Around cells of the structure (cell elements not displayed as
        // cells) the cell adds none of its own.
        if (const auto* blocks = std::get_if<BlockKind>(&content)) {
            if (std::any_of(blocks->boxes.begin(), blocks->boxes.end(), is_structure_cell)) {
                box.role = fragment::Role::None;
            }
        }
        box.kind = std::move(content);
        box.display = value::Display::TableCell;
    } else {
        const TablePlace row{TableLevel::Row, anonymous_cell_role(place.anonymous_role)};
        std::vector<LayoutBox> cells = table_children(run, parent_style, row, ctx);
        if (cells.empty()) return std::nullopt;
        box.kind = BlockKind{std::move(cells)};
        box.display = value::Display::TableRow;
    }
    box.id = ctx.take_id();
    box.style = anonymous_style(parent_style, ctx);
    return box;
}

std::vector<LayoutBox> table_children(std::span<const StyledNode> nodes,
                                      const StylePtr& parent_style, TablePlace place,
                                      BuildCtx& ctx) {
    std::vector<LayoutBox> boxes;
    boxes.reserve(static_cast<std::size_t>(std::count_if(
        nodes.begin(), nodes.end(), [](const StyledNode& n) { return n.is_element(); })));
    constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    // The pending run of children that are not parts, and the end of its
    // last child that is not skipped: skipped children at its ends are left
    // out, those between others belong to it.
    std::size_t run = NONE;
    std::size_t run_end = 0;
    const auto close_run = [&](std::size_t end) {
        if (run == NONE) return;
        if (std::optional<LayoutBox> box =
                anonymous_part(nodes.subspan(run, run_end - run), parent_style, place, ctx)) {
            boxes.push_back(std::move(*box));
        }
        for (std::size_t i = run_end; i < end; ++i) skip_child(nodes[i], ctx);
        run = NONE;
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        switch (table_child(nodes[i], place.level, ctx)) {
            case TableChild::Part:
                close_run(i);
                boxes.push_back(element_box(nodes[i].as_element(), &place, ctx));
                break;
            case TableChild::Skipped:
                if (run == NONE) skip_child(nodes[i], ctx);
                break;
            case TableChild::Other:
                if (run == NONE) run = i;
                run_end = i + 1;
                break;
        }
    }
    close_run(nodes.size());
    return boxes;
}

LayoutBox element_box(const StyledElement& element, const TablePlace* place, BuildCtx& ctx) {
    LayoutBox box;
    box.id = ctx.take_id();
    if (const std::optional<node::TKind> t = element.t()) {
        box.style = element.style;
        box.attrs = layout_attrs(element.attrs);
        box.kind = TElementKind{*t};
        box.role = fragment::Role::None;
        box.display = value::Display::Block;
        box.clips_overflow = ctx.facts_of(*element.style).clips_overflow;
        // An anchor boxed here (inside a flex or grid container) still names
        // its destination.
        if (*t == node::TKind::Anchor) box.anchor = anchor_name_of(element);
        if (*t == node::TKind::Footnote) {
            box.footnote = ctx.take_footnote();
        } else {
            ctx.skip_footnotes(element);
        }
        return box;
    }
    const std::string* name = std::get_if<std::string>(&element.name);
    if (name != nullptr) {
        const RoleOf r = role_of(*name);
        box.role = r.role;
        box.heading_level = r.heading_level;
        // The box an endnote is printed in (endnotes::expand) is a note.
        if (r.role == fragment::Role::Division && is_endnote(element.attrs)) {
            box.role = fragment::Role::Note;
        }
    }
    const StyleFacts& facts = ctx.facts_of(*element.style);
    value::Display display = facts.display;
    // The one part of a table displayed as a block is a block that stands in
    // for a row group (table_child).
    if (place != nullptr && display == value::Display::Block) {
        display = value::Display::TableRowGroup;
    }
    if (display == value::Display::Table) {
        ctx.meet(*element.style, facts, properties::Place::Table);
    } else if (display == value::Display::TableColumn) {
        ctx.meet(*element.style, facts, properties::Place::TableColumn);
    } else if (display == value::Display::TableCell && place != nullptr) {
        ctx.meet(*element.style, facts, properties::Place::TableCell);
    } else if (display == value::Display::Flex) {
        ctx.meet(*element.style, facts, properties::Place::FlexContainer);
    }
    if (std::optional<BoxKind> button = button_content(element, ctx)) {
        box.kind = std::move(*button);
        ctx.skip_footnotes(element);
    } else if (display == value::Display::Table) {
        const TablePlace inside{TableLevel::Table, anonymous_row_role(box.role)};
        box.kind = TableKind{table_children(element.children, element.style, inside, ctx)};
    } else if (place != nullptr && display == value::Display::TableRow) {
        const TablePlace inside{TableLevel::Row, anonymous_cell_role(box.role)};
        box.kind = BlockKind{table_children(element.children, element.style, inside, ctx)};
    } else if (place != nullptr && is_row_group(display)) {
        const TablePlace inside{TableLevel::RowGroup, place->anonymous_role};
        box.kind = BlockKind{table_children(element.children, element.style, inside, ctx)};
    } else if (display == value::Display::Flex) {
        box.kind = FlexKind{child_block_boxes(element, ctx)};
    } else if (display == value::Display::Grid) {
        std::vector<LayoutBox> items = child_block_boxes(element, ctx);
        for (const LayoutBox& item : items) {
            ctx.meet(*item.style, ctx.facts_of(*item.style), properties::Place::GridItem);
        }
        box.kind = GridKind{std::move(items)};
    } else {
        box.kind = build_flow(element.children, element.style, ctx);
    }
    box.style = element.style;
    box.attrs = layout_attrs(element.attrs);

    const bool is_img = name != nullptr && *name == "img";
    if (is_img && !element.attrs.empty()) {
        if (std::optional<std::string> src = img_source(element)) {
            box.image_src = std::move(src);
            box.src_is_replaced = true;
        }
    }
    if (!box.image_src) box.image_src = facts.background;
    box.mask_src = facts.mask;

    if (is_img) {
        const std::string* alt = element.attr("alt");
        box.alt = alt ? *alt : std::string();
    }
    box.display = display;
    box.clips_overflow = facts.clips_overflow;
    return box;
}

}  // namespace

void BuildCtx::skip_footnotes(const StyledElement& element) {
    if (element.children.empty()) return;
    skipped.assign(1, &element);
    while (!skipped.empty()) {
        const StyledElement* e = skipped.back();
        skipped.pop_back();
        for (const StyledNode& child : e->children) {
            if (!child.is_element()) continue;
            const StyledElement& c = child.as_element();
            if (c.t() == node::TKind::Footnote) {
                ++next_footnote;
            } else if (!c.children.empty()) {
                skipped.push_back(&c);
            }
        }
    }
}

void BuildCtx::meet(const ComputedStyle& style, const StyleFacts& facts,
                    properties::Place place) {
    const auto bit = static_cast<std::uint16_t>(1u << static_cast<unsigned>(place));
    if (diagnostics == nullptr || (facts.met & bit) != 0) return;
    facts.met |= bit;
    properties::report_left_aside(style, place, *diagnostics);
}

const StyleFacts& BuildCtx::facts_of(const ComputedStyle& style) {
    auto [it, inserted] = facts.try_emplace(&style);
    if (inserted) {
        StyleFacts& f = it->second;
        f.display = value::display_of(style);
        f.hidden = is_hidden(style);
        f.shift = shift_of(style);
        f.background = background_source(style);
        f.mask = mask_source(style);
        f.clips_overflow = clips_overflow(style);
    }
    return it->second;
}

// Scripts, style sheets and templates are not content (HTML §4.11, §4.2.6,
// §4.12.3), nor is the document metadata the parser leaves in the body
// (title, base, link, meta: HTML §4.2), nor anything with the hidden
// attribute, whatever its value (HTML §6.1).
bool is_not_content(const StyledElement& element) {
    static constexpr std::string_view TAGS[] = {"script", "style", "template", "title",
                                                "base",   "link",  "meta"};
    for (std::string_view tag : TAGS) {
        if (element.is_tag(tag)) return true;
    }
    return element.attr("hidden") != nullptr;
}

bool is_hidden(const ComputedStyle& style) {
    if (value::display_of(style) == value::Display::None) return true;
    if (const std::string* v = prop(style, "visibility"); v && trim(*v) == "hidden") return true;
    if (const std::string* v = prop(style, "opacity")) {
        if (const std::optional<float> n = value::parse_number(trim(*v)); n && *n <= 0) return true;
    }
    if (const std::string* v = prop(style, "clip"); v && trim(*v).starts_with("rect(")) return true;
    if (const std::string* v = prop(style, "clip-path"); v && clip_path_hides(*v)) return true;
    auto tiny = [&](std::string_view name) {
        const std::string* v = prop(style, name);
        if (v == nullptr) return false;
        const std::string_view t = trim(*v);
        return t == "0" || t == "0px" || t == "1px";
    };
    if (tiny("width") && tiny("height")) {
        for (std::string_view name : {"overflow", "overflow-x", "overflow-y"}) {
            if (const std::string* v = prop(style, name); v && trim(*v) == "hidden") return true;
        }
    }
    return false;
}

bool clip_path_hides(std::string_view value) {
    const std::string_view t = trim(value);
    return t.find("inset(") != std::string_view::npos &&
           (t.find("50%") != std::string_view::npos || t.find("100%") != std::string_view::npos);
}

std::optional<std::string> shorthand_url(std::string_view value) {
    for (std::string_view token : value::css_value_tokens(value)) {
        if (auto url = url_token(token)) return url;
    }
    return std::nullopt;
}

std::optional<std::string> mask_url(std::string_view value) {
    if (auto url = url_token(trim(value))) return url;
    for (std::string_view token : value::css_value_tokens(value)) {
        const std::string_view t = trim(token);
        if (!t.starts_with("url(") || !t.ends_with(')')) continue;
        if (auto url = url_token(t)) return url;
    }
    return std::nullopt;
}

std::optional<std::string> url_token(std::string_view text) {
    const std::string_view t = trim(text);
    if (!t.starts_with("url(")) return std::nullopt;
    // The URL runs to the ")" that closes "url(".
    int depth = 1;
    std::size_t close = std::string_view::npos;
    for (std::size_t i = 4; i < t.size(); ++i) {
        if (t[i] == '(') ++depth;
        if (t[i] == ')' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = trim(t.substr(4, close - 4));
    while (!inner.empty() && (inner.front() == '"' || inner.front() == '\'')) inner.remove_prefix(1);
    while (!inner.empty() && (inner.back() == '"' || inner.back() == '\'')) inner.remove_suffix(1);
    inner = trim(inner);
    if (inner.empty()) return std::nullopt;
    return std::string(inner);
}

StylePtr anonymous_style(const StylePtr& element_style, BuildCtx& ctx) {
    auto [it, inserted] = ctx.anonymous_styles.try_emplace(element_style.get());
    if (!inserted) return it->second;
    const std::span<const std::string_view> inherited = style::cascade::inherited_properties();
    std::vector<ComputedStyle::Entry> entries;
    for (const ComputedStyle::Entry& e : *element_style) {
        bool keep = is_custom_property(e.first);
        for (std::string_view name : inherited) keep = keep || e.first == name;
        for (std::string_view name : ANONYMOUS_EXTRA) keep = keep || e.first == name;
        if (keep) entries.push_back(e);
    }
    it->second = std::make_shared<const ComputedStyle>(std::move(entries));
    return it->second;
}

bool is_endnote(const std::vector<node::Attr>& attrs) {
    for (const node::Attr& attr : attrs) {
        if (attr.name == "class") return attr.value == endnotes::ENTRY_CLASS;
    }
    return false;
}

RoleOf role_of(std::string_view name) {
    using fragment::Role;
    struct Entry {
        std::string_view name;
        Role role;
    };
    static constexpr Entry TABLE[] = {
        {"div", Role::Division},    {"nav", Role::Division},     {"main", Role::Division},
        {"aside", Role::Division},  {"header", Role::Division},  {"footer", Role::Division},
        {"section", Role::Division}, {"article", Role::Division}, {"p", Role::Paragraph},
        {"ul", Role::List},         {"ol", Role::List},          {"li", Role::ListItem},
        {"table", Role::Table},     {"tr", Role::TableRow},      {"th", Role::HeaderCell},
        {"td", Role::DataCell},     {"img", Role::Figure},       {"a", Role::Span},
        {"b", Role::Span},          {"i", Role::Span},           {"em", Role::Span},
        {"span", Role::Span},       {"strong", Role::Span},
    };
    for (const Entry& e : TABLE) {
        if (name == e.name) return {e.role, 0};
    }
    // "h" and a decimal number from 1 to 6; a leading zero or "+" is accepted.
    if (name.size() >= 2 && name.front() == 'h') {
        std::string_view digits = name.substr(1);
        if (digits.front() == '+') digits.remove_prefix(1);
        if (digits.empty()) return {};
        unsigned level = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return {};
            level = level * 10 + static_cast<unsigned>(c - '0');
            if (level > 6) return {};
        }
        if (level >= 1) return {Role::Heading, static_cast<std::uint8_t>(level)};
    }
    return {};
}

}  // namespace vellum::layout::boxgen

// Tables with the test font (10 px text: characters 10 wide, spaces 5, lines
// 10 high; margins and paddings 0 unless a case sets them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "layout/boxgen.hpp"
#include "layout/table.hpp"
#include "layout_test_util.hpp"
#include "paginate/footnotes.hpp"

using namespace vellum;
using namespace vellum::layout_test;
using layout::boxgen::LayoutBox;
using layout::fragment::Role;
using layout::fragment::RowGroup;

namespace {

// The first table element's fragment, else the first top-level box (a box
// made a table by its display has the role of its element).
const Fragment* table_of(const Fragment& root) {
    if (const Fragment* t = find(root, [](const Fragment& f) { return f.role == Role::Table; })) {
        return t;
    }
    const auto top = boxes(root);
    return top.empty() ? nullptr : top.front();
}

// The row fragments of the first table.
std::vector<const Fragment*> rows_of(const Laid& l) {
    const Fragment* t = table_of(l.root);
    EXPECT_NE(t, nullptr);
    return t ? boxes(*t) : std::vector<const Fragment*>{};
}

// The cell fragments of the first table, row by row.
std::vector<const Fragment*> cells_of(const Laid& l) {
    std::vector<const Fragment*> out;
    for (const Fragment* r : rows_of(l)) {
        for (const Fragment* c : boxes(*r)) out.push_back(c);
    }
    return out;
}

// The box tree of a document and its first table box.
struct Tree {
    LayoutBox root;
    const LayoutBox* table = nullptr;
};

const LayoutBox* find_table(const LayoutBox& box) {
    if (std::holds_alternative<layout::boxgen::TableKind>(box.kind)) return &box;
    if (const auto* b = std::get_if<layout::boxgen::BlockKind>(&box.kind)) {
        for (const LayoutBox& c : b->boxes) {
            if (const LayoutBox* t = find_table(c)) return t;
        }
    }
    return nullptr;
}

Tree tree(const std::string& html, const std::string& css = "") {
    Tree t;
    t.root = layout::boxgen::build_tree(styled(html, css));
    t.table = find_table(t.root);
    EXPECT_NE(t.table, nullptr) << html;
    return t;
}

std::vector<layout::table::RowRef> rows_in(const Tree& t) {
    return layout::table::collect_rows(std::get<layout::boxgen::TableKind>(t.table->kind).boxes);
}

// Every coordinate of the tree is finite.
bool all_finite(const Fragment& f) {
    if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.width) ||
        !std::isfinite(f.height)) {
        return false;
    }
    for (const Fragment& c : f.children) {
        if (!all_finite(c)) return false;
    }
    return true;
}

// Where a text fragment's first glyph starts (alignment moves the glyphs).
float ink_x(const Fragment& text) {
    const auto& glyphs = text.text()->glyph_run();
    return glyphs.empty() ? text.x : text.x + glyphs.front().x;
}

// Compact table rows: "<tr><td>a</td>...</tr>".
std::string tr(std::initializer_list<std::string> cells) {
    std::string out = "<tr>";
    for (const std::string& c : cells) out += "<td>" + c + "</td>";
    return out + "</tr>";
}

}  // namespace

TEST(TableGrid, SpansAndPlacement) {
    struct Case {
        const char* name;
        const char* body;  // inside <table>
        // Per placement: row, col, colspan, rowspan.
        std::vector<std::array<std::size_t, 4>> placed;
        std::size_t columns;
    };
    const Case cases[] = {
        {"no spans", "<tr><td>a<td>b<tr><td>c", {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}}, 2},
        {"colspan 0, 1 and junk count as 1",
         "<tr><td colspan=0>a<td colspan=1>b<td colspan=x>c<td colspan=-2>d",
         {{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}, {0, 3, 1, 1}}, 4},
        {"spaces around, a plus sign", "<tr><td colspan=' 3 '>a<td colspan='+2'>b",
         {{0, 0, 3, 1}, {0, 3, 2, 1}}, 5},
        {"below a rowspan: the next free column", "<tr><td rowspan=2>a<td>b<tr><td>c<td>d",
         {{0, 0, 1, 2}, {0, 1, 1, 1}, {1, 1, 1, 1}, {1, 2, 1, 1}}, 3},
        {"a colspan reaching into a spanned column overlaps it",
         "<tr><td>a<td rowspan=2>b<tr><td colspan=2>c",
         {{0, 0, 1, 1}, {0, 1, 1, 2}, {1, 0, 2, 1}}, 2},
        {"a rowspan past the last row ends there", "<tr><td rowspan=5>a<tr><td>b",
         {{0, 0, 1, 2}, {1, 1, 1, 1}}, 2},
        {"huge spans are bounded", "<tr><td colspan=999999999999999999999 rowspan=70000>a",
         {{0, 0, 1000, 1}}, 1000},
        {"rows without cells", "<tr><tr><td>a", {{1, 0, 1, 1}}, 1},
    };
    for (const Case& c : cases) {
        const Tree t = tree(std::string("<table>") + c.body + "</table>");
        const auto [placed, columns] = layout::table::build_grid(rows_in(t));
        EXPECT_EQ(columns, c.columns) << c.name;
        ASSERT_EQ(placed.size(), c.placed.size()) << c.name;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const std::array<std::size_t, 4> got{placed[i].row, placed[i].col, placed[i].colspan,
                                                 placed[i].rowspan};
            EXPECT_EQ(got, c.placed[i]) << c.name << " cell " << i;
        }
    }
}

TEST(TableGrid, ManyLongSpansStayCheap) {
    // Wide cells spanning every row, then many rows whose cells must pass
    // them: the column search skips whole spans, not single columns.
    std::string html = "<table><tr>";
    for (int i = 0; i < 200; ++i) html += "<td colspan=1000 rowspan=65534></td>";
    for (int i = 0; i < 3000; ++i) html += "<tr><td></td>";
    html += "</table>";
    const Tree t = tree(html);
    const auto [placed, columns] = layout::table::build_grid(rows_in(t));
    EXPECT_EQ(columns, 200001u);
    EXPECT_EQ(placed.back().col, 200000u);
    EXPECT_EQ(placed.front().rowspan, 3001u);
}

TEST(TableRows, GroupsCaptionsAndColumns) {
    const Laid l = lay(
        "<table><caption>Cap</caption><colgroup><col><col></colgroup>"
        "<tfoot><tr><td>f</td></tr></tfoot>"
        "<thead><tr><td>h1</td></tr><tr><th>h2</th></tr></thead>"
        "<tbody><tr><td>b</td></tr></tbody></table>",
        "table{border-spacing:0}");
    const Fragment* table = table_of(l.root);
    ASSERT_NE(table, nullptr);
    const auto children = boxes(*table);
    // The caption, the table box, then the rows: header rows, body rows, the
    // footer rows last wherever the footer group stands; columns give no rows.
    ASSERT_EQ(children.size(), 6u);
    const Fragment* caption = children[0];
    EXPECT_EQ(caption->role, Role::None);
    ASSERT_EQ(texts(*caption).size(), 1u);
    EXPECT_EQ(rect(*caption), (Rect{0, 0, 30, 10}));  // its word is wider than the rows
    EXPECT_TRUE(children[1]->children.empty());
    const RowGroup groups[] = {RowGroup::Header, RowGroup::Header, RowGroup::Body, RowGroup::Footer};
    const char* first_text[] = {"h1", "h2", "b", "f"};
    for (std::size_t i = 0; i < 4; ++i) {
        const Fragment* row = children[2 + i];
        EXPECT_EQ(row->row_group, groups[i]) << i;
        EXPECT_EQ(row->role, Role::TableRow) << i;
        // Rows stack below the caption, one text line each.
        EXPECT_EQ(row->y, 10 + 10 * static_cast<float>(i)) << first_text[i];
        EXPECT_EQ(glyph_count(*row), std::string(first_text[i]).size()) << first_text[i];
    }
    EXPECT_EQ(boxes(*children[2])[0]->role, Role::DataCell);
    EXPECT_EQ(boxes(*children[3])[0]->role, Role::HeaderCell);
    EXPECT_EQ(table->height, 50);

    // Boxes with table displays: a plain block inside the table stands in for
    // a body group, its children for rows.
    const Laid divs = lay(
        "<div class=t><div class=h><div class=r><div class=c>h</div></div></div>"
        "<div class=g><div class=r><div class=c>a</div><div class=c>b</div></div></div></div>",
        ".t{display:table} .h{display:table-header-group} .r{display:table-row}"
        " .c{display:table-cell}");
    const auto drows = rows_of(divs);
    ASSERT_EQ(drows.size(), 2u);
    EXPECT_EQ(drows[0]->row_group, RowGroup::Header);
    EXPECT_EQ(drows[1]->row_group, RowGroup::Body);
    EXPECT_EQ(boxes(*drows[1]).size(), 2u);
}

namespace {

// All the text of a box's content, white space collapsed.
void gather_text(const LayoutBox& box, std::string& out) {
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, layout::boxgen::InlineKind>) {
                for (const auto& item : kind.items) {
                    if (const auto* t = std::get_if<layout::boxgen::TextItem>(&item)) {
                        out += t->text;
                    } else if (const auto* a = std::get_if<layout::boxgen::AtomicItem>(&item)) {
                        gather_text(*a->box, out);
                    }
                }
            } else if constexpr (std::is_same_v<K, layout::boxgen::BlockKind> ||
                                 std::is_same_v<K, layout::boxgen::TableKind>) {
                for (const LayoutBox& b : kind.boxes) {
                    out += ' ';
                    gather_text(b, out);
                }
            }
        },
        box.kind);
}

std::string text_of(const LayoutBox& box) {
    std::string raw;
    gather_text(box, raw);
    std::string out;
    for (char c : raw) {
        const bool space = c == ' ' || c == '\n';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A table's boxes in short: "[a|b]" a row of two cells, "g{...}" a body
// group ("h{" header, "f{" footer), "cap(...)" a caption, "col" a column;
// "~" marks an anonymous row or cell (its style sets no display).
std::string shape_of(const LayoutBox& table) {
    using layout::value::Display;
    const auto anonymous = [](const LayoutBox& b) { return b.style->find("display") ? "" : "~"; };
    const auto row = [&](const LayoutBox& r) {
        std::string out = std::string(anonymous(r)) + "[";
        const auto* block = std::get_if<layout::boxgen::BlockKind>(&r.kind);
        for (std::size_t i = 0; block != nullptr && i < block->boxes.size(); ++i) {
            const LayoutBox& cell = block->boxes[i];
            out += (i > 0 ? "|" : "") + std::string(anonymous(cell)) +
                   (cell.display == Display::TableCell ? "" : "?") + text_of(cell);
        }
        return out + "]";
    };
    std::string out;
    for (const LayoutBox& child : std::get<layout::boxgen::TableKind>(table.kind).boxes) {
        if (!out.empty()) out += " ";
        switch (child.display) {
            case Display::TableRow: out += row(child); break;
            case Display::TableCaption: out += "cap(" + text_of(child) + ")"; break;
            case Display::TableColumn: out += "col"; break;
            case Display::TableRowGroup:
            case Display::TableHeaderGroup:
            case Display::TableFooterGroup: {
                out += child.display == Display::TableRowGroup      ? "g{"
                       : child.display == Display::TableHeaderGroup ? "h{"
                                                                    : "f{";
                const auto* block = std::get_if<layout::boxgen::BlockKind>(&child.kind);
                for (std::size_t i = 0; block != nullptr && i < block->boxes.size(); ++i) {
                    out += (i > 0 ? " " : "") + row(block->boxes[i]);
                }
                out += "}";
                break;
            }
            default: out += "?" + text_of(child); break;
        }
    }
    return out;
}

}  // namespace

TEST(TableRows, AnonymousRowsAndCells) {
    // CSS 2.1 §17.2.1: a table holds rows, row groups, captions and columns,
    // a row group rows and a row cells; each run of other children is
    // wrapped into one anonymous row or cell. White space between parts and
    // hidden children make none.
    struct Case {
        const char* name;
        std::string html;
        const char* shape;
    };
    const Case cases[] = {
        {"cells straight in a table",
         "<div class=t> <div class=c>left</div> <div class=c>right</div> </div>", "~[left|right]"},
        {"cells straight in a row group",
         "<div class=t><div class=g><div class=c>a</div> <div class=c>b</div></div></div>",
         "g{~[a|b]}"},
        {"cells and a row straight in a header group",
         "<div class=t><div class=h><div class=c>h</div><div class=r><div class=c>i</div></div>"
         "</div></div>",
         "h{~[h] [i]}"},
        {"text straight in a table", "<div class=t>text straight in the table</div>",
         "~[~text straight in the table]"},
        {"text, inline and block content straight in a table, around a row",
         "<div class=t>one <b>two</b><p>three</p><div class=r><div class=c>four</div></div>"
         "five</div>",
         "~[~one two three] [four] ~[~five]"},
        {"text and inline content straight in a row",
         "<div class=t><div class=r>a <b>b</b><div class=c>c</div> d</div></div>", "[~a b|c|~d]"},
        {"a mixed row: cell, block, cell",
         "<div class=t><div class=r><div class=c>a</div><p>b</p><div class=c>c</div></div></div>",
         "[a|~b|c]"},
        {"a block holding only rows stands in for a body group",
         "<div class=t><div> <div class=r><div class=c>a</div><div class=c>b</div></div> </div>"
         "<div class=r><div class=c>c</div></div></div>",
         "g{[a|b]} [c]"},
        {"a block holding rows and more is content of an anonymous cell",
         "<div class=t><div><div class=r><div class=c>a</div></div>b</div></div>", "~[~a b]"},
        {"a row straight in a row is content of an anonymous cell",
         "<div class=t><div class=r><div class=r><div class=c>a</div></div></div></div>", "[~a]"},
        {"white space and hidden children",
         "<div class=t> <span style='display:none'>x</span> <div class=r> <div class=c>a</div>"
         " <p style='visibility:hidden'>y</p> </div> </div>",
         "[a]"},
        {"an HTML table",
         "<table><caption>cap</caption><colgroup><col></colgroup><thead><tr><th>h</th></tr>"
         "</thead><tbody><tr><td>a</td><td>b</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot>"
         "</table>",
         "cap(cap) col h{[h]} g{[a|b]} f{[f]}"},
        {"what the HTML parser leaves in a table and its rows",
         "<table>\n<form></form><input type=hidden><script>s</script>"
         "<template><tr><td>t</td></tr></template>\n<tr>\n<style>x</style><form></form>"
         "<td>a</td><script>s</script>\n</tr></table>",
         "g{[a]}"},
    };
    const std::string css =
        ".t{display:table} .g{display:table-row-group} .h{display:table-header-group}"
        " .r{display:table-row} .c{display:table-cell}";
    for (const Case& c : cases) {
        const Tree t = tree(c.html, css);
        if (t.table == nullptr) continue;
        EXPECT_EQ(shape_of(*t.table), c.shape) << c.name;
    }
}

TEST(TableRows, AnonymousPartsLayOutAsRowsAndCells) {
    // Cells straight in a 400 px table share its width; the last one, right
    // aligned, ends at the table's edge less the spacing.
    const Laid cells = lay(
        "<div class=t><div class=c>left</div>\n<div class=c style='text-align:right'>right</div>"
        "</div>",
        ".t{display:table;width:400px} .c{display:table-cell}");
    const auto laid = cells_of(cells);
    ASSERT_EQ(laid.size(), 2u);
    EXPECT_EQ(laid[0]->x, 2);
    EXPECT_EQ(laid[1]->x + laid[1]->width, 398);
    ASSERT_EQ(texts(*laid[1]).size(), 1u);
    EXPECT_NEAR(ink_x(*texts(*laid[1])[0]) + 50, 398, 0.01);
    EXPECT_EQ(table_of(cells.root)->height, 14);

    // Text straight in a table: one line in an anonymous cell, the table as
    // tall as it and its spacing; the paragraph after it below.
    const Laid text = lay("<div style='display:table'>text straight</div><p>after</p>");
    const auto top = boxes(text.root);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(rect(*top[0]), (Rect{0, 0, 2 + 125 + 2, 14}));
    EXPECT_EQ(glyph_count(*top[0]), 12u);
    EXPECT_EQ(texts(*top[0])[0]->y, 2);
    EXPECT_EQ(top[1]->y, 14);

    // Structure roles: anonymous rows of a table element are its rows and
    // anonymous cells of a row its data cells; in a table of other elements
    // they are not in the structure.
    struct Case {
        const char* html;
        Role row;
        Role cell;
    };
    const Case roles[] = {
        {"<table><caption style='display:block'>x</caption></table>", Role::TableRow,
         Role::DataCell},
        {"<table><tr><td style='display:inline'>x</td></tr></table>", Role::TableRow,
         Role::DataCell},
        // Cell elements displayed as blocks stay the row's cells.
        {"<table><tr><td style='display:block'>x</td><td style='display:block'>y</td></tr>"
         "</table>",
         Role::TableRow, Role::None},
        {"<div style='display:table'>x</div>", Role::None, Role::None},
    };
    for (const Case& c : roles) {
        const Laid l = lay(c.html);
        const auto rows = rows_of(l);
        ASSERT_EQ(rows.size(), 1u) << c.html;
        EXPECT_EQ(rows[0]->role, c.row) << c.html;
        ASSERT_EQ(boxes(*rows[0]).size(), 1u) << c.html;
        EXPECT_EQ(boxes(*rows[0])[0]->role, c.cell) << c.html;
    }
}

TEST(TableRows, CaptionsSpanTheTable) {
    // CSS 2.1 §17.4: with captions the table's fragment is the wrapper,
    // drawing nothing; the captions stand above the table box, whose border,
    // padding and background (a decoration box of the table's id, the
    // wrapper's width) enclose the rows only.
    struct Case {
        const char* name;
        std::string html;
        std::string css;
        Rect caption;
        float text_x;      // of the caption's first line
        float first_row;   // y of the first row
        std::optional<Rect> table_box;  // when the table is decorated
    };
    const std::string row = tr({"aa", "bbbb"});  // rows 2 + 20 + 2 + 40 + 2 = 66 wide
    const std::string cap = "<table><caption>Cap</caption>" + row + "</table>";
    // Rows 20 + 40 = 60 wide inside 5 px of border and padding a side.
    const std::string deco = "table{border:2px solid;padding:3px;border-spacing:0} ";
    const Case cases[] = {
        {"centred over the rows", cap, "", {0, 0, 66, 10}, 18, 12, std::nullopt},
        {"a long caption wraps at the rows' width",
         "<table><caption>Cap in two</caption>" + row + "</table>", "", {0, 0, 66, 20}, 5.5, 22,
         std::nullopt},
        {"never narrower than its longest word",
         "<table><caption>Extraordinary</caption>" + row + "</table>", "", {0, 0, 130, 10}, 0, 12, std::nullopt},
        {"margins and padding of its own", cap,
         "caption{margin:3px 4px 5px 6px;padding:1px;text-align:left}", {6, 3, 56, 12}, 7, 22,
         std::nullopt},
        {"several captions in order", "<table><caption>A</caption><caption>B</caption>" + row +
                                          "</table>",
         "", {0, 0, 66, 10}, 28, 22, std::nullopt},
        {"a table without cells: its caption's width", "<table><caption>Cap</caption></table>",
         "", {0, 0, 30, 10}, 0, 0, std::nullopt},
        {"automatic: over the rows and the insets", cap, deco, {0, 0, 70, 10}, 20, 15,
         Rect{0, 10, 70, 20}},
        {"a px width: over the border box", cap, deco + "table{width:200px}", {0, 0, 200, 10}, 85,
         15, Rect{0, 10, 200, 20}},
        {"a height sizes the table box alone", cap, deco + "table{height:100px}",
         {0, 0, 70, 10}, 20, 15, Rect{0, 10, 70, 100}},
        {"a longer word widens the table box",
         "<table><caption>Extraordinary</caption>" + row + "</table>", deco + "table{width:20px}",
         {0, 0, 130, 10}, 0, 15, Rect{0, 10, 130, 20}},
        {"decorated, several captions with margins",
         "<table><caption>A</caption><caption>B</caption>" + row + "</table>",
         deco + "caption{margin:2px 0}", {0, 2, 70, 10}, 30, 33, Rect{0, 28, 70, 20}},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, c.css);
        const Fragment* table = table_of(l.root);
        ASSERT_NE(table, nullptr) << c.name;
        const auto children = boxes(*table);
        ASSERT_GE(children.size(), 2u) << c.name;
        EXPECT_EQ(rect(*children[0]), c.caption) << c.name;
        ASSERT_FALSE(texts(*children[0]).empty()) << c.name;
        EXPECT_EQ(ink_x(*texts(*children[0])[0]), c.text_x) << c.name;
        const Fragment* first_cell =
            find(*table, [](const Fragment& f) { return f.role == Role::DataCell; });
        if (first_cell != nullptr) {
            EXPECT_EQ(first_cell->y, c.first_row) << c.name;
        }
        // The wrapper draws nothing; the table box draws the decoration.
        EXPECT_FALSE(table->box()->background) << c.name;
        for (const auto& side : table->box()->borders) EXPECT_EQ(side.width, 0) << c.name;
        const auto box = std::find_if(children.begin(), children.end(),
                                      [](const Fragment* f) { return f->decoration; });
        ASSERT_NE(box, children.end()) << c.name;
        EXPECT_EQ((*box)->id, table->id) << c.name;
        EXPECT_EQ((*box)->role, Role::None) << c.name;
        EXPECT_TRUE((*box)->children.empty()) << c.name;
        if (!c.table_box) continue;
        EXPECT_EQ(rect(**box), *c.table_box) << c.name;
        EXPECT_EQ(rect(*table), (Rect{0, 0, c.table_box->w, c.table_box->y + c.table_box->h}))
            << c.name;
        for (const auto& side : (*box)->box()->borders) EXPECT_EQ(side.width, 2) << c.name;
    }
    // Without captions the table's own fragment draws its box.
    const Laid plain = lay("<table>" + row + "</table>", deco);
    const Fragment* table = table_of(plain.root);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->box()->borders[0].width, 2);
    EXPECT_EQ(boxes(*table).size(), 1u);
}

TEST(TableRows, FixedLayoutReadsTheFirstRowWithCells) {
    // Columns, column groups and empty rows before the first cells change
    // nothing: the first cell's width decides its column.
    for (const char* before : {"", "<colgroup><col><col></colgroup>", "<col span=2>",
                               "<tr></tr>"}) {
        for (const char* model : {"", "border-collapse:collapse"}) {
            const Laid l =
                lay(std::string("<table>") + before +
                        "<tr><td style='width:300px'>a</td><td>b</td></tr></table>",
                    std::string("table{table-layout:fixed;border-spacing:0;") + model + "}");
            const auto cells = cells_of(l);
            ASSERT_EQ(cells.size(), 2u) << before << model;
            EXPECT_EQ(cells[0]->width, 300) << before << model;
            EXPECT_EQ(cells[0]->y, 0) << before << model;
        }
    }
}

TEST(TableRows, TablesWithoutCells) {
    for (const char* html : {"<table></table>", "<table><tr></tr><tr></tr></table>"}) {
        const Laid l = lay(html, "table{padding:3px;border:2px solid}");
        const Fragment* t = table_of(l.root);
        ASSERT_NE(t, nullptr) << html;
        EXPECT_TRUE(t->children.empty()) << html;
        EXPECT_EQ(t->height, 10) << html;  // padding and borders only
        EXPECT_EQ(t->width, 10) << html;
    }
    // A table without columns in a narrow box is still as wide as its insets.
    const Laid narrow =
        lay("<div style='width:4px'><table></table></div>", "table{padding:3px;border:2px solid}");
    EXPECT_EQ(table_of(narrow.root)->width, 10);
}

TEST(TableSeparated, BorderSpacing) {
    struct Case {
        std::vector<style::cascade::ComputedStyle::Entry> style;
        float h;
        float v;
    };
    const Case cases[] = {
        {{}, 2, 2},
        {{{"border-spacing", "4px"}}, 4, 4},
        {{{"border-spacing", "4px 6px"}}, 4, 6},
        {{{"border-spacing", "wide 6px"}}, 2, 6},
        {{{"border-spacing", "4px wide"}}, 4, 4},
        {{{"border-spacing", "1em"}}, 16, 16},
        // Negative spacings are invalid: the defaults apply.
        {{{"border-spacing", "-20px"}}, 2, 2},
        {{{"border-spacing", "4px -1px"}}, 2, 2},
        {{{"border-spacing", "-4px 6px"}}, 2, 2},
        {{{"border-collapse", " collapse "}, {"border-spacing", "4px"}}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto [h, v] = layout::table::border_spacing(style::cascade::ComputedStyle(c.style));
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(v, c.v);
    }
    // Cells sit at the spaced offsets; rows and the content height count one
    // more spacing than there are tracks.
    const Laid l = lay("<table>" + tr({"aa", "bbbb"}) + tr({"c", "d"}) + "</table>",
                       "table{border-spacing:3px 5px}");
    const auto cells = cells_of(l);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0]->x, 3);
    EXPECT_EQ(cells[0]->y, 5);
    EXPECT_EQ(cells[1]->x, 3 + 20 + 3);
    EXPECT_EQ(cells[2]->y, 5 + 10 + 5);
    EXPECT_EQ(rows_of(l)[0]->width, 3 * 3 + 20 + 40);
    EXPECT_EQ(table_of(l.root)->height, 3 * 5 + 20);
}

TEST(TableSeparated, AutomaticColumns) {
    struct Case {
        const char* name;
        std::string html;
        const char* css;
        float width;  // of the containing block
        std::vector<float> cells;  // widths of the first row's cells
    };
    const Case cases[] = {
        {"narrower than the space: max-content widths", "<table>" + tr({"aa", "bbbb"}) + "</table>",
         "", 500, {20, 40}},
        {"explicit width: stretched in proportion",
         "<table>" + tr({"aa", "bbbb"}) + "</table>", "table{width:96px}", 500, {30, 60}},
        {"too wide: shrunk toward min-content by slack",
         "<table>" + tr({"aaa aaa", "bb bb bb"}) + "</table>", "", 100,
         {65 - 41 * 35.0f / 85, 70 - 41 * 50.0f / 85}},
        {"too wide without slack: min-content", "<table>" + tr({"aaaaa", "bbbbbb"}) + "</table>",
         "", 60, {50, 60}},
        {"a spanning cell widens its last column",
         "<table>" + tr({"a", "b"}) + "<tr><td colspan=2>cccccc</td></tr></table>", "", 500,
         {10, 50}},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, std::string("table{border-spacing:2px}") + c.css, c.width);
        const auto rows = rows_of(l);
        ASSERT_FALSE(rows.empty()) << c.name;
        const auto cells = boxes(*rows[0]);
        ASSERT_EQ(cells.size(), c.cells.size()) << c.name;
        float x = 2;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_NEAR(cells[i]->width, c.cells[i], 1e-3) << c.name << " cell " << i;
            EXPECT_NEAR(cells[i]->x, x, 1e-3) << c.name << " cell " << i;
            x += c.cells[i] + 2;
        }
    }
}

TEST(TableSeparated, AutomaticColumnsHoldTheirLongestWord) {
    // Automatic layout never makes a column narrower than the longest word
    // of its cells, whatever width they ask for; the table grows instead.
    const std::string word20(20, 'a');  // 200 px
    const std::string word10(10, 'b');  // 100 px
    const std::string word8(8, 'c');    // 80 px
    struct Case {
        const char* name;
        std::string html;
        const char* css;
        float width;               // of the containing block
        std::vector<float> cells;  // widths of the first row's cells
        float table;               // the table box's width
    };
    const Case cases[] = {
        {"a px width narrower than a word",
         "<table>" + tr({word20, "bb"}) + "</table>",
         "td:first-child{width:50px}", 500, {200, 20}, 200 + 20 + 3 * 2},
        {"two such cells", "<table>" + tr({word20, word10, "z"}) + "</table>",
         "td{width:30px}", 500, {200, 100, 30}, 200 + 100 + 30 + 4 * 2},
        {"padding and borders count", "<table>" + tr({word10, "z"}) + "</table>",
         "td{width:20px} td:first-child{padding:0 3px;border:1px solid}", 500,
         {100 + 6 + 2, 20}, 108 + 20 + 3 * 2},
        {"a given width narrower than the words: the table grows",
         "<table>" + tr({word10, word8}) + "</table>", "table{width:100px} td{width:30px}", 500,
         {100, 80}, 100 + 80 + 3 * 2},
        {"wider than the containing block: the table grows past it",
         "<table>" + tr({word10, word8}) + "</table>", "td{width:20px}", 100, {100, 80},
         100 + 80 + 3 * 2},
        {"collapsed borders, automatic layout", "<table>" + tr({word10, "z"}) + "</table>",
         "table{border-collapse:collapse} td{width:20px}", 500, {100, 20}, 100 + 20},
        // A spanning cell's word widens the last column it spans.
        {"a spanning cell", "<table>" + tr({"a", "b", "z"}) + "<tr><td colspan=2>" + word20 +
                                "</td><td>d</td></tr></table>",
         "table{width:100px} td{width:20px}", 500, {20, 180, 20}, 20 + 180 + 20 + 4 * 2},
        // Guards: a px width wider than the word stays a minimum; fixed
        // layout keeps the widths asked for and lets the word overflow.
        {"a px width wider than the word", "<table>" + tr({"aa", "b b b b b b b b"}) + "</table>",
         "td:first-child{width:80px}", 60, {80, 10}, 80 + 10 + 3 * 2},
        {"fixed layout", "<table>" + tr({word10, "z"}) + "</table>",
         "table{table-layout:fixed;width:100px} td:first-child{width:30px}", 500,
         {30, 100 - 3 * 2 - 30}, 100},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, std::string("table{border-spacing:2px}") + c.css, c.width);
        const auto rows = rows_of(l);
        ASSERT_FALSE(rows.empty()) << c.name;
        const auto cells = boxes(*rows[0]);
        ASSERT_EQ(cells.size(), c.cells.size()) << c.name;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_NEAR(cells[i]->width, c.cells[i], 1e-3) << c.name << " cell " << i;
            if (i > 0) {
                EXPECT_GE(cells[i]->x, cells[i - 1]->x + cells[i - 1]->width) << c.name;
            }
        }
        EXPECT_NEAR(table_of(l.root)->width, c.table, 1e-3) << c.name;
        EXPECT_LE(rows[0]->width, table_of(l.root)->width + 1e-3) << c.name;
    }
}

// CSS 2.1 §17.5.2.2: a table without a width is as wide as its columns
// need, up to its containing block; its box hugs its rows, and its margins
// place it. A table element's width is its border box's.
TEST(TableWidth, AutoTablesHugTheirColumns) {
    const std::string table = "<table>" + tr({"aa", "bbbb"}) + "</table>";  // rows 66 wide
    const std::string wide = "<table>" + tr({"aa aa", "bbbb bb"}) + "</table>";  // 66 to 126
    struct Case {
        const char* name;
        std::string html;
        const char* css;
        float x;      // of the table box
        float width;  // of the table box
        float rows;   // width of its rows
    };
    const Case cases[] = {
        {"as wide as its columns", table, "", 0, 66, 66},
        {"auto margins centre it", table, "table{margin:0 auto}", 217, 66, 66},
        {"a left auto margin pushes it right", table, "table{margin-left:auto}", 434, 66, 66},
        {"its border and padding hug the rows", table,
         "table{border:2px solid;padding:3px;margin:0 auto}", 212, 76, 66},
        {"collapsed borders, no spacing", table,
         "table{border-collapse:collapse;margin-left:auto}", 440, 60, 60},
        {"beside a float, centred in the room left", "<div class=f></div>" + table,
         ".f{float:left;width:100px;height:30px} table{margin:0 auto}", 100 + 167, 66, 66},
        {"a narrow containing block: the columns shrink", "<div style='width:100px'>" + wide +
                                                              "</div>",
         "", 0, 100, 100},
        {"min-width: the columns fill it", table, "table{min-width:300px}", 0, 300, 300},
        {"text-align leaves it in place", "<div style='text-align:right'>" + table + "</div>", "",
         0, 66, 66},
        {"width 100% is the border box", table, "table{width:100%;border:6px solid}", 0, 500,
         488},
        {"a px width is the border box", table,
         "table{width:200px;padding:4px;border:1px solid;margin-left:auto}", 300, 200, 190},
        {"content-box sizing when asked", table,
         "table{width:200px;border:6px solid;box-sizing:content-box}", 0, 212, 200},
        {"a CSS table's width is its content box's, as browsers",
         "<div class=t><div class=c>aa</div></div>",
         ".t{display:table;width:200px;border:6px solid} .c{display:table-cell}", 0, 212, 200},
        // Guard: a fixed table without a width fills its containing block.
        {"fixed layout without a width", table, "table{table-layout:fixed}", 0, 500, 500},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, c.css);
        const Fragment* t = table_of(l.root);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_FLOAT_EQ(t->x, c.x) << c.name;
        EXPECT_FLOAT_EQ(t->width, c.width) << c.name;
        const auto rows = rows_of(l);
        ASSERT_FALSE(rows.empty()) << c.name;
        EXPECT_NEAR(rows[0]->width, c.rows, 1e-3) << c.name;
    }
}

TEST(TableSeparated, FixedColumnsAndSpans) {
    // Two columns in 500 px with spacing 2: 494 to share; the first column
    // takes its cell's width with padding and borders, the second the rest.
    const Laid l = lay("<table><tr><td class=w>a</td><td>b</td></tr></table>",
                       "table{table-layout:fixed} td.w{width:100px;padding:0 1px;"
                       "border:1px solid}");
    auto cells = cells_of(l);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]->width, 104);
    EXPECT_EQ(cells[1]->width, 494 - 104);
    EXPECT_EQ(cells[1]->x, 2 + 104 + 2);

    // A cell spanning two 100 px columns is 200 wide, spacing between them
    // not added; its sibling starts at the spaced offset.
    const Laid span = lay(
        "<table><tr><td class=a>a</td><td class=a>b</td><td class=b>c</td></tr>"
        "<tr><td colspan=2>wide</td><td>d</td></tr></table>",
        "table{table-layout:fixed;width:316px} .a{width:100px} .b{width:50px}", 500);
    cells = cells_of(span);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[3]->width, 200);
    EXPECT_EQ(cells[3]->x, 2);
    EXPECT_EQ(cells[4]->x, 2 + 100 + 2 + 100 + 2);
    // Explicit widths wider than the box widen the table rather than shrink.
    const Laid over = lay("<table><tr><td class=a>a</td><td class=a>b</td></tr></table>",
                          "table{table-layout:fixed} .a{width:100px}", 150);
    cells = cells_of(over);
    EXPECT_EQ(cells[1]->x, 104);
    EXPECT_EQ(cells[1]->width, 100);
}

TEST(TableCollapsed, GridLinesAndCellBoxes) {
    // 2 px and 4 px borders meet in a 4 px line; each cell reaches from the
    // middle of its left line to the middle of its right line.
    const Laid l = lay("<table><tr><td class=a>x</td><td class=b>y</td></tr></table>",
                       "table{table-layout:fixed;border-collapse:collapse}"
                       " .a{border:2px solid} .b{border:4px solid}");
    const auto rows = rows_of(l);
    ASSERT_EQ(rows.size(), 1u);
    const auto cells = boxes(*rows[0]);
    ASSERT_EQ(cells.size(), 2u);
    // Lines 2, 4, 4: 490 left for two columns of 245.
    EXPECT_EQ(cells[0]->x, 1);
    EXPECT_EQ(cells[0]->width, 248);
    EXPECT_EQ(cells[1]->x, 249);
    EXPECT_EQ(cells[1]->width, 249);
    // Horizontal lines 4 and 4 around a 10 px row: centres 2 and 16.
    EXPECT_EQ(rows[0]->y, 2);
    EXPECT_EQ(rows[0]->height, 14);
    EXPECT_EQ(rows[0]->width, 500);
    EXPECT_EQ(cells[1]->height, 14);
    EXPECT_EQ(table_of(l.root)->height, 18);
    // The text of cell b starts inside its own border.
    const auto t = texts(*cells[1]);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->x, 249 + 4);

    // Explicit widths with their padding; with every column set the widths
    // are scaled to fill the space.
    const Laid fixed = lay("<table><tr><td class=a>x</td><td class=b>y</td></tr></table>",
                           "table{table-layout:fixed;border-collapse:collapse}"
                           " .a{width:100px;padding:0 5px} .b{width:40px}",
                           300);
    const auto fc = cells_of(fixed);
    ASSERT_EQ(fc.size(), 2u);
    EXPECT_NEAR(fc[0]->width, 110 * 300.0f / 150, 1e-3);
    EXPECT_NEAR(fc[1]->width, 40 * 300.0f / 150, 1e-3);

    // Collapsed borders with automatic layout: the separated model without
    // spacing, each cell keeping its own borders side by side.
    const Laid autolay = lay("<table><tr><td class=a>x</td><td class=b>y</td></tr></table>",
                             "table{border-collapse:collapse} .a{border:2px solid}"
                             " .b{border:4px solid}");
    const auto ac = cells_of(autolay);
    ASSERT_EQ(ac.size(), 2u);
    EXPECT_EQ(ac[0]->x, 0);
    EXPECT_EQ(ac[0]->width, 14);
    EXPECT_EQ(ac[1]->x, 14);
    EXPECT_EQ(ac[1]->width, 18);
}

TEST(TableCollapsed, SharedEdgesDrawnOnce) {
    // The wider border of two cells meeting at an edge is drawn, the earlier
    // cell's on a tie; the other cell drops that side. Outer sides stay.
    using Sides = std::array<int, 4>;  // top, right, bottom, left
    struct Case {
        const char* name;
        std::string body;
        const char* css;
        std::vector<Sides> cells;  // placement order
    };
    const Case cases[] = {
        {"2 px beside 4 px", tr({"a", "b"}), "td{border:2px solid} td+td{border-width:4px}",
         {{2, 0, 2, 2}, {4, 4, 4, 4}}},
        {"4 px beside 2 px", tr({"a", "b"}), "td{border:4px solid} td+td{border-width:2px}",
         {{4, 4, 4, 4}, {2, 2, 2, 0}}},
        {"a tie goes to the earlier cell", tr({"a", "b"}) + tr({"c", "d"}),
         "td{border:1px solid}",
         {{1, 1, 1, 1}, {1, 1, 1, 0}, {0, 1, 1, 1}, {0, 1, 1, 0}}},
        {"a heavier header rule", "<tr><th>h</th><th>i</th></tr>" + tr({"a", "b"}),
         "td,th{border:1px solid} th{border-bottom-width:3px}",
         {{1, 1, 3, 1}, {1, 1, 3, 0}, {0, 1, 1, 1}, {0, 1, 1, 0}}},
        {"a side meeting two cells", "<tr><td rowspan=2>a</td><td>b</td></tr>" + tr({"c"}),
         "td{border:2px solid} td[rowspan]{border-width:1px}",
         {{1, 0, 1, 1}, {2, 2, 2, 2}, {0, 2, 2, 2}}},
        {"no border beside a border", tr({"a", "b"}), "td+td{border-left:2px solid}",
         {{0, 0, 0, 0}, {0, 0, 0, 2}}},
    };
    for (const Case& c : cases) {
        const Laid l = lay("<table>" + c.body + "</table>",
                           std::string("table{table-layout:fixed;border-collapse:collapse} ") +
                               c.css);
        const auto cells = cells_of(l);
        ASSERT_EQ(cells.size(), c.cells.size()) << c.name;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto* box = cells[i]->box();
            ASSERT_NE(box, nullptr) << c.name;
            const Sides got{box->borders[0].width, box->borders[1].width, box->borders[2].width,
                            box->borders[3].width};
            EXPECT_EQ(got, c.cells[i]) << c.name << " cell " << i;
        }
    }
    // The separated model keeps every cell's borders.
    const Laid sep = lay("<table>" + tr({"a", "b"}) + "</table>",
                         "table{border-collapse:collapse} td{border:2px solid}");
    for (const Fragment* cell : cells_of(sep)) EXPECT_EQ(cell->box()->borders[3].width, 2);
}

TEST(TableCollapsed, ColumnsAndMinimumWidth) {
    const std::string css = "table{table-layout:fixed;border-collapse:collapse}"
                            " .w{width:100px} .e{width:60px}";
    struct Case {
        const char* name;
        std::string body;
        float box;                 // width of the containing block
        float table;               // the table box's width
        std::vector<float> cells;  // widths of the first row's cells
    };
    const Case cases[] = {
        {"columns without a width share the rest",
         tr({"a", "b"}) + "<tr><td class=w>c</td><td>d</td></tr>", 300, 300, {150, 150}},
        {"the first row's widths decide", "<tr><td class=w>a</td><td>b</td><td>c</td></tr>", 300,
         300, {100, 100, 100}},
        {"a spanning cell shares its width among its columns",
         "<tr><td colspan=2 class=w>a</td><td>b</td></tr>" + tr({"c", "d", "e"}), 300, 300,
         {100, 200}},
        // Minimums: explicit widths set a column, min-content widths raise
        // a column not yet set.
        {"narrow box: explicit widths and min-content", "<tr><td class=w>a</td><td>bbbb</td></tr>",
         50, 140, {100, 40}},
        {"narrow box: the first explicit width marks its columns",
         "<tr><td colspan=2 class=e>a</td><td>bbbbb</td></tr>" + tr({"c", "dddddddd", "e"}), 50,
         110, {60, 50}},
    };
    for (const Case& c : cases) {
        const Laid l = lay("<table>" + c.body + "</table>", css, c.box);
        EXPECT_EQ(table_of(l.root)->width, c.table) << c.name;
        const auto rows = rows_of(l);
        ASSERT_FALSE(rows.empty()) << c.name;
        const auto cells = boxes(*rows[0]);
        ASSERT_EQ(cells.size(), c.cells.size()) << c.name;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_NEAR(cells[i]->width, c.cells[i], 1e-3) << c.name << " cell " << i;
        }
    }
}

TEST(TableRows, HeightsAndVerticalAlign) {
    struct Case {
        const char* name;
        const char* css;
        float text_y;  // of the short cell's text, relative to its cell
    };
    const Case cases[] = {
        {"centred by default", "", 10},
        {"middle", ".s{vertical-align:middle}", 10},
        {"top", ".s{vertical-align:top}", 0},
        {"bottom", ".s{vertical-align:bottom}", 20},
        {"super acts as top", ".s{vertical-align:super}", 0},
    };
    for (const Case& c : cases) {
        const Laid l = lay("<table><tr><td>a<br>b<br>c</td><td class=s>x</td></tr></table>",
                           std::string("table{border-spacing:0}") + c.css);
        const auto cells = cells_of(l);
        ASSERT_EQ(cells.size(), 2u) << c.name;
        EXPECT_EQ(cells[1]->height, 30) << c.name;
        const auto t = texts(*cells[1]);
        ASSERT_EQ(t.size(), 1u) << c.name;
        EXPECT_EQ(t[0]->y - cells[1]->y, c.text_y) << c.name;
    }

    // An explicit row height; a rowspan cell adds its excess to its last row;
    // an empty cell has no height of its own.
    const Laid l = lay(
        "<table><tr style='height:40px'><td>a</td><td></td></tr>"
        "<tr><td rowspan=2>1<br>2<br>3<br>4<br>5</td><td>b</td></tr><tr><td>c</td></tr></table>",
        "table{border-spacing:0}");
    const auto rows = rows_of(l);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->height, 40);
    EXPECT_EQ(rows[1]->height, 10);
    EXPECT_EQ(rows[2]->height, 40);
    EXPECT_EQ(rows[2]->y, 50);
    const auto first = boxes(*rows[0]);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1]->height, 40);  // the empty cell fills its row
    const auto spanning = boxes(*rows[1]);
    EXPECT_EQ(spanning[0]->height, 50);
    EXPECT_EQ(table_of(l.root)->height, 90);
}

TEST(TableRows, CellHeightIsAMinimum) {
    struct Case {
        const char* name;
        const char* cell;   // style of the first row's cell
        const char* model;  // table style
        float row;          // the first row's height
        float text_y;       // of the cell's first line, relative to the cell
    };
    const char* seven = "one two three four five six seven";  // three lines at 120 px
    const Case cases[] = {
        {"taller content grows the row", "height:20px;width:120px", "", 30, 0},
        {"border-box height taller than the content", "height:40px;box-sizing:border-box;"
         "padding:2px", "", 40, 13 + 2},
        {"centred in its own height", "height:40px", "", 40, 15},
        {"at the bottom of its own height", "height:40px;vertical-align:bottom", "", 40, 30},
        {"at the top of its own height", "height:40px;vertical-align:top", "", 40, 0},
        {"collapsed model", "height:20px;width:120px",
         "table-layout:fixed;border-collapse:collapse", 30, 0},
        {"collapsed model, centred", "height:40px", "table-layout:fixed;border-collapse:collapse",
         40, 15},
    };
    for (const Case& c : cases) {
        const bool long_text = std::string(c.cell).find("120px") != std::string::npos;
        const std::string text = long_text ? seven : "x";
        const Laid l = lay(std::string("<table><tr><td style='") + c.cell + "'>" + text +
                               "</td><td>y</td></tr>" + tr({"next", "z"}) + "</table>",
                           std::string("table{border-spacing:0;") + c.model + "}");
        const auto rows = rows_of(l);
        ASSERT_EQ(rows.size(), 2u) << c.name;
        EXPECT_EQ(rows[0]->height, c.row) << c.name;
        EXPECT_EQ(rows[1]->y, rows[0]->y + c.row) << c.name;
        const Fragment* cell = boxes(*rows[0]).at(0);
        EXPECT_EQ(cell->height, c.row) << c.name;
        const auto t = texts(*cell);
        ASSERT_FALSE(t.empty()) << c.name;
        EXPECT_EQ(t[0]->y - cell->y, c.text_y) << c.name;
        // The next row's text starts below every line of this one.
        EXPECT_GE(texts(*rows[1]).at(0)->y, t.back()->y + 10) << c.name;
    }
}

TEST(TableSeparated, MinimumWidthAndShrinkToFitCells) {
    // A table never gets narrower than its cells' min-content widths.
    const Laid l = lay("<div style='width:50px'><table>" + tr({"aaaaaa"}) + "</table></div>");
    EXPECT_EQ(table_of(l.root)->width, 60 + 4);

    // A cell's max-content width counts atomic inline boxes and the spaces
    // around them: the last word stays on the line.
    const Laid link = lay("<p id=s2>x</p><table><tr><td>See <a href='#s2'>S2</a> below</td>"
                          "<td>other</td></tr></table>",
                          "td{padding:0 3px}");
    const auto cells = cells_of(link);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]->width, 30 + 5 + 20 + 5 + 50 + 6);
    for (const Fragment* t : texts(*cells[0])) EXPECT_EQ(t->y, texts(*cells[0])[0]->y);

    // Fractional paddings and borders: the measured line still fits, alone
    // and across a column span.
    for (const char* padding : {"0.3px", "3.3px", "0.13em", "1px 0.77px"}) {
        for (const char* text : {"See <a href='#s2'>S2</a> below", "a b c d e", "Total due"}) {
            const std::string css = std::string("td{padding:") + padding +
                                    "} .b{border:1px solid} .s{font-size:11px}";
            for (const std::string& body :
                 {"<tr><td class=b>" + std::string(text) + "</td><td>z z</td></tr>",
                  "<tr><td>a b</td><td class=b>bb</td></tr><tr><td colspan=2 class=s>" +
                      std::string(text) + "</td></tr>"}) {
                const Laid l = lay("<p id=s2>x</p><table>" + body + "</table>", css, 2000);
                for (const Fragment* cell : cells_of(l)) {
                    for (const Fragment& line : cell->children) {
                        if (line.text() == nullptr) continue;
                        EXPECT_EQ(line.y, cell->children.front().y) << padding << " " << body;
                    }
                }
            }
        }
    }
}

TEST(TableIntrinsic, ShrinkToFitBoxesKeepTheColumns) {
    // A table's max-content width is the sum of its columns' (90 here), its
    // min-content width the sum of their min-content widths (40), plus
    // spacing and its own insets; shrink-to-fit boxes around it take them.
    const std::string table = "<table>" + tr({"aa aa", "bb bb"}) + "</table>";
    struct Case {
        const char* name;
        std::string html;
        const char* css;
        float width;  // of the containing block
        float box;    // the shrink-to-fit box's width
    };
    const Case cases[] = {
        {"float", "<div class=s>" + table + "</div>", ".s{float:left}", 500, 90},
        {"inline-block", "<div><span class=s>" + table + "</span></div>",
         ".s{display:inline-block}", 500, 90},
        {"inline-block in a narrow line: min-content", "<div><span class=s>" + table +
                                                           "</span></div>",
         ".s{display:inline-block}", 30, 40},
        {"flex item", "<div class=f><div class=s>" + table + "</div><div>x</div></div>",
         ".f{display:flex}", 500, 90},
        {"spacing and the table's insets", "<div class=s>" + table + "</div>",
         ".s{float:left} table{border-spacing:3px;padding:1px;border:2px solid}", 500,
         90 + 9 + 6},
        {"a caption's longest word", "<div class=s><table><caption>Captioned</caption>" +
                                         tr({"a", "b"}) + "</table></div>",
         ".s{float:left}", 500, 90},
    };
    for (const Case& c : cases) {
        const Laid l = lay(c.html, std::string("table{border-spacing:0} ") + c.css, c.width);
        // The box around the table.
        const Fragment* s = find(l.root, [](const Fragment& f) {
            return std::any_of(f.children.begin(), f.children.end(),
                               [](const Fragment& g) { return g.role == Role::Table; });
        });
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->width, c.box) << c.name;
        // Every cell's text stays on one line where the box has the room.
        if (c.box >= 90) {
            const Fragment* t = find(*s, [](const Fragment& f) { return f.role == Role::Table; });
            for (const Fragment* row : boxes(*t)) {
                if (row->role != Role::TableRow) continue;
                for (const Fragment* text : texts(*row)) {
                    EXPECT_EQ(text->y, texts(*row)[0]->y) << c.name;
                }
            }
        }
    }

    // A table nested in a cell: its column is as wide as the inner table,
    // so the neighbour cell starts after it.
    const Laid nested = lay("<table><tr><td>" + table + "</td><td>next</td></tr></table>",
                            "table{border-spacing:0}");
    const auto outer = boxes(*rows_of(nested).at(0));
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[0]->width, 90);
    EXPECT_EQ(outer[1]->x, 90);
}

TEST(TableLayout, HostileInputStaysFinite) {
    const char* cases[] = {
        "<table><tr><td style='width:3e38px'>a</td><td style='width:3e38px'>b</td></tr></table>",
        "<table style='table-layout:fixed;border-collapse:collapse'><tr>"
        "<td style='width:3e38px'>a</td><td style='width:3e38px'>b</td></tr></table>",
        "<table style='border-spacing:3e38px'><tr><td>a</td><td>b</td></tr></table>",
        "<table><tr style='height:3e38px'><td>a</td></tr><tr style='height:3e38px'>"
        "<td>b</td></tr></table>",
        "<table><tr><td colspan=1000 rowspan=65534>a</td></tr><tr><td>b</td></tr></table>",
        "<table style='table-layout:fixed;border-collapse:collapse'><tr>"
        "<td colspan=1000 style='border:1000px solid'>a</td></tr></table>",
    };
    for (const char* html : cases) {
        const Laid l = lay(html);
        EXPECT_TRUE(all_finite(l.root)) << html;
    }
}

TEST(TableLayout, HeaderRowsRepeatOnEveryPage) {
    std::string html = "<table><thead><tr><th>Head</th></tr></thead><tbody>";
    for (int i = 0; i < 20; ++i) html += tr({"r" + std::to_string(i)});
    html += "</tbody></table>";
    const Laid l = lay(html, "table{border-spacing:0}");
    error::Diagnostics diagnostics;
    const auto walk = paginate::footnotes::walk_pass(l.root.children, {}, diagnostics, 50);
    ASSERT_EQ(walk.size(), 5u);  // the header and 4 rows per page
    const std::uint32_t head = rows_of(l)[0]->id;
    int next = 0;
    for (const auto& marked : walk) {
        // The rows, within the table's slice of the page.
        ASSERT_GE(marked.size(), 2u);
        EXPECT_EQ(marked.front().fragment, &l.root.children[0]);
        EXPECT_EQ(marked.back().fragment, &l.root.children[0]);
        paginate::walk::PagePlacements page;
        for (const auto& p : marked) {
            if (p.places()) page.push_back(p);
        }
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(page.front().fragment->id, head);
        EXPECT_EQ(page.front().fragment->y + page.front().dy, 0);
        for (std::size_t i = 1; i < page.size(); ++i) {
            // Body rows follow in order.
            const Fragment* row = page[i].fragment;
            EXPECT_EQ(row->row_group, RowGroup::Body);
            EXPECT_EQ(row->id, rows_of(l)[1 + next]->id);
            ++next;
        }
    }
    EXPECT_EQ(next, 20);
}

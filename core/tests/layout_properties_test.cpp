/*
 * Checks how layout classifies CSS declarations and what it reports about them. judge gives each
 * property and value pair one of four verdicts. report_left_aside turns declarations that have no
 * effect at a given Place into lint messages. The list from read_properties must be byte-sorted
 * and agree with is_read. The value accessors abort, in builds with assertions, when asked for a
 * property the list lacks, so the list and layout's reads cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layout/properties.hpp"
#include "layout/value/value.hpp"

using namespace vellum;
using layout::properties::judge;
using layout::properties::Verdict;

namespace {

// One declaration and the verdict expected for it; the views point at string literals, so they
// outlive the loop that reads them.
struct Case {
    std::string_view property;
    std::string_view value;
    Verdict verdict;
};

}  // namespace

TEST(LayoutProperties, JudgesDeclarationsByWhatTheReadersMakeOfThem) {
    constexpr Verdict APPLIED = Verdict::Applied;
    constexpr Verdict NOT_READ = Verdict::NotRead;
    constexpr Verdict NOT_UNDERSTOOD = Verdict::NotUnderstood;
    constexpr Verdict LEFT_ASIDE = Verdict::LeftAside;
    // The expected verdicts show where the lines fall: "margin: 10px foo" counts as applied
    // although "foo" is not read, "border: 0 dashed red" is applied while "1px dashed red" is left
    // aside, and opacity 0 and 1 are applied while 0.5 is left aside.
    const Case cases[] = {
        // Values the readers read, some in part only.
        {"color", "#1a3d6d", APPLIED},
        {"color", " RED ", APPLIED},
        {"border", "1px solid red", APPLIED},
        {"background", "#fff", APPLIED},
        {"margin", "0 auto", APPLIED},
        {"margin", "10px foo", APPLIED},
        {"width", "calc(100% - 20px)", APPLIED},
        {"font-size", "11pt", APPLIED},
        {"font-size", "larger", APPLIED},
        {"white-space", "pre-line", APPLIED},
        {"grid-template-columns", "100px 1fr", APPLIED},
        {"border-spacing", "3px 1px", APPLIED},
        // Keywords a reader takes as its default on purpose.
        {"display", "contents", APPLIED},
        {"display", "block", APPLIED},
        {"position", "static", APPLIED},
        {"float", "none", APPLIED},
        {"max-width", "none", APPLIED},
        {"line-height", "normal", APPLIED},
        {"box-shadow", "none", APPLIED},
        {"overflow", "visible", APPLIED},
        {"border-radius", "0", APPLIED},
        {"border-radius", "0 0 0 0 / 0", APPLIED},
        {"opacity", "1", APPLIED},
        {"opacity", "0", APPLIED},
        {"text-align", "left", APPLIED},
        {"z-index", "auto", APPLIED},
        {"transform", "none", APPLIED},
        {"background-image", "none", APPLIED},
        {"break-after", "page", APPLIED},
        {"border", "0 dashed red", APPLIED},
        // Values read and never drawn as asked.
        {"border-radius", "4px", LEFT_ASIDE},
        {"border-radius", "0 0 6px 6px", LEFT_ASIDE},
        {"box-shadow", "0 1px 2px #000", LEFT_ASIDE},
        {"transform", "rotate(5deg)", LEFT_ASIDE},
        {"opacity", "0.5", LEFT_ASIDE},
        {"background", "url(x.png) #fff", LEFT_ASIDE},
        {"background", "linear-gradient(red, blue)", LEFT_ASIDE},
        {"background-image", "radial-gradient(red, blue)", LEFT_ASIDE},
        {"mask-image", "url(m.svg)", LEFT_ASIDE},
        {"z-index", "2", LEFT_ASIDE},
        {"overflow-y", "hidden", LEFT_ASIDE},
        {"border", "1px dashed red", LEFT_ASIDE},
        {"border-left", "3px DOUBLE #000", LEFT_ASIDE},
        {"text-align", "justify", LEFT_ASIDE},
        {"break-before", "avoid-page", LEFT_ASIDE},
        // Custom properties, CSS-wide keywords and what is drawn anyway.
        {"--brand", "anything at all", APPLIED},
        {"display", "inherit", APPLIED},
        {"text-transform", "INITIAL", APPLIED},
        {"text-decoration", "none", APPLIED},
        {"border-style", "solid", APPLIED},
        // Properties nothing reads.
        {"font", "bold 11px/15px Roboto", NOT_READ},
        {"text-transform", "uppercase", NOT_READ},
        {"column-count", "2", NOT_READ},
        {"text-decoration", "underline", NOT_READ},
        {"border-style", "dashed", NOT_READ},
        {"page-break-after", "always", NOT_READ},
        // Values of read properties that have no effect.
        {"color", "orange", NOT_UNDERSTOOD},
        {"color", "hsl(0, 100%, 50%)", NOT_UNDERSTOOD},
        {"color", "rgb(0 128 0)", NOT_UNDERSTOOD},
        {"width", "calc(2 * 100px)", NOT_UNDERSTOOD},
        {"width", "min(100px, 50%)", NOT_UNDERSTOOD},
        {"margin", "1px 2px 3px 4px 5px", NOT_UNDERSTOOD},
        {"margin", "calc(1px + 2px)", NOT_UNDERSTOOD},
        {"display", "blok", NOT_UNDERSTOOD},
        {"display", "inline-table", NOT_UNDERSTOOD},
        {"font-weight", "bolder", NOT_UNDERSTOOD},
        {"line-height", "150%", NOT_UNDERSTOOD},
        {"vertical-align", "3px", NOT_UNDERSTOOD},
        {"text-align", "end", NOT_UNDERSTOOD},
        {"border", "solid", NOT_UNDERSTOOD},
        {"border-color", "red blue", NOT_UNDERSTOOD},
        {"break-before", "always", NOT_UNDERSTOOD},
        {"orphans", "300", NOT_UNDERSTOOD},
    };
    // The property and value are streamed after the check, so a failure names the row that broke.
    for (const Case& c : cases) {
        EXPECT_EQ(judge(c.property, c.value).verdict, c.verdict) << c.property << ": " << c.value;
    }
}

// Declarations with no effect where layout meets them: reported with the
// place's reason, values that change nothing there not at all.
TEST(LayoutProperties, ReportsWhatHasNoEffectWhereItStands) {
    using layout::properties::Place;
    // A place, the computed entries in declaration order, and the exact messages expected, in the
    // order they are reported.
    struct PlaceCase {
        Place place;
        std::vector<style::cascade::ComputedStyle::Entry> style;
        std::vector<std::string> reported;
    };
    // A case with an empty message list says every entry is taken as having its effect there. The
    // second Root case lists padding-top before background-color although the entries declare them
    // the other way round, so reports do not follow declaration order. For FlowBlock, "50%" is
    // reported while "20px" and "calc(100% - 1em)" are not; on a grid item only the auto
    // margin-left is reported.
    const PlaceCase cases[] = {
        {Place::InlineElement,
         {{"margin", "0 auto"}, {"padding", "0"}, {"border", "none"}, {"float", "none"},
          {"background-color", "transparent"}, {"position", "static"}, {"color", "red"}},
         {}},
        {Place::InlineElement,
         {{"margin", "0 4px"}, {"border-bottom", "1px solid"}, {"background", "#eee"},
          {"position", "relative"}},
         {"CSS not applied: margin: 0 4px (on an inline element)",
          "CSS not applied: border-bottom: 1px solid (on an inline element)",
          "CSS not applied: background: #eee (on an inline element)",
          "CSS not applied: position: relative (on an inline element)"}},
        {Place::Root, {{"margin", "0"}, {"background", "#fff"}, {"background-color", "white"}}, {}},
        {Place::Root, {{"background-color", "#fffffe"}, {"padding-top", "1em"}},
         {"CSS not applied: padding-top: 1em (on the html or body element)",
          "CSS not applied: background-color: #fffffe (on the html or body element)"}},
        {Place::FlowBlock, {{"height", "50%"}},
         {"CSS not applied: height: 50% (a block keeps its content height)"}},
        {Place::FlowBlock, {{"height", "calc(100% - 1em)"}, {"position", "relative"}}, {}},
        {Place::FlowBlock, {{"height", "20px"}}, {}},
        {Place::Table, {{"height", "auto"}}, {}},
        {Place::TableCell, {{"width", "120px"}}, {}},
        {Place::TableColumn, {{"width", "auto"}}, {}},
        {Place::FlexContainer, {{"row-gap", "normal"}, {"column-gap", "0"}}, {}},
        {Place::GridItem, {{"margin", "4px"}, {"margin-left", "auto"}},
         {"CSS not applied: margin-left: auto (grid items take auto margins as 0)"}},
    };
    for (const PlaceCase& c : cases) {
        // A fresh Diagnostics for each case, so lints from earlier cases never join this case's
        // messages.
        error::Diagnostics found;
        layout::properties::report_left_aside(style::cascade::ComputedStyle(c.style), c.place,
                                              found);
        std::vector<std::string> messages;
        for (const error::Lint& lint : found.lints) messages.push_back(lint.message);
        // Comparing whole vectors checks count, text and order at once; the place is streamed as
        // its integer value to name the failing case.
        EXPECT_EQ(messages, c.reported) << static_cast<int>(c.place);
    }
}

TEST(LayoutProperties, TheListIsInByteOrderAndAnswersIsRead) {
    const auto names = layout::properties::read_properties();
    // std::is_sorted with the element type's operator< checks byte order of the names, not any
    // order by meaning.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Each listed name must answer true, so the list and is_read cannot disagree in that
    // direction.
    for (std::string_view name : names) EXPECT_TRUE(layout::properties::is_read(name)) << name;
    // These two are judged NOT_READ above for values such as "underline", even though
    // "text-decoration: none" is judged applied.
    EXPECT_FALSE(layout::properties::is_read("font"));
    EXPECT_FALSE(layout::properties::is_read("text-decoration"));
}

// The guard against drift: layout's style accessors refuse, in builds with
// assertions, a property missing from the list.
TEST(LayoutPropertiesDeathTest, LayoutReadsNoPropertyMissingFromTheList) {
    // text-transform is outside the read list (is_read-style verdict NOT_READ for "uppercase"
    // above), so asking layout for it must trip the guard.
    const style::cascade::ComputedStyle style(
        std::vector<style::cascade::ComputedStyle::Entry>{{"text-transform", "uppercase"}});
    // EXPECT_DEBUG_DEATH expects the statement to die with a message matching the pattern only
    // where assertions are on; elsewhere it just runs it. prop_or is checked too, so a default
    // value does not skip the guard.
    EXPECT_DEBUG_DEATH(layout::value::prop(style, "text-transform"), "missing from the list");
    EXPECT_DEBUG_DEATH(layout::value::prop_or(style, "text-transform", ""),
                       "missing from the list");
}

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "layout/properties.hpp"
#include "layout/value/value.hpp"

using namespace vellum;
using layout::properties::judge;
using layout::properties::Verdict;

namespace {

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
    const Case cases[] = {
        // Values the readers read, some in part only.
        {"color", "#1a3d6d", APPLIED},
        {"color", " RED ", APPLIED},
        {"border", "1px dashed red", APPLIED},
        {"background", "url(x.png) #fff", APPLIED},
        {"background", "linear-gradient(red, blue)", APPLIED},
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
    for (const Case& c : cases) {
        EXPECT_EQ(judge(c.property, c.value), c.verdict) << c.property << ": " << c.value;
    }
}

TEST(LayoutProperties, TheListIsInByteOrderAndAnswersIsRead) {
    const auto names = layout::properties::read_properties();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (std::string_view name : names) EXPECT_TRUE(layout::properties::is_read(name)) << name;
    EXPECT_FALSE(layout::properties::is_read("font"));
    EXPECT_FALSE(layout::properties::is_read("text-decoration"));
}

// The guard against drift: layout's style accessors refuse, in builds with
// assertions, a property missing from the list.
TEST(LayoutPropertiesDeathTest, LayoutReadsNoPropertyMissingFromTheList) {
    const style::cascade::ComputedStyle style(
        std::vector<style::cascade::ComputedStyle::Entry>{{"text-transform", "uppercase"}});
    EXPECT_DEBUG_DEATH(layout::value::prop(style, "text-transform"), "missing from the list");
    EXPECT_DEBUG_DEATH(layout::value::prop_or(style, "text-transform", ""),
                       "missing from the list");
}

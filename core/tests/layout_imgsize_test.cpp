// Replaced-image sizing: specified, intrinsic and fitted sizes.
#include <gtest/gtest.h>

#include "layout/imgsize.hpp"

using namespace vellum;

TEST(ImageSizing, ReplacedImages) {
    using layout::value::LengthPct;
    struct Case {
        const char* name;
        std::uint32_t iw, ih;
        LengthPct width, height;
        float cw;
        std::optional<float> containing_height, cap;
        float w, h;
    };
    // Traces. "fits the container" scales 400×300 down to width 200, keeping the ratio, so the
    // height is 150. "percentage width" takes 50% of 600 = 300, then 300 × 3/4 = 225. "percentage
    // height with one" takes 50% of 100 = 50, giving width 100. Without a definite containing
    // height, the percentage is ignored and the intrinsic 40×20 stays.
    const Case cases[] = {
        {"fits the container", 400, 300, LengthPct::auto_(), LengthPct::auto_(), 200, {}, {}, 200, 150},
        {"percentage width", 400, 300, LengthPct::percent(50), LengthPct::auto_(), 600, {}, {}, 300, 225},
        {"capped by the page body", 300, 600, LengthPct::auto_(), LengthPct::auto_(), 800, {}, 500, 150, 300},
        {"only height", 400, 200, LengthPct::auto_(), LengthPct::px(100), 800, {}, {}, 200, 100},
        {"percentage height without a definite height", 40, 20, LengthPct::auto_(), LengthPct::percent(50), 800, {}, {}, 40, 20},
        {"percentage height with one", 40, 20, LengthPct::auto_(), LengthPct::percent(50), 800, 100, {}, 100, 50},
        {"never scaled up", 40, 20, LengthPct::auto_(), LengthPct::auto_(), 800, {}, {}, 40, 20},
        {"negative width clamps to 0", 40, 20, LengthPct::calc(10, -500), LengthPct::auto_(), 800, {}, {}, 0, 0},
        {"negative height clamps to 0", 40, 20, LengthPct::px(30), LengthPct::px(-5), 800, {}, {}, 30, 0},
    };
    for (const Case& c : cases) {
        layout::value::BoxStyle style;
        style.width = c.width;
        style.height = c.height;
        // The third ImageInfo field is expected back as content.has_alpha, and the source string
        // "k" is expected back as content.src.
        const auto sized = layout::imgsize::size_replaced("k", image::ImageInfo{c.iw, c.ih, true},
                                                          c.containing_height, c.cap, style, c.cw);
        EXPECT_FLOAT_EQ(sized.width, c.w) << c.name;
        EXPECT_FLOAT_EQ(sized.height, c.h) << c.name;
        EXPECT_EQ(sized.content.src, "k");
        EXPECT_TRUE(sized.content.has_alpha);
        EXPECT_FALSE(sized.content.is_mask);
    }
}

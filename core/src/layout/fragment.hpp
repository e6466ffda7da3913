#pragma once
// The positioned output tree of layout.
#include <vector>

namespace vellum::layout::fragment {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct Fragment {
    Rect rect;
    std::vector<Fragment> children;
};

}  // namespace vellum::layout::fragment

#pragma once
// The two intrinsic widths of any box, natural (max-content) and
// min-content, that flex rows, grid tracks, shrink-to-fit boxes, floats and
// table columns size themselves by. Each is worked out once per box in a
// layout and kept in the layout's state. The functions keep the `flex`
// namespace, where their callers have always found them; what they are
// built from lives in `intrinsic`.
#include <vector>

#include "block/state.hpp"
#include "boxgen.hpp"

namespace vellum::layout::flex {

// The box's natural (max-content) border-box width, computed once per layout.
float natural_width(const boxgen::LayoutBox& box, block::BlockCtx& ctx);

// The box's min-content border-box width, computed once per layout.
float min_content_width(const boxgen::LayoutBox& box, block::BlockCtx& ctx);

// The largest natural width among `children` (0 for none).
float kids_natural(const std::vector<boxgen::LayoutBox>& children, block::BlockCtx& ctx);

}  // namespace vellum::layout::flex

namespace vellum::layout::intrinsic {

// The min-content border-box width of the box's content, whatever px width
// the box asks for: its widest unbreakable piece plus its padding and
// borders (a table's and an image's min-content width, which their own
// widths are part of). What a flex item's automatic minimum is made of.
float content_min_width(const boxgen::LayoutBox& box, block::BlockCtx& ctx);

// The box's min-content border-box width, raised where a px width asks for
// less to what its content needs. Automatic table layout never makes a
// cell's column narrower.
float unbreakable_min_width(const boxgen::LayoutBox& box, block::BlockCtx& ctx);

}  // namespace vellum::layout::intrinsic

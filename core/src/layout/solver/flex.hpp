#pragma once
// The flexbox algorithm (CSS Flexible Box Layout §9) of one container.
#include "common.hpp"

namespace vellum::layout::solver::detail {

ContainerOutput layout_flex(const ContainerInput& in);

}  // namespace vellum::layout::solver::detail

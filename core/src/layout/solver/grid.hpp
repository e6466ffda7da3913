#pragma once
// The grid algorithm (CSS Grid Layout §8, §10, §11) of one container.
#include "common.hpp"

namespace vellum::layout::solver::detail {

ContainerOutput layout_grid(const ContainerInput& in);

}  // namespace vellum::layout::solver::detail

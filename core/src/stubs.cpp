// Stages of the render whose subsystems are not built yet.
#include "append.hpp"
#include "emit/document.hpp"
#include "render.hpp"

namespace vellum {

}  // namespace vellum

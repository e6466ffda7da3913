/*
 * Keeps each thread's now value for a render, returning it or a fault text.
 */
#include "functions.hpp"

namespace vellum::template_::functions {

thread_local std::optional<std::int64_t> NOW;

std::expected<std::int64_t, std::string> now() {
    if (!NOW) return std::unexpected(NOW_MISSING);
    return *NOW;
}

}  // namespace vellum::template_::functions

#pragma once
// The sRGB IEC61966-2.1 ICC profile compiled into the library.
#include <cstddef>
#include <string_view>

namespace vellum::emit::icc {

extern const char SRGB[];
extern const std::size_t SRGB_SIZE;

inline std::string_view srgb_profile() { return {SRGB, SRGB_SIZE}; }

}  // namespace vellum::emit::icc

# The sRGB IEC61966-2.1 profile of PDF/A output intents: Debian's
# icc-profiles-free sRGB.icc (ICC v2), compiled in as a string literal.
set(VELLUM_SRGB_ICC /usr/share/color/icc/sRGB.icc)
if(NOT EXISTS ${VELLUM_SRGB_ICC})
  message(FATAL_ERROR "${VELLUM_SRGB_ICC} is missing: install icc-profiles-free (scripts/setup)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELLUM_SRGB_ICC})
file(READ ${VELLUM_SRGB_ICC} vellum_icc_hex HEX)
string(LENGTH "${vellum_icc_hex}" vellum_icc_digits)
math(EXPR vellum_icc_size "${vellum_icc_digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" vellum_icc_literal "${vellum_icc_hex}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/icc/srgb_icc.cpp CONTENT
"// Generated from ${VELLUM_SRGB_ICC}; do not edit.
#include <cstddef>

namespace vellum::emit::icc {

extern const char SRGB[];
extern const std::size_t SRGB_SIZE;

const std::size_t SRGB_SIZE = ${vellum_icc_size};
const char SRGB[] = \"${vellum_icc_literal}\";

}  // namespace vellum::emit::icc
" @ONLY)
list(APPEND VELLUM_GENERATED_SOURCES ${CMAKE_BINARY_DIR}/generated/icc/srgb_icc.cpp)

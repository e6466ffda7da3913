#pragma once
// One parsed font face.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vellum::text::font {

struct FontFace {
    std::string family;
    std::uint16_t weight = 400;
    bool italic = false;
    std::uint32_t index = 0;

    // A face built from `bytes` (copied), or nothing when the bytes are not a font.
    static std::optional<FontFace> from_bytes(std::span<const std::uint8_t> bytes,
                                              std::string family, std::uint16_t weight,
                                              bool italic);
};

}  // namespace vellum::text::font

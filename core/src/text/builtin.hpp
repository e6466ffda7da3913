#pragma once
// The 22 built-in faces compiled into the module, in registry order.
#include <cstdint>
#include <span>
#include <string_view>

namespace vellum::text::builtin {

struct BuiltinFace {
    std::span<const std::uint8_t> data;  // static font file bytes
    std::string_view family;
    std::uint16_t weight = 400;
    bool italic = false;
};

std::span<const BuiltinFace> builtin_faces();

}  // namespace vellum::text::builtin

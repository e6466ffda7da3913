#pragma once
// Image bytes reach layout and output only through a resolver.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vellum::image {

class ImageResolver {
public:
    virtual ~ImageResolver() = default;
    // The bytes of the image named by `src`, or nothing.
    virtual std::optional<std::vector<std::uint8_t>> resolve(std::string_view src) const = 0;
};

// Resolves nothing: what a render started from Python uses.
class NoImages final : public ImageResolver {
public:
    std::optional<std::vector<std::uint8_t>> resolve(std::string_view) const override {
        return std::nullopt;
    }
};

}  // namespace vellum::image

#pragma once
// Image bytes reach layout and output only through a resolver. This module
// also recognises the image formats and reads an image's pixel size from its
// header (probing); decoding belongs to the output.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vellum::image {

using Bytes = std::span<const std::uint8_t>;

class ImageResolver {
public:
    virtual ~ImageResolver() = default;
    // The bytes of the image named by `src` (opaque text: the resolver alone
    // interprets it), or nothing. The bytes belong to the resolver and stay
    // valid while it does; callers copy what they keep.
    virtual std::optional<Bytes> resolve(std::string_view src) const = 0;
};

// Resolves nothing: what a render started from Python uses.
class NoImages final : public ImageResolver {
public:
    std::optional<Bytes> resolve(std::string_view) const override { return std::nullopt; }
};

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp };

struct ImageInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_alpha = false;  // the image may carry transparency

    bool operator==(const ImageInfo&) const = default;
};

// The format told by the first bytes, or nothing.
std::optional<ImageFormat> sniff(Bytes bytes);

// The pixel size of an image of a recognised format, or nothing when the
// format is not recognised or its header is damaged. Reads headers only.
std::optional<ImageInfo> probe(Bytes bytes);

// An image ready for the PDF: a JPEG file unchanged, or 8-bit grey or RGB
// samples with an optional separate alpha plane.
struct DecodedImage {
    std::vector<std::uint8_t> data;
    std::optional<std::vector<std::uint8_t>> alpha{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool jpeg = false;
    bool rgb = false;
};

// PNG (any depth, palette, alpha) of at most 100 megapixels and grey or RGB
// JPEG; nothing otherwise.
std::optional<DecodedImage> decode(Bytes bytes);

}  // namespace vellum::image

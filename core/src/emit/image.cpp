/*
 * Gathers the images that the laid-out pages draw and writes each one as a PDF image XObject. Each
 * source string is resolved and decoded once, in the order it is first met. Sources that cannot be
 * resolved or decoded are left out of the store. When writing, an image with alpha takes two
 * object numbers: the colour image, and a grey soft mask at the next number. `object_count` gives
 * the same total that `write` consumes.
 */
#include "image.hpp"

#include "../error.hpp"

namespace vellum::emit::image {

using writer::Dict;
using writer::Ref;

ImageStore ImageStore::collect(const std::vector<paginate::Page>& pages,
                               const vellum::image::ImageResolver& resolver) {
    ImageStore store;
    paginate::for_each_fragment(pages, [&](const layout::fragment::Fragment& fragment) {
        if (const auto* image = fragment.image()) store.record(image->src, resolver);
    });
    return store;
}

void ImageStore::collect_fragment(const layout::fragment::Fragment& root,
                                  const vellum::image::ImageResolver& resolver) {
    layout::fragment::for_each_in_order(root, [&](const layout::fragment::Fragment& fragment) {
        if (const auto* image = fragment.image()) record(image->src, resolver);
    });
}

// Lookup is a linear search by source string, so each source is stored once.
void ImageStore::record(std::string_view src, const vellum::image::ImageResolver& resolver) {
    if (find(src)) return;
    auto bytes = resolver.resolve(src);
    // A failed source is not stored, so every later fragment with the same source tries to resolve
    // it again.
    if (!bytes) return;
    auto decoded = vellum::image::decode(*bytes);
    if (!decoded) return;
    images.push_back(UsedImage{std::string(src), std::move(*decoded)});
}

std::optional<std::size_t> ImageStore::find(std::string_view src) const {
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i].src == src) return i;
    return std::nullopt;
}

std::int32_t ImageStore::object_count() const {
    // The count is summed in 64 bits, so an overflow past INT32_MAX can be detected before
    // narrowing.
    std::int64_t count = 0;
    for (const auto& used : images) count += used.image.alpha ? 2 : 1;
    if (count > INT32_MAX) throw error::InternalError("indirect reference out of valid range");
    return static_cast<std::int32_t>(count);
}

void write_xobject(writer::Writer& out, std::int32_t number,
                   const vellum::image::DecodedImage& image, std::optional<Ref> soft_mask) {
    Dict dict;
    dict.set("Type", writer::name("XObject"))
        .set("Subtype", writer::name("Image"))
        .set("Width", image.width)
        .set("Height", image.height);
    // JPEG data is written as it came, under DCTDecode.
    if (image.jpeg) dict.set("Filter", writer::name("DCTDecode"));
    dict.set("ColorSpace", writer::name(image.rgb ? "DeviceRGB" : "DeviceGray"))
        .set("BitsPerComponent", 8);
    // The soft mask is referenced by object number and is written by the caller.
    if (soft_mask) dict.set("SMask", *soft_mask);
    out.stream(Ref{number}, dict,
               std::string_view(reinterpret_cast<const char*>(image.data.data()), image.data.size()));
}

std::vector<std::int32_t> ImageStore::write(writer::Writer& out, std::int32_t& next) const {
    std::vector<std::int32_t> numbers;
    for (const auto& used : images) {
        const std::int32_t n = next;
        // An image with alpha takes numbers n and n + 1, and both must fit in 32 bits.
        const std::int32_t take = used.image.alpha ? 2 : 1;
        if (n <= 0 || n > INT32_MAX - take)
            throw error::InternalError("indirect reference out of valid range");
        next += take;
        numbers.push_back(n);
        if (!used.image.alpha) {
            write_xobject(out, n, used.image, std::nullopt);
            continue;
        }
        write_xobject(out, n, used.image, Ref{n + 1});
        // The mask is a second image with the same width and height, built from the alpha bytes.
        vellum::image::DecodedImage mask{.data = *used.image.alpha,
                                         .width = used.image.width,
                                         .height = used.image.height};
        write_xobject(out, n + 1, mask, std::nullopt);
    }
    return numbers;
}

}  // namespace vellum::emit::image

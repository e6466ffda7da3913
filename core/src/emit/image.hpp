#pragma once
// Image embedding: the images the pages show, decoded once per source and
// written as image XObjects (with a soft mask for transparency).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../image.hpp"
#include "../layout/fragment.hpp"
#include "../paginate/paginate.hpp"
#include "writer.hpp"

namespace vellum::emit::image {

struct UsedImage {
    std::string src;
    vellum::image::DecodedImage image;
};

class ImageStore {
public:
    std::vector<UsedImage> images;

    static ImageStore collect(const std::vector<paginate::Page>& pages,
                              const vellum::image::ImageResolver& resolver);
    void collect_fragment(const layout::fragment::Fragment& fragment,
                          const vellum::image::ImageResolver& resolver);
    // Adds the image of one source unless it is stored already; a source
    // that does not resolve or decode leaves no trace.
    void record(std::string_view src, const vellum::image::ImageResolver& resolver);
    // The image index of a source, or nothing.
    std::optional<std::size_t> find(std::string_view src) const;
    // Object numbers the images take: one each, one more per soft mask.
    std::int32_t object_count() const;
    // Writes every image from `next` (advanced); returns each image's number.
    std::vector<std::int32_t> write(writer::Writer& out, std::int32_t& next) const;
};

void write_xobject(writer::Writer& out, std::int32_t number, const vellum::image::DecodedImage& image,
                   std::optional<writer::Ref> soft_mask);

}  // namespace vellum::emit::image

#include "image.hpp"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "../error.hpp"

namespace vellum::emit::image {

using writer::Dict;
using writer::Ref;

ImageStore ImageStore::collect(const std::vector<paginate::Page>& pages,
                               const vellum::image::ImageResolver& resolver) {
    ImageStore store;
    for (const auto& page : pages) {
        for (const auto* list : {&page.body, &page.header, &page.footer, &page.footnotes})
            for (const auto& fragment : *list) store.collect_fragment(fragment, resolver);
    }
    return store;
}

void ImageStore::collect_fragment(const layout::fragment::Fragment& root,
                                  const vellum::image::ImageResolver& resolver) {
    std::vector<const layout::fragment::Fragment*> stack{&root};
    while (!stack.empty()) {
        const auto* fragment = stack.back();
        stack.pop_back();
        if (const auto* image = fragment->image()) record(image->src, resolver);
        for (auto it = fragment->children.rbegin(); it != fragment->children.rend(); ++it)
            stack.push_back(&*it);
    }
}

void ImageStore::record(std::string_view src, const vellum::image::ImageResolver& resolver) {
    if (find(src)) return;
    auto bytes = resolver.resolve(src);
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
    if (image.jpeg) dict.set("Filter", writer::name("DCTDecode"));
    dict.set("ColorSpace", writer::name(image.rgb ? "DeviceRGB" : "DeviceGray"))
        .set("BitsPerComponent", 8);
    if (soft_mask) dict.set("SMask", *soft_mask);
    out.stream(Ref{number}, dict,
               std::string_view(reinterpret_cast<const char*>(image.data.data()), image.data.size()));
}

std::vector<std::int32_t> ImageStore::write(writer::Writer& out, std::int32_t& next) const {
    std::vector<std::int32_t> numbers;
    for (const auto& used : images) {
        const std::int32_t n = next;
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
        vellum::image::DecodedImage mask{.data = *used.image.alpha,
                                         .width = used.image.width,
                                         .height = used.image.height};
        write_xobject(out, n + 1, mask, std::nullopt);
    }
    return numbers;
}

}  // namespace vellum::emit::image

namespace vellum::image {

namespace {

// ---- PNG through libpng: errors long-jump back, warnings are dropped ----

constexpr png_alloc_size_t PNG_MEMORY_LIMIT = 67'108'864;
// Decoded samples a PNG may take (8 bits per sample).
constexpr std::uint64_t MAX_PNG_BYTES = 1ULL << 31;

struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void png_read_from_memory(png_structp png, png_bytep out, png_size_t len) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (len > src->size - src->pos) png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, len);
    src->pos += len;
}
void png_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_on_warning(png_structp, png_const_charp) {}

// Buffers are owned by the caller, so that a long jump skips no destructor
// and nothing set after setjmp needs to survive it.
struct PngPixels {
    std::vector<std::uint8_t>* pixels;
    std::vector<png_bytep>* rows;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
};

// The first frame as 8-bit grey, grey+alpha, RGB or RGBA.
bool read_png(PngSource* src, PngPixels* out) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_on_error, png_on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_chunk_malloc_max(png, PNG_MEMORY_LIMIT);
    png_set_read_fn(png, src, png_read_from_memory);
    png_read_info(png, info);
    png_set_expand(png);  // palette to RGB, low grey depths to 8, tRNS to alpha
    png_set_strip_16(png);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    const png_size_t rowbytes = png_get_rowbytes(png, info);
    if (width == 0 || height == 0 || channels < 1 || channels > 4 ||
        png_get_bit_depth(png, info) != 8 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(channels) != rowbytes ||
        static_cast<std::uint64_t>(rowbytes) * height > MAX_PNG_BYTES) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    out->pixels->assign(static_cast<std::size_t>(rowbytes) * height, 0);
    out->rows->assign(height, nullptr);
    for (png_uint_32 y = 0; y < height; ++y) (*out->rows)[y] = out->pixels->data() + y * rowbytes;
    png_read_image(png, out->rows->data());
    png_destroy_read_struct(&png, &info, nullptr);
    out->width = width;
    out->height = height;
    out->channels = channels;
    return true;
}

std::optional<DecodedImage> decode_png(Bytes bytes) {
    PngSource src{bytes.data(), bytes.size(), 0};
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    PngPixels out{&pixels, &rows};
    if (!read_png(&src, &out)) return std::nullopt;
    DecodedImage image;
    image.width = out.width;
    image.height = out.height;
    const bool alpha = out.channels == 2 || out.channels == 4;
    image.rgb = out.channels >= 3;
    if (!alpha) {
        image.data = std::move(pixels);
        return image;
    }
    const std::size_t colour = static_cast<std::size_t>(out.channels) - 1;
    const std::size_t count = static_cast<std::size_t>(out.width) * out.height;
    image.data.reserve(count * colour);
    std::vector<std::uint8_t> plane;
    plane.reserve(count);
    for (std::size_t p = 0; p < count; ++p) {
        const std::uint8_t* px = pixels.data() + p * static_cast<std::size_t>(out.channels);
        image.data.insert(image.data.end(), px, px + colour);
        plane.push_back(px[colour]);
    }
    image.alpha = std::move(plane);
    return image;
}

// ---- JPEG through libjpeg: headers only; errors long-jump back ----

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpeg_on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpeg_on_message(j_common_ptr) {}
void jpeg_on_emit(j_common_ptr, int) {}

// Width, height and component count from the headers.
bool read_jpeg_header(const std::uint8_t* data, std::size_t size, std::uint32_t* width,
                      std::uint32_t* height, int* components) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_on_error;
    err.mgr.output_message = jpeg_on_message;
    err.mgr.emit_message = jpeg_on_emit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    const bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && cinfo.image_width > 0 &&
                    cinfo.image_height > 0;
    *width = cinfo.image_width;
    *height = cinfo.image_height;
    *components = cinfo.num_components;
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

std::optional<DecodedImage> decode_jpeg(Bytes bytes) {
    std::uint32_t width = 0, height = 0;
    int components = 0;
    if (!read_jpeg_header(bytes.data(), bytes.size(), &width, &height, &components))
        return std::nullopt;
    if (components != 1 && components != 3) return std::nullopt;
    DecodedImage image;
    image.data.assign(bytes.begin(), bytes.end());
    image.width = width;
    image.height = height;
    image.jpeg = true;
    image.rgb = components == 3;
    return image;
}

}  // namespace

std::optional<DecodedImage> decode(Bytes bytes) {
    const auto format = sniff(bytes);
    if (format == ImageFormat::Png) return decode_png(bytes);
    if (format == ImageFormat::Jpeg) return decode_jpeg(bytes);
    return std::nullopt;
}

}  // namespace vellum::image

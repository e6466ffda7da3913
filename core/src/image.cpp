/*
 * Recognises image formats from their leading bytes, reads pixel sizes from headers, and decodes
 * PNG and JPEG for the PDF. sniff picks the format, and probe hands the bytes to a header reader
 * for it: libpng and libjpeg for PNG and JPEG, direct byte parsing for GIF and WebP. decode turns
 * a PNG into 8-bit samples with a separate alpha plane, and passes a JPEG through once its header
 * checks out. Library errors long-jump back to the reading function, which frees the library state
 * and returns failure.
 */
#include "image.hpp"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

namespace vellum::image {

namespace {

// ---------------------------------------------------------------------------
// Bounds-checked little-endian reads.

bool has(Bytes b, std::size_t offset, std::size_t len) {
    // The check is written as len <= size - offset, after offset <= size, so offset + len is never
    // computed and cannot overflow.
    return offset <= b.size() && len <= b.size() - offset;
}

bool equals(Bytes b, std::size_t offset, std::string_view text) {
    if (!has(b, offset, text.size())) return false;
    return std::memcmp(b.data() + offset, text.data(), text.size()) == 0;
}

// le16, le24 and le32 do not check bounds: callers must call has first, as probe_gif does for 10
// bytes before reading bytes 6 to 9.
std::uint32_t le16(Bytes b, std::size_t offset) {
    return static_cast<std::uint32_t>(b[offset]) | (static_cast<std::uint32_t>(b[offset + 1]) << 8);
}

std::uint32_t le24(Bytes b, std::size_t offset) {
    return le16(b, offset) | (static_cast<std::uint32_t>(b[offset + 2]) << 16);
}

std::uint32_t le32(Bytes b, std::size_t offset) {
    return le24(b, offset) | (static_cast<std::uint32_t>(b[offset + 3]) << 24);
}

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// ---------------------------------------------------------------------------
// PNG, through libpng: its default handlers print and abort, so errors
// long-jump back here and warnings are dropped.

constexpr png_alloc_size_t PNG_MEMORY_LIMIT = 67'108'864;

// A read cursor for the libpng callback: pos only grows and never passes size.
struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void png_read_from_memory(png_structp png, png_bytep out, png_size_t len) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // size - pos cannot underflow because pos stays at or below size. A request past the end
    // raises png_error, which reaches png_on_error and long-jumps out of the reader.
    if (len > src->size - src->pos) png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, len);
    src->pos += len;
}

// png_longjmp does not return, so libpng never continues after an error; control resumes at the
// reader's setjmp.
void png_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_on_warning(png_structp, png_const_charp) {}

// Only trivially destructible locals live across the setjmp.
bool probe_png_header(PngSource* src, ImageInfo* out) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_on_error, png_on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // setjmp returns nonzero when an error jumps here. png and info are assigned before it and not
    // changed after, so their values are still valid for freeing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Caps any single chunk allocation libpng makes while reading, so a damaged or hostile chunk
    // length fails instead of allocating.
    png_set_chunk_malloc_max(png, PNG_MEMORY_LIMIT);
    png_set_read_fn(png, src, png_read_from_memory);
    // Reads the chunks up to the image data only; no samples are decoded here.
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int color_type = png_get_color_type(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_destroy_read_struct(&png, &info, nullptr);
    out->width = width;
    out->height = height;
    // A tRNS chunk can make palette, grey or RGB pixels transparent, so it counts as alpha just as
    // the alpha colour types do.
    out->has_alpha =
        color_type == PNG_COLOR_TYPE_GRAY_ALPHA || color_type == PNG_COLOR_TYPE_RGB_ALPHA || trns;
    return true;
}

std::optional<ImageInfo> probe_png(Bytes bytes) {
    PngSource src{bytes.data(), bytes.size(), 0};
    ImageInfo info;
    if (!probe_png_header(&src, &info)) return std::nullopt;
    return info;
}

// ---------------------------------------------------------------------------
// JPEG, through libjpeg: its default error_exit calls exit(), so errors
// long-jump back here and messages are dropped. Only the headers are read.

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpeg_on_error(j_common_ptr cinfo) {
    // The cast is valid because cinfo->err points at mgr, the first member of the standard-layout
    // JpegError, which also holds the jump buffer.
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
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
    // A zero width or height counts as failure. The outputs are written either way, and callers
    // use them only when ok is true.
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
    // Only grey (1) and RGB (3) are passed through; a four-component JPEG yields nothing.
    if (components != 1 && components != 3) return std::nullopt;
    DecodedImage image;
    // The file is copied byte for byte: the PDF takes the JPEG stream unchanged.
    image.data.assign(bytes.begin(), bytes.end());
    image.width = width;
    image.height = height;
    image.jpeg = true;
    image.rgb = components == 3;
    return image;
}

std::optional<ImageInfo> probe_jpeg(Bytes bytes) {
    ImageInfo info;
    int components = 0;
    // Any component count is accepted here, and has_alpha stays false.
    if (!read_jpeg_header(bytes.data(), bytes.size(), &info.width, &info.height, &components)) {
        return std::nullopt;
    }
    return info;
}

// ---------------------------------------------------------------------------
// Decoding for the PDF: PNG to samples, JPEG passed through.

// Pixels a PNG may decode to, checked against its header before any sample
// buffer is allocated: 100 megapixels, beyond any image a document shows,
// while a PNG of a few dozen bytes can declare billions.
constexpr std::uint64_t MAX_PNG_PIXELS = 100'000'000;

// Buffers are owned by the caller, so that a long jump skips no destructor
// and nothing set after setjmp needs to survive it.
struct PngPixels {
    // Both point at vectors owned by decode_png, so a long jump out of png_read_image skips no
    // destructor and the buffers are freed when decode_png returns.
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
    // After expand and strip_16, every format reads as 8 bits per sample with 1 to 4 channels.
    png_set_expand(png);  // palette to RGB, low grey depths to 8, tRNS to alpha
    png_set_strip_16(png);
    // Interlace handling makes png_read_image return complete rows after all passes.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    // Updates info so the queries below report the transformed format rather than the file's.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    const png_size_t rowbytes = png_get_rowbytes(png, info);
    // Rows must be tightly packed 8-bit samples, and the pixel cap is checked before allocating. A
    // header of 20000 by 10000 declares 200 million pixels and is rejected.
    if (width == 0 || height == 0 || channels < 1 || channels > 4 ||
        png_get_bit_depth(png, info) != 8 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(channels) != rowbytes ||
        static_cast<std::uint64_t>(width) * height > MAX_PNG_PIXELS) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    out->pixels->assign(static_cast<std::size_t>(rowbytes) * height, 0);
    out->rows->assign(height, nullptr);
    // rowbytes is a size_t, so y * rowbytes is computed in size_t and does not wrap at 32 bits.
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
    // With 2 or 4 channels, the last sample of each pixel is alpha.
    const bool alpha = out.channels == 2 || out.channels == 4;
    image.rgb = out.channels >= 3;
    // Without alpha, the interleaved samples are already in the layout DecodedImage holds.
    if (!alpha) {
        image.data = std::move(pixels);
        return image;
    }
    // Each pixel is split into its colour samples and its alpha. A 2×2 RGBA image gives 12 bytes
    // of data and a 4-byte alpha plane.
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


// ---------------------------------------------------------------------------
// GIF and WebP headers are read directly.

std::optional<ImageInfo> probe_gif(Bytes b) {
    // After the 6-byte signature, the GIF logical screen width and height sit at bytes 6 to 9,
    // little-endian. A zero size is rejected.
    if (!has(b, 0, 10)) return std::nullopt;
    const std::uint32_t w = le16(b, 6);
    const std::uint32_t h = le16(b, 8);
    if (w == 0 || h == 0) return std::nullopt;
    return ImageInfo{w, h, false};
}

std::optional<ImageInfo> probe_webp(Bytes b) {
    // The chunk tag "VP8" sits at byte 12, and byte 15 selects the lossy, lossless or extended
    // variant.
    if (!has(b, 0, 16) || !equals(b, 12, "VP8")) return std::nullopt;
    switch (b[15]) {
        case ' ': {  // lossy: frame tag, start code, then 14-bit sizes
            if (!has(b, 0, 30) || b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) {
                return std::nullopt;
            }
            // Only the low 14 bits are the size; the top two bits are dropped. A stored 0x4190
            // gives 0x0190, a width of 400.
            const std::uint32_t w = le16(b, 26) & 0x3FFF;
            const std::uint32_t h = le16(b, 28) & 0x3FFF;
            if (w == 0 || h == 0) return std::nullopt;
            return ImageInfo{w, h, false};
        }
        case 'L': {  // lossless: signature 0x2F, then 14-bit sizes minus one
            if (!has(b, 0, 25) || b[20] != 0x2F) return std::nullopt;
            const std::uint32_t bits = le32(b, 21);
            // The sizes are stored less one: low 14 bits of 99 mean a width of 100. Such a size
            // can never be zero.
            return ImageInfo{1 + (bits & 0x3FFF), 1 + ((bits >> 14) & 0x3FFF), true};
        }
        case 'X': {  // extended: canvas size as 24-bit numbers minus one
            if (!has(b, 0, 30)) return std::nullopt;
            // The canvas sizes are 24-bit values stored less one, at bytes 24 and 27.
            return ImageInfo{1 + le24(b, 24), 1 + le24(b, 27), true};
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<ImageFormat> sniff(Bytes b) {
    // Formats are tested from the shortest signature that fits: 8 bytes for PNG, 3 for JPEG, 6 for
    // GIF and 12 for WebP. A 5-byte input can only be a JPEG.
    if (b.size() >= 8 && std::memcmp(b.data(), PNG_SIGNATURE, 8) == 0) return ImageFormat::Png;
    if (b.size() < 3) return std::nullopt;
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
    if (b.size() < 6) return std::nullopt;
    if (equals(b, 0, "GIF87a") || equals(b, 0, "GIF89a")) return ImageFormat::Gif;
    if (b.size() >= 12 && equals(b, 0, "RIFF") && equals(b, 8, "WEBP")) return ImageFormat::Webp;
    return std::nullopt;
}

std::optional<ImageInfo> probe(Bytes bytes) {
    const std::optional<ImageFormat> format = sniff(bytes);
    if (!format) return std::nullopt;
    switch (*format) {
        case ImageFormat::Png: return probe_png(bytes);
        case ImageFormat::Jpeg: return probe_jpeg(bytes);
        case ImageFormat::Gif: return probe_gif(bytes);
        case ImageFormat::Webp: return probe_webp(bytes);
    }
    // Reached only if format holds a value outside the four enumerators.
    return std::nullopt;
}

std::optional<DecodedImage> decode(Bytes bytes) {
    const auto format = sniff(bytes);
    // GIF and WebP can be probed but not decoded: decode gives nothing for them, as it does for
    // unrecognised bytes.
    if (format == ImageFormat::Png) return decode_png(bytes);
    if (format == ImageFormat::Jpeg) return decode_jpeg(bytes);
    return std::nullopt;
}

}  // namespace vellum::image

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <iterator>
#include <string>
#include <vector>

#include "image.hpp"

using namespace vellum;
using image::ImageFormat;
using image::ImageInfo;
using namespace std::literals;

namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(VELLUM_TEST_DATA) + "/images/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

std::vector<std::uint8_t> with_text(std::string_view text, std::vector<std::uint8_t> tail = {}) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A RIFF/WEBP container whose chunk starts with "VP8" and `kind`, padded with
// zeros to `size` bytes.
std::vector<std::uint8_t> webp(char kind, std::size_t size) {
    std::vector<std::uint8_t> b = with_text("RIFF\0\0\0\0WEBPVP8"sv);
    b.push_back(static_cast<std::uint8_t>(kind));
    b.resize(size, 0);
    return b;
}

}  // namespace

TEST(Image, SniffRecognisesSignatures) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::optional<ImageFormat> format;
    };
    const Case cases[] = {
        {"png", fixture("rgb_3x2.png"), ImageFormat::Png},
        {"jpeg", fixture("rgb_5x4.jpg"), ImageFormat::Jpeg},
        {"five jpeg bytes", bytes({0xFF, 0xD8, 0xFF, 0, 0}), ImageFormat::Jpeg},
        {"two bytes", bytes({0xFF, 0xD8}), std::nullopt},
        {"empty", {}, std::nullopt},
        {"gif87a", with_text("GIF87a"), ImageFormat::Gif},
        {"gif89a", with_text("GIF89a"), ImageFormat::Gif},
        {"gif88a", with_text("GIF88a"), std::nullopt},
        {"webp", webp(' ', 12), ImageFormat::Webp},
        {"wave", with_text("RIFF\x10\0\0\0WAVEfmt "sv), std::nullopt},
        {"png signature cut", bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}), std::nullopt},
        {"text", with_text("<svg></svg>"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(image::sniff(c.data), c.format) << c.what;
}

TEST(Image, ProbesPngAndJpegFixtures) {
    struct Case {
        const char* file;
        std::optional<ImageInfo> info;
    };
    const Case cases[] = {
        {"rgb_3x2.png", ImageInfo{3, 2, false}},
        {"rgba_3x2.png", ImageInfo{3, 2, true}},
        {"grey_alpha_1x1.png", ImageInfo{1, 1, true}},
        {"palette_trns_2x2.png", ImageInfo{2, 2, true}},
        {"rgb_5x4.jpg", ImageInfo{5, 4, false}},
        {"grey_5x4.jpg", ImageInfo{5, 4, false}},
        // Probing reads headers only: a declared size is reported, not allocated.
        {"huge_declared.png", ImageInfo{30000, 30000, true}},
        // The decoder rejects a width beyond its limits and a damaged header.
        {"absurd_width.png", std::nullopt},
        {"bad_crc.png", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(image::probe(fixture(c.file)), c.info) << c.file;
}

TEST(Image, TruncatedPngAndJpegGiveNothing) {
    for (const char* file : {"rgb_3x2.png", "rgb_5x4.jpg"}) {
        const std::vector<std::uint8_t> whole = fixture(file);
        // Cut inside the header and at every length up to the first 40 bytes.
        for (std::size_t n = 0; n < 40 && n < whole.size(); ++n) {
            std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
            EXPECT_EQ(image::probe(cut), std::nullopt) << file << " cut at " << n;
        }
    }
}

TEST(Image, ProbesGifHeaders) {
    EXPECT_EQ(image::probe(with_text("GIF89a", bytes({40, 0, 20, 0}))), (ImageInfo{40, 20, false}));
    EXPECT_EQ(image::probe(with_text("GIF87a", bytes({0xFF, 0xFF, 1, 0}))),
              (ImageInfo{65535, 1, false}));
    EXPECT_EQ(image::probe(with_text("GIF89a", bytes({0, 0, 20, 0}))), std::nullopt);
    EXPECT_EQ(image::probe(with_text("GIF89a", bytes({40, 0, 20}))), std::nullopt);
}

TEST(Image, ProbesWebpHeaders) {
    std::vector<std::uint8_t> lossy = webp(' ', 30);
    lossy[23] = 0x9D;
    lossy[24] = 0x01;
    lossy[25] = 0x2A;
    lossy[26] = 0x40;  // width 64, scale bits set above the low 14 bits
    lossy[27] = 0xC0;
    lossy[28] = 0x20;  // height 32
    EXPECT_EQ(image::probe(lossy), (ImageInfo{64, 32, false}));
    lossy.resize(29);
    EXPECT_EQ(image::probe(lossy), std::nullopt);

    std::vector<std::uint8_t> lossless = webp('L', 25);
    lossless[20] = 0x2F;
    // width-1 = 99, height-1 = 49: bits 0..13 and 14..27 of a LE 32-bit number.
    const std::uint32_t packed = 99u | (49u << 14);
    for (int i = 0; i < 4; ++i) lossless[21 + i] = static_cast<std::uint8_t>(packed >> (8 * i));
    EXPECT_EQ(image::probe(lossless), (ImageInfo{100, 50, true}));
    lossless[20] = 0x2E;
    EXPECT_EQ(image::probe(lossless), std::nullopt);

    std::vector<std::uint8_t> extended = webp('X', 30);
    extended[24] = 0xFF;  // width-1 = 0xFFFFFF: the largest canvas
    extended[25] = 0xFF;
    extended[26] = 0xFF;
    extended[27] = 9;  // height 10
    EXPECT_EQ(image::probe(extended), (ImageInfo{0x1000000, 10, true}));
    extended.resize(29);
    EXPECT_EQ(image::probe(extended), std::nullopt);

    EXPECT_EQ(image::probe(webp('Q', 40)), std::nullopt);
    EXPECT_EQ(image::probe(webp(' ', 15)), std::nullopt);
}

TEST(Image, NoImagesResolvesNothing) {
    const image::NoImages none;
    const image::ImageResolver& resolver = none;
    EXPECT_EQ(resolver.resolve("a.png"), std::nullopt);
}

// A 66-byte PNG declaring 46000 x 46000 grey pixels (2.1 GB of samples) is
// refused from its header. Decoding runs in a child process whose address
// space has no room for the samples, so an attempt to allocate them fails
// there instead of succeeding slowly.
TEST(Image, OversizedPngIsRefusedBeforeAllocating) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "an address-space limit does not mix with the sanitizer's shadow memory";
#endif
    const std::vector<std::uint8_t> png = fixture("grey_46000x46000.png");
    ASSERT_EQ(image::probe(png), (ImageInfo{46000, 46000, false}));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What the process holds now, and 512 MiB more.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const auto room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                          (rlim_t{512} << 20);
        const rlimit limit{room, room};
        if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        try {
            ::_exit(image::decode(png).has_value() ? 1 : 0);
        } catch (const std::bad_alloc&) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: decoded; 2: tried to allocate the samples; 3: no limit";
}

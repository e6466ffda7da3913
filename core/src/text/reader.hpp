#pragma once
// Bounds-checked big-endian reads over untrusted font bytes. Every read either
// yields its value or reports "out of range" (an empty optional); nothing else
// in the font code indexes raw bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vellum::text::reader {

class Reader {
public:
    Reader() = default;
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    std::optional<std::uint8_t> u8(std::size_t at) const {
        if (at >= bytes_.size()) return std::nullopt;
        return bytes_[at];
    }
    std::optional<std::uint16_t> u16(std::size_t at) const {
        if (!fits(at, 2)) return std::nullopt;
        return static_cast<std::uint16_t>((bytes_[at] << 8) | bytes_[at + 1]);
    }
    std::optional<std::int16_t> i16(std::size_t at) const {
        auto v = u16(at);
        if (!v) return std::nullopt;
        return static_cast<std::int16_t>(*v);
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        if (!fits(at, 4)) return std::nullopt;
        return (std::uint32_t{bytes_[at]} << 24) | (std::uint32_t{bytes_[at + 1]} << 16) |
               (std::uint32_t{bytes_[at + 2]} << 8) | std::uint32_t{bytes_[at + 3]};
    }
    // The `length` bytes at `at`, or out of range.
    std::optional<Reader> sub(std::size_t at, std::size_t length) const {
        if (!fits(at, length)) return std::nullopt;
        return Reader(bytes_.subspan(at, length));
    }
    // Whether `length` bytes starting at `at` lie inside the view.
    bool fits(std::size_t at, std::size_t length) const {
        return at <= bytes_.size() && length <= bytes_.size() - at;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace vellum::text::reader

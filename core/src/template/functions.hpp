#pragma once
// The per-thread `now` slot and the template function now().
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vellum::template_::functions {

// The current render's `now`, set only while a template renders.
extern thread_local std::optional<std::int64_t> NOW;

inline constexpr const char* NOW_MISSING = "now() requires the now= argument of render";

// The slot's value, or the fault text when it is empty.
std::expected<std::int64_t, std::string> now();

// Sets NOW for its lifetime and empties it on every way out.
class NowScope {
public:
    explicit NowScope(std::optional<std::int64_t> value) { NOW = value; }
    ~NowScope() { NOW.reset(); }
    NowScope(const NowScope&) = delete;
    NowScope& operator=(const NowScope&) = delete;
};

}  // namespace vellum::template_::functions

// Helpers shared by the C++ benchmarks: clocks and hand-built styled trees.
#pragma once

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "style/cascade.hpp"

namespace vellum::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this thread: the work itself, also on a machine shared with
// other jobs, where wall time mostly measures waiting.
inline double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline std::shared_ptr<const style::cascade::ComputedStyle> style(
    std::vector<style::cascade::ComputedStyle::Entry> entries) {
    return std::make_shared<const style::cascade::ComputedStyle>(std::move(entries));
}

inline style::cascade::StyledNode element(
    std::string name, std::shared_ptr<const style::cascade::ComputedStyle> s,
    std::vector<style::cascade::StyledNode> children) {
    return style::cascade::StyledNode{
        style::cascade::StyledElement{std::move(name), {}, std::move(s), std::move(children)}};
}

}  // namespace vellum::bench

#pragma once
// Stopping a long render when the interpreter has a signal pending (Ctrl-C).
// Layout and pagination run without the interpreter, which only handles
// signals between its own steps; their loops call poll(), which now and then
// lets the interpreter run the handlers of pending signals. A handler that
// raises (KeyboardInterrupt for Ctrl-C) ends the render: the exception is
// left set in the interpreter and Interrupted unwinds to the entry point,
// releasing everything the render built.
#include <atomic>
#include <cstdint>

namespace vellum::interrupt {

// Thrown by poll(); the interpreter's exception is already set.
struct Interrupted {};

// Arms poll() on this thread for the scope's life: only a render that holds
// the interpreter lock may let the interpreter run its handlers.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    bool outer_;
};

namespace detail {
// Polls until the next look at the interpreter; a step of layout or
// pagination takes microseconds, so one look in this many is every few
// milliseconds of work at most.
inline constexpr std::uint32_t POLLS_PER_CHECK = 128;
inline std::atomic<std::uint32_t> polls_left{POLLS_PER_CHECK};
void check();
}  // namespace detail

// One step of a long loop of layout or pagination.
inline void poll() {
    const std::uint32_t left = detail::polls_left.load(std::memory_order_relaxed);
    if (left > 1) {
        detail::polls_left.store(left - 1, std::memory_order_relaxed);
        return;
    }
    detail::check();
}

}  // namespace vellum::interrupt

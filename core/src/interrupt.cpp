#include "interrupt.hpp"

#include "pyref.hpp"

namespace vellum::interrupt {

namespace {

thread_local bool armed = false;

}  // namespace

Scope::Scope() : outer_(armed) { armed = true; }

Scope::~Scope() { armed = outer_; }

namespace detail {

void check() {
    polls_left.store(POLLS_PER_CHECK, std::memory_order_relaxed);
    // The interpreter runs handlers on its main thread only; elsewhere this
    // returns at once.
    if (armed && PyErr_CheckSignals() < 0) throw Interrupted{};
}

}  // namespace detail

}  // namespace vellum::interrupt

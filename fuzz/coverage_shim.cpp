// GCC's -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc at every
// basic block; libFuzzer's own version of it only refuses to run. This one
// hashes each (previous block, block) edge into an array of 8-bit counters
// that libFuzzer reads as inline counters, so a GCC build of the core (which
// clang 14 cannot compile) is fuzzed with coverage feedback. Not itself
// instrumented or sanitized: it runs at every block.
#include <cstddef>
#include <cstdint>

#define VELLUM_UNINSTRUMENTED __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined")))

namespace {

constexpr std::size_t EDGES = std::size_t{1} << 18;
alignas(64) std::uint8_t counters[EDGES];
thread_local std::uintptr_t previous_block;

}  // namespace

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);

extern "C" VELLUM_UNINSTRUMENTED void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t block = (pc ^ (pc >> 18)) & (EDGES - 1);
    ++counters[block ^ previous_block];
    previous_block = block >> 1;
}

// GCC also reports floating-point comparisons, which libFuzzer does not take.
extern "C" VELLUM_UNINSTRUMENTED void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" VELLUM_UNINSTRUMENTED void __sanitizer_cov_trace_cmpd(double, double) {}

__attribute__((constructor)) VELLUM_UNINSTRUMENTED static void register_counters() {
    __sanitizer_cov_8bit_counters_init(counters, counters + EDGES);
}

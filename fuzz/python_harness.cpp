// Built without the limited API (cmake/fuzz.cmake): the allocator hooks are
// not part of it.
#include "python_harness.hpp"

#include <Python.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vellum::fuzz {

namespace {

// What the interpreter may hold at once, and in one allocation.
constexpr std::size_t TOTAL_BUDGET = std::size_t{768} << 20;
// 768 << 20 is 768 MiB in all, and 160 << 20 is 160 MiB for one request.
constexpr std::size_t SINGLE_BUDGET = std::size_t{160} << 20;

// Every block carries its size in front, so frees can be counted.
constexpr std::size_t HEADER = 16;
// Bytes reserved across all three domains at once, headers excluded.
std::atomic<std::size_t> g_in_use{0};
// The allocators in place before count_allocations, in RAW, MEM, OBJ order. Each counted
// allocator's ctx points at its own entry.
PyMemAllocatorEx g_inner[3];

// Adds the size first and backs it out if the total passes TOTAL_BUDGET. Because fetch_add is
// atomic, two threads cannot both pass on the same headroom. Example: with 700 MiB in use, a 100
// MiB request gives 800 > 768, so it is subtracted again and refused.
bool reserve(std::size_t size) {
    if (size > SINGLE_BUDGET) return false;
    const std::size_t now = g_in_use.fetch_add(size) + size;
    if (now <= TOTAL_BUDGET) return true;
    g_in_use.fetch_sub(size);
    return false;
}

// On failure the reservation is returned. On success the size is written into the first bytes of
// the header and the caller gets the address 16 bytes on, which keeps the inner block's alignment
// modulo 16.
void* finish(void* block, std::size_t size) {
    if (block == nullptr) {
        g_in_use.fetch_sub(size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return static_cast<char*>(block) + HEADER;
}

// Reads back the size that finish or counted_realloc stored. ptr must be one this layer handed
// out.
std::size_t size_of(void* ptr) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<char*>(ptr) - HEADER, sizeof size);
    return size;
}

// reserve refuses anything over 160 MiB first, so size + HEADER cannot overflow.
void* counted_malloc(void* ctx, std::size_t size) {
    auto* inner = static_cast<PyMemAllocatorEx*>(ctx);
    if (!reserve(size)) return nullptr;
    return finish(inner->malloc(inner->ctx, size + HEADER), size);
}

// The division guard rejects a product that would pass SINGLE_BUDGET before multiplying. Example:
// with each = 8, any n over 20971520 is refused. each = 0 asks for zero bytes.
void* counted_calloc(void* ctx, std::size_t n, std::size_t each) {
    if (each != 0 && n > SINGLE_BUDGET / each) return nullptr;
    void* block = counted_malloc(ctx, n * each);
    if (block != nullptr) std::memset(block, 0, n * each);
    return block;
}

void counted_free(void* ctx, void* ptr) {
    if (ptr == nullptr) return;
    auto* inner = static_cast<PyMemAllocatorEx*>(ctx);
    g_in_use.fetch_sub(size_of(ptr));
    inner->free(inner->ctx, static_cast<char*>(ptr) - HEADER);
}

// Only growth is reserved before the inner realloc. If that call fails, the old block keeps its
// old size and the growth is handed back. A shrink is released only after success. Example: 100 to
// 150 reserves 50 up front; 150 to 100 releases 50 afterwards.
void* counted_realloc(void* ctx, void* ptr, std::size_t size) {
    if (ptr == nullptr) return counted_malloc(ctx, size);
    auto* inner = static_cast<PyMemAllocatorEx*>(ctx);
    const std::size_t old = size_of(ptr);
    if (size > old && !reserve(size - old)) return nullptr;
    void* block = inner->realloc(inner->ctx, static_cast<char*>(ptr) - HEADER, size + HEADER);
    if (block == nullptr) {
        if (size > old) g_in_use.fetch_sub(size - old);
        return nullptr;
    }
    if (size < old) g_in_use.fetch_sub(old - size);
    // The inner realloc may move the block, so the size is written into the new header.
    std::memcpy(block, &size, sizeof size);
    return static_cast<char*>(block) + HEADER;
}

// Must run before the interpreter starts, and start_python keeps that order. Otherwise blocks made
// without a header would later be freed through counted_free.
void count_allocations() {
    const PyMemAllocatorDomain domains[] = {PYMEM_DOMAIN_RAW, PYMEM_DOMAIN_MEM, PYMEM_DOMAIN_OBJ};
    for (int i = 0; i < 3; ++i) {
        PyMem_GetAllocator(domains[i], &g_inner[i]);
        PyMemAllocatorEx counted{&g_inner[i], counted_malloc, counted_calloc, counted_realloc,
                                 counted_free};
        PyMem_SetAllocator(domains[i], &counted);
    }
}

// The watchdog: one thread that trips SIGINT in the interpreter when the
// current input's deadline passes.
struct Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    // Meaningful only while armed is set.
    std::chrono::steady_clock::time_point deadline{};
    bool armed = false;
    // Keeps it to one interrupt per arming.
    bool tripped = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!armed) {
                wake.wait(lock);
                continue;
            }
            // A wake before the deadline, from a new deadline or a disarm, loops back. Timeout
            // alone is not trusted: armed and the clock are checked again before tripping.
            if (wake.wait_until(lock, deadline) == std::cv_status::timeout && armed && !tripped &&
                std::chrono::steady_clock::now() >= deadline) {
                tripped = true;
                // Marks SIGINT as pending. The handler installed in start_python turns it into
                // KeyboardInterrupt.
                PyErr_SetInterrupt();
            }
        }
    }
};

Watchdog* g_watchdog = nullptr;

}  // namespace

void start_python(void (*extra_init)()) {
    // A second call does nothing, and extra_init is not run again.
    if (Py_IsInitialized()) return;
    if (extra_init != nullptr) extra_init();
    count_allocations();
    Py_InitializeEx(0);
    // Ctrl-C as a Python exception, which the watchdog simulates.
    PyRun_SimpleString("import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n");
    // The watchdog and its detached thread are never torn down and live for the process.
    g_watchdog = new Watchdog;
    std::thread([] { g_watchdog->run(); }).detach();
}

// start_python must have run first, since g_watchdog is null until then.
Deadline::Deadline(std::chrono::milliseconds budget) {
    std::lock_guard lock(g_watchdog->mutex);
    g_watchdog->deadline = std::chrono::steady_clock::now() + budget;
    g_watchdog->armed = true;
    g_watchdog->tripped = false;
    // Wakes the thread so it waits on the new deadline.
    g_watchdog->wake.notify_one();
}

Deadline::~Deadline() {
    {
        std::lock_guard lock(g_watchdog->mutex);
        g_watchdog->armed = false;
    }
    // An interrupt that came after the work ended is handled and dropped here.
    if (PyErr_CheckSignals() < 0) PyErr_Clear();
}

PyObject* eval_python(const char* expression) {
    // A fresh namespace for each expression, holding only the builtins.
    PyObject* globals = PyDict_New();
    if (globals == nullptr || PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) < 0) {
        PyErr_Print();
        std::abort();
    }
    PyObject* value = PyRun_String(expression, Py_eval_input, globals, globals);
    Py_DECREF(globals);
    if (value == nullptr) {
        PyErr_Print();
        std::abort();
    }
    return value;
}

}  // namespace vellum::fuzz

#pragma once
// An embedded interpreter for the fuzz targets that need the template engine,
// kept bounded: Python allocations beyond a budget fail with MemoryError,
// and an input that runs past its time is interrupted as by Ctrl-C (the
// interpreter and the layout's signal checks then raise KeyboardInterrupt).
// Both end the render with an exception the targets treat as an outcome.
#include <chrono>

struct _object;  // PyObject

namespace vellum::fuzz {

// Starts the interpreter once, with `extra_init` (if any) called before, so
// that a statically linked module can register itself.
void start_python(void (*extra_init)() = nullptr);

// Interrupts the interpreter's work on this input once `budget` has passed;
// the destructor cancels and drops an interrupt that came too late.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds budget);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

// The value of a Python expression (a new reference); aborts on failure.
struct _object* eval_python(const char* expression);

}  // namespace vellum::fuzz

// libFuzzer target: template source -> compile (regions, {% switch %}
// rewriting, the engine's parse) and render of the main template and of any
// running region against fixed data, in an embedded interpreter kept
// bounded in time and memory (python_harness). A template fault is the
// normal outcome (running out of the harness's memory is a Render fault); so
// is the harness's own KeyboardInterrupt.
// A crash, a sanitizer report, a hang, or an interpreter error left pending
// after a call is a fault.
#include <Python.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "python_harness.hpp"
#include "template/template.hpp"

namespace {

using namespace vellum;

const char* DATA =
    "{'name': 'Ada & <Co>', 'n': 3, 'price': 12.5, 'flag': True, 'none': None,"
    " 'items': [{'name': 'widget', 'qty': 2, 'price': 1.25}, {'name': 'gadget', 'qty': 0,"
    " 'price': -3.5}], 'tags': ['a', 'b'], 'nested': {'a': {'b': [1, 2, {'c': 'd'}]}},"
    " 'date': '2024-02-29', 'stamp': 1700000000}";

// A fault of a compile or render: an interpreter exception may only be one
// the harness caused; anything else must have been mapped.
void settle(const error::CompileError& err) {
    if (!template_::is_interpreter_exception(err)) return;
    if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) &&
        !PyErr_ExceptionMatches(PyExc_MemoryError)) {
        PyErr_Print();
        std::abort();
    }
    PyErr_Clear();
}

void render(const template_::Program& program, std::string_view name, PyObject* context) {
    auto out = template_::render_named_text(program, name, context, 0);
    if (!out) settle(out.error());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_python();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static PyObject* const data = fuzz::eval_python(DATA);
    static PyObject* const regions = fuzz::eval_python(
        "{'page': {'number': 2, 'total': 3, 'is_first': False, 'is_last': False}, 'data': None}");
    const std::string_view source(reinterpret_cast<const char*>(bytes), size);
    {
        const fuzz::Deadline deadline(std::chrono::milliseconds(1000));
        auto compiled = template_::compile(source, {});
        if (!compiled) {
            settle(compiled.error());
        } else {
            const template_::Program& program = compiled->program;
            render(program, "__main__", data);
            if (program.has_header) render(program, "__header__", regions);
            if (program.has_footer) render(program, "__footer__", regions);
        }
    }
    if (PyErr_Occurred()) {
        std::fprintf(stderr, "an interpreter error was left pending\n");
        PyErr_Print();
        std::abort();
    }
    return 0;
}

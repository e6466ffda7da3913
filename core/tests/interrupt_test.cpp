// Pending signals reach the interpreter from the loops of layout and
// pagination, inside a render's scope only.
#include <gtest/gtest.h>

#include <string>

#include "interrupt.hpp"
#include "pyref.hpp"
#include "layout/layout.hpp"
#include "paginate/geometry.hpp"
#include "paginate/paginate.hpp"
#include "style/cascade.hpp"
#include "template/markup.hpp"
#include "text/registry.hpp"

using namespace vellum;

namespace {

// An interpreter whose SIGINT handler raises KeyboardInterrupt, as in a
// normal Python process.
void python_with_sigint_handler() {
    // Py_InitializeEx(0) starts the interpreter without installing Python's own signal handlers,
    // so the SIGINT handler is set up explicitly below. The guard lets both tests call this helper
    // in one process.
    if (!Py_IsInitialized()) Py_InitializeEx(0);
    py::Ref globals = py::Ref::steal(PyDict_New());
    // The globals dict gets builtins so that the compiled code's import statement can find
    // __import__.
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    py::Ref code = py::Ref::steal(Py_CompileString(
        "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n", "<test>",
        Py_file_input));
    // An ASSERT inside a void helper returns only from the helper, not from the calling test.
    ASSERT_TRUE(code);
    py::Ref done = py::Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
    ASSERT_TRUE(done);
}

// Builds n paragraphs, each laid out as a separate block, so that layout and pagination loop
// enough times to reach a poll check. An empty cascade keeps the styling at defaults.
std::vector<style::cascade::StyledNode> paragraphs(int n) {
    std::string html;
    for (int i = 0; i < n; ++i) html += "<p>paragraph " + std::to_string(i) + "</p>";
    auto doc = template_::markup::parse(html);
    EXPECT_TRUE(doc.has_value());
    return style::cascade::style_tree(*doc, style::build_cascade("", "", {}));
}

}  // namespace

TEST(Interrupt, PollRaisesWhatTheHandlerRaisedInsideAScopeOnly) {
    python_with_sigint_handler();
    // PyErr_SetInterrupt marks SIGINT as pending, as a real Ctrl-C would, without sending a signal
    // to the process.
    PyErr_SetInterrupt();
    // Outside a render's scope the signal stays pending.
    for (std::uint32_t i = 0; i < 2 * interrupt::detail::POLLS_PER_CHECK; ++i) interrupt::poll();
    {
        const interrupt::Scope scope;
        // POLLS_PER_CHECK + 1 polls are enough for a check to run at least once. The check hands
        // the pending signal to the handler, whose KeyboardInterrupt is turned into
        // interrupt::Interrupted.
        EXPECT_THROW(
            for (std::uint32_t i = 0; i <= interrupt::detail::POLLS_PER_CHECK; ++i) interrupt::poll(),
            interrupt::Interrupted);
        // The Python exception stays set after the C++ exception is caught. It must be cleared, or
        // later Python calls would see a stale error.
        EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyboardInterrupt));
        PyErr_Clear();
        // Handled once: nothing is pending any more.
        for (std::uint32_t i = 0; i < 2 * interrupt::detail::POLLS_PER_CHECK; ++i) interrupt::poll();
    }
    // Leaving the scope leaves no Python error behind.
    EXPECT_FALSE(PyErr_Occurred());
}

// One Scope covers the whole test. Each pending signal stops one run, and a clean rerun then
// succeeds. The second layout also supplies the fragment tree that pagination needs.
TEST(Interrupt, LayoutAndPaginationStopAtAPendingSignal) {
    python_with_sigint_handler();
    const auto styled = paragraphs(400);
    const auto fonts = text::registry::FontRegistry::create();
    error::Diagnostics diagnostics;
    const interrupt::Scope scope;

    PyErr_SetInterrupt();
    EXPECT_THROW(layout::layout(styled, fonts, diagnostics, 600), interrupt::Interrupted);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyboardInterrupt));
    PyErr_Clear();

    const layout::fragment::Fragment root = layout::layout(styled, fonts, diagnostics, 600);
    PyErr_SetInterrupt();
    EXPECT_THROW(paginate::paginate_with_footnotes(root, paginate::geometry::DEFAULT_GEOMETRY, {},
                                                   diagnostics),
                 interrupt::Interrupted);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyboardInterrupt));
    PyErr_Clear();
    // With nothing pending, pagination of 400 paragraphs yields at least one page.
    EXPECT_FALSE(paginate::paginate_with_footnotes(root, paginate::geometry::DEFAULT_GEOMETRY, {},
                                                   diagnostics)
                     .empty());
}

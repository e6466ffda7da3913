// Template benchmarks: markup parsing with conversion into the document tree
// on a 10,000-row table, and a 1,000-line template rendered with 10,000 rows
// through the program (render_named) against the template engine's own
// render of the same source with the same settings, and a loop of
// arithmetic and formatting against the same loop printing plain values.
//
// Build: ninja -C <build dir> vellum_template_bench; run: <build dir>/vellum_template_bench
#include <Python.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "template/markup.hpp"
#include "template/template.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vellum;

// Wall-clock seconds since `start`, read from the steady clock so clock adjustments do not skew
// it.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `body` `runs` times and keeps the shortest wall time in seconds, the run least disturbed by
// other load; with zero runs the result stays 1e300.
template <typename F>
double best_of(int runs, F&& body) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// A table of `rows` rows with entity references, attributes and a <t:footnote/> in each row, plus
// <t:page/> and <t:pages/>, so the timed parse also converts these into the document tree.
std::string table_html(int rows) {
    std::string html = "<h1>Invoice &amp; report</h1><table class=\"items\"><thead><tr>"
                       "<th>#</th><th>Item</th><th>Qty</th><th>Price</th><th>Total</th></tr>"
                       "</thead><tbody>";
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        html += "<tr class=\"row\" data-id=\"" + n + "\"><td>" + n +
                "</td><td>Widget model &quot;" + n + "&quot; with a longer description</td>"
                "<td class=\"num\">3</td><td class=\"num\">1,234.50</td>"
                "<td class=\"num\">3,703.50<t:footnote/></td></tr>\n";
    }
    html += "</tbody></table><p>Page <t:page/> of <t:pages/></p>";
    return html;
}

// 990 lines of static markup and top-level values, then a loop over rows.
std::string template_source() {
    // Each static line names customer.name, so the 990 lines are rendered text, not only copied
    // markup; the rows loop comes last.
    std::string source = "<h1>{{ title }}</h1>\n";
    for (int i = 0; i < 990; ++i) {
        source += "<p class=\"l" + std::to_string(i) + "\">Line " + std::to_string(i) +
                  " of the static part for {{ customer.name }}.</p>\n";
    }
    source +=
        "<table>\n"
        "{% for row in rows %}\n"
        "<tr><td>{{ row.id }}</td><td>{{ row.name }}</td><td>{{ row.qty }}</td>"
        "<td>{{ row.price }}</td><td>{{ row.note }}</td></tr>\n"
        "{% endfor %}\n"
        "</table>\n";
    return source;
}

// Compiles `code` as a module and runs it with `globals` as both globals and locals, so a
// top-level assignment such as `out = ...` lands in that dict; returns the result reference, or
// null with the Python error set.
PyObject* run_python(const char* code, PyObject* globals) {
    PyObject* compiled = Py_CompileString(code, "<bench>", Py_file_input);
    if (compiled == nullptr) return nullptr;
    PyObject* result = PyEval_EvalCode(compiled, globals, globals);
    Py_DECREF(compiled);
    return result;
}

}  // namespace

int main() {
    // Markup parsing.
    const std::string html = table_html(10'000);
    std::size_t nodes = 0;
    // The node count keeps the parse result in use; a failed parse aborts instead of being timed
    // as a fast one.
    const double parse_seconds = best_of(5, [&] {
        auto doc = template_::markup::parse(html);
        if (!doc) std::abort();
        nodes = doc->size();
    });
    std::printf("markup parse + conversion: %.1f MB in %.1f ms = %.1f MB/s (%zu top-level nodes)\n",
                html.size() / 1e6, parse_seconds * 1e3, html.size() / 1e6 / parse_seconds, nodes);

    // Template rendering.
    Py_InitializeEx(0);
    const std::string source = template_source();
    // The source is compiled once, outside any timing, so only rendering is measured below.
    auto compiled = template_::compile(source, {});
    if (!compiled) {
        std::fprintf(stderr, "compile failed: %s\n", compiled.error().message.c_str());
        return 1;
    }
    PyObject* globals = PyDict_New();
    // Code evaluated with this dict as its globals looks up its builtins, import included, through
    // this key.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* text = PyUnicode_FromStringAndSize(source.data(), static_cast<Py_ssize_t>(source.size()));
    PyDict_SetItemString(globals, "SOURCE", text);
    // The comparison engine is a strictly undefined, autoescaping, immutable sandbox with trimmed
    // blocks, and the 10,000 row names contain '<' so escaping has work to do; the same `data`
    // dict feeds every render below.
    PyObject* setup = run_python(
        "from jinja2 import StrictUndefined\n"
        "from jinja2.sandbox import ImmutableSandboxedEnvironment\n"
        "env = ImmutableSandboxedEnvironment(undefined=StrictUndefined, autoescape=True,\n"
        "                                    trim_blocks=True, lstrip_blocks=True)\n"
        "template = env.from_string(SOURCE)\n"
        "data = {'title': 'Report', 'customer': {'name': 'ACME & Co'},\n"
        "        'rows': [{'id': i, 'name': f'Item <{i}>', 'qty': i % 7, 'price': i * 1.25,\n"
        "                  'note': 'plain'} for i in range(10000)]}\n",
        globals);
    if (setup == nullptr) {
        PyErr_Print();
        return 1;
    }
    // A borrowed reference: it stays valid while `globals` holds `data`, which it does to the end.
    PyObject* data = PyDict_GetItemString(globals, "data");
    std::size_t ours_bytes = 0;
    const double ours = best_of(7, [&] {
        auto out = template_::render_named(compiled->program, "__main__", data, std::nullopt);
        if (!out) std::abort();
        ours_bytes = out->size();
    });
    // The module code evaluates to None; the rendered text is bound to `out` in globals and
    // replaced on the next run, so only the None result is released here.
    const double engine = best_of(7, [&] {
        PyObject* out = run_python("out = template.render(data)\n", globals);
        if (out == nullptr) std::abort();
        Py_DECREF(out);
    });
    // The same compiled template rendered by the engine directly, without
    // the C++ glue around it (now slot, fault mapping, UTF-8 text).
    PyDict_SetItemString(globals, "program_env", compiled->program.env.get());
    const double direct = best_of(7, [&] {
        PyObject* out = run_python("out = program_env.templates['__main__'].render(data)\n", globals);
        if (out == nullptr) std::abort();
        Py_DECREF(out);
    });
    // Each share is a ratio minus one: 110 ms against 100 ms prints +10.0%.
    std::printf("template render, 1,000 lines x 10,000 rows (%.1f MB out):\n"
                "  render_named %.1f ms; the engine's render of a plain sandboxed environment "
                "%.1f ms (%+.1f%%);\n  the engine's render of the program's own template %.1f ms "
                "(glue share %+.1f%%)\n",
                ours_bytes / 1e6, ours * 1e3, engine * 1e3, (ours / engine - 1) * 100,
                direct * 1e3, (ours / direct - 1) * 100);

    // Arithmetic and formatting per row: the sandbox's bounded `*` and `%`
    // and str.format, against the same template with neither.
    auto arithmetic = template_::compile(
        "{% for row in rows %}{{ row.qty * row.price }} {{ '%.2f' % row.price }} "
        "{{ '{:>8}'.format(row.id) }}\n{% endfor %}", {});
    // The same loop printing the same fields unchanged, so the difference between the two timings
    // is the cost of the operators and formatting.
    auto plain = template_::compile(
        "{% for row in rows %}{{ row.qty }} {{ row.price }} {{ row.id }}\n{% endfor %}", {});
    if (!arithmetic || !plain) return 1;
    // A failed render aborts, so an error is never timed as a fast render.
    const double with_ops = best_of(7, [&] {
        if (!template_::render_named(arithmetic->program, "__main__", data, std::nullopt)) std::abort();
    });
    const double without = best_of(7, [&] {
        if (!template_::render_named(plain->program, "__main__", data, std::nullopt)) std::abort();
    });
    std::printf("10,000 rows with a product, a %% format and a str.format each: %.1f ms "
                "(the same values printed plainly: %.1f ms)\n",
                with_ops * 1e3, without * 1e3);
    return 0;
}

/*
 * Compiles a template by handing its rewritten sources to an embedded Python template engine, and
 * renders named templates through that engine. The engine's namespace is loaded once per process,
 * either imported or evaluated from embedded text, and its entry points are cached in a global
 * Engine that configure, render_named_text and map_render_err all read. compile configures one
 * environment, then adds each partial, the header and footer regions and the rest of the source,
 * each passed first through the switch rewrite. Python faults become CompileErrors through
 * map_render_err; interrupts and exits are left pending behind a marker error instead.
 */
#include "template.hpp"

#include <limits>
#include <memory>

#include "functions.hpp"
#include "markup.hpp"
#include "pybounds.hpp"
#include "pyfilters.hpp"
#include "scan.hpp"
#include "switch.hpp"

namespace vellum::template_ {

// The engine-side pieces: an environment over the program's own named
// sources, the depth guard, unknown-call detection, rendering and fault
// description. The text of python/vellum/_template_engine.py, embedded by the
// build (cmake/template_engine.cmake).
extern const char ENGINE_SOURCE[];

namespace {

// The engine's module name; importable when set by the extension module.
constexpr const char* ENGINE_MODULE = "vellum._template_engine";
// Set only by use_engine_module; while false, engine_namespace never tries the import and always
// compiles ENGINE_SOURCE.
bool g_engine_importable = false;

// Borrowed handles to the engine namespace's entry points, looked up by name in engine(); all
// eight must be present for the engine to start.
struct Engine {
    py::Ref environment_type;
    // Called as render(env, name, context) and expected to return a str.
    py::Ref render;
    // Called as describe(env, exception) and expected to return a 5-tuple (code, message, template
    // name, line, template source); map_render_err falls back to a plain description for anything
    // else.
    py::Ref describe;
    py::Ref fault_type;
    py::Ref undefined_type;
    // The sandbox's bound on one expression's result (see pybounds).
    py::Ref too_large_type;
    // Passed, together with the integer value of max_result, to pybounds::binop_callable, which
    // becomes the environment's call_binop.
    py::Ref check_widths;
    py::Ref max_result;
};

// Created on the first compile and kept for the life of the process. Built
// outside any static initialiser: running Python code lets other threads in.
Engine* g_engine = nullptr;

// The engine module's namespace: imported (its bytecode cached) when the
// package is there, otherwise compiled from the embedded text.
py::Ref engine_namespace() {
    // A successful import returns the module's own dict. Any failure other than ImportError
    // returns empty and leaves that error pending for the caller.
    if (g_engine_importable) {
        py::Ref module = py::Ref::steal(PyImport_ImportModule(ENGINE_MODULE));
        if (module) return py::Ref::borrow(PyModule_GetDict(module.get()));
        if (!PyErr_ExceptionMatches(PyExc_ImportError)) return {};
        PyErr_Clear();  // a package without the file: the embedded copy is the same
    }
    // Evaluated into a fresh dict that carries __builtins__ and __name__, so the code runs with
    // builtins and sees the same module name the import would give it.
    py::Ref code = py::Ref::steal(Py_CompileString(ENGINE_SOURCE, "<vellum engine>", Py_file_input));
    if (!code) return {};
    py::Ref globals = py::Ref::steal(PyDict_New());
    if (!globals || PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) < 0) {
        return {};
    }
    py::Ref module_name = py::Ref::steal(PyUnicode_FromString(ENGINE_MODULE));
    if (!module_name || PyDict_SetItemString(globals.get(), "__name__", module_name.get()) < 0) {
        return {};
    }
    py::Ref result = py::Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
    if (!result) return {};
    return globals;
}

const Engine* engine() {
    if (g_engine != nullptr) return g_engine;
    py::Ref globals = engine_namespace();
    if (!globals) return nullptr;
    auto item = [&](const char* key) { return py::Ref::borrow(PyDict_GetItemString(globals.get(), key)); };
    auto built = std::make_unique<Engine>(Engine{
        item("ProgramEnvironment"), item("render"), item("describe"), item("TemplateRuntimeError"),
        item("Undefined"), item("ResultTooLargeError"), item("_check_widths"), item("MAX_RESULT")});
    if (!built->environment_type || !built->render || !built->describe || !built->fault_type ||
        !built->undefined_type || !built->too_large_type || !built->check_widths || !built->max_result) {
        PyErr_SetString(PyExc_RuntimeError, "the template engine failed to start");
        return nullptr;
    }
    // Loading the namespace runs Python code, which can let another thread finish engine() first;
    // that thread's Engine is kept, and this one is freed when `built` goes out of scope.
    if (g_engine == nullptr) g_engine = built.release();
    return g_engine;
}

// Tells an interpreter interrupt or exit apart from template faults; is_interpreter_exception
// recognises it only when both this message and the column below match.
const char* INTERPRETER_EXCEPTION = "interpreter exception pending";
const char* OUT_OF_MEMORY = "the template ran out of memory";
constexpr std::uint32_t INTERPRETER_EXCEPTION_COL = std::numeric_limits<std::uint32_t>::max();

// The exception stays pending, so the caller can pass KeyboardInterrupt or SystemExit back to
// Python unchanged.
error::CompileError interpreter_exception_marker() {
    return error::CompileError{INTERPRETER_EXCEPTION, error::Span{0, INTERPRETER_EXCEPTION_COL, 0},
                               error::ErrorCode::Render};
}

bool is_passthrough_pending() {
    return PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) ||
           PyErr_ExceptionMatches(PyExc_SystemExit);
}

// A str as UTF-8; nothing when it cannot be encoded (the error is cleared).
std::optional<std::string> utf8(PyObject* str) {
    // Yields nothing for a null pointer or a non-str, which lets callers pass unchecked tuple
    // items and results of calls that may have failed.
    if (str == nullptr || !PyUnicode_Check(str)) return std::nullopt;
    py::Ref bytes = py::Ref::steal(PyUnicode_AsUTF8String(str));
    if (!bytes) {
        PyErr_Clear();
        return std::nullopt;
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string(data, static_cast<std::size_t>(size));
}

// Brings a signed value into uint32 range: -5 becomes 0, 5000000000 becomes 4294967295, and 42
// stays 42.
std::uint32_t clamp_u32(long long v) {
    if (v < 0) return 0;
    if (static_cast<unsigned long long>(v) > std::numeric_limits<std::uint32_t>::max()) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(v);
}

py::Ref str_of(std::string_view text) {
    return py::Ref::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

// Adds `source` under `name`. Its faults are told in `origin` (the
// template as written, a str; the source itself when null), lines counted
// from `first_line`.
std::expected<void, error::CompileError> add_template(PyObject* env, std::string_view name,
                                                      std::string_view source,
                                                      PyObject* origin = nullptr,
                                                      std::uint32_t first_line = 1) {
    py::Ref name_obj = str_of(name);
    py::Ref source_obj = str_of(source);
    // The engine receives a zero-based line offset: a region whose first line is 7 is passed 6,
    // and the default of 1 is passed 0.
    py::Ref offset = py::Ref::steal(PyLong_FromUnsignedLong(first_line - 1));
    if (!name_obj || !source_obj || !offset) return map_compile_err(env);
    py::Ref method = py::Ref::steal(PyUnicode_FromString("add"));
    if (!method) return map_compile_err(env);
    // Calls env.add(name, source, origin or None, offset); failures in building any argument or in
    // the call itself go through map_compile_err.
    py::Ref done = py::Ref::steal(PyObject_CallMethodObjArgs(
        env, method.get(), name_obj.get(), source_obj.get(), origin ? origin : Py_None,
        offset.get(), nullptr));
    if (!done) return map_compile_err(env);
    return {};
}

// A fault the rewriting found in `derived`, told where the template has it.
error::CompileError in_template(error::CompileError err, const regions::Derived& derived,
                                std::string_view source) {
    // An empty span means the fault has no position, so there is nothing to map. Otherwise the
    // offset in the rewritten text is traced back to the template as written, and line and column
    // are counted there.
    if (err.span == error::Span{}) return err;
    err.span = scan::span_at(source, derived.origin_of(err.span.byte_offset));
    return err;
}

}  // namespace

void use_engine_module() { g_engine_importable = true; }

std::uint32_t depth_limit(std::uint32_t max_include_depth) {
    // A maximum of 0 selects 64, and any other value is capped at 500: 10 stays 10, and 1000
    // becomes 500.
    if (max_include_depth == 0) return 64;
    return max_include_depth < 500 ? max_include_depth : 500;
}

py::Ref configure(const options::CompileOptions& options) {
    const Engine* eng = engine();
    if (eng == nullptr) return {};
    // Strict when no missing_policy is set; with a policy, the environment is built non-strict.
    py::Ref strict = py::Ref::borrow(options.missing_policy ? Py_False : Py_True);
    py::Ref limit = py::Ref::steal(PyLong_FromUnsignedLong(depth_limit(options.max_include_depth)));
    if (!limit) return {};
    py::Ref env = py::Ref::steal(PyObject_CallFunctionObjArgs(eng->environment_type.get(),
                                                              strict.get(), limit.get(), nullptr));
    if (!env) return {};
    py::Ref filters = py::Ref::steal(PyObject_GetAttrString(env.get(), "filters"));
    py::Ref globals = py::Ref::steal(PyObject_GetAttrString(env.get(), "globals"));
    if (!filters || !globals || !PyDict_Check(filters.get()) || !PyDict_Check(globals.get())) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "unexpected engine environment");
        return {};
    }
    if (!pyfilters::register_all(filters.get(), globals.get(), eng->fault_type.get(),
                                 eng->undefined_type.get())) return {};
    py::Ref quick_escape = py::Ref::steal(pyfilters::quick_escape_factory());
    if (!quick_escape || PyObject_SetAttrString(env.get(), "quick_escape", quick_escape.get()) < 0) {
        return {};
    }
    // Read as an integer so the bound can be passed to the binop callable; -1 counts as a failure
    // only when a Python error is set, since -1 is also a valid value.
    const long long max_result = PyLong_AsLongLong(eng->max_result.get());
    if (max_result == -1 && PyErr_Occurred()) return {};
    py::Ref call_binop = py::Ref::steal(pybounds::binop_callable(
        eng->too_large_type.get(), eng->check_widths.get(), max_result));
    if (!call_binop || PyObject_SetAttrString(env.get(), "call_binop", call_binop.get()) < 0) {
        return {};
    }
    return env;
}

std::expected<bool, error::CompileError> add_region(PyObject* env, std::string_view name,
                                                    const std::optional<regions::Region>& region,
                                                    std::string_view source, PyObject* origin) {
    // An absent region adds nothing and yields false, which becomes the Program's has_header or
    // has_footer flag.
    if (!region) return false;
    auto rewritten = switch_::desugar(region->inner.text);
    // The rewrite's error positions refer to the region's inner text, so they are mapped back into
    // the whole source before being returned.
    if (!rewritten) return std::unexpected(in_template(rewritten.error(), region->inner, source));
    if (auto added = add_template(env, name, *rewritten, origin, region->first_line); !added) {
        return std::unexpected(added.error());
    }
    return true;
}

std::expected<Compiled, error::CompileError> compile(std::string_view source,
                                                     const options::CompileOptions& options) {
    py::Ref env = configure(options);
    if (!env) return map_compile_err(nullptr);

    // Partials are added without an origin or line offset, so their faults, including switch
    // rewrite faults, are reported against the partial's own text.
    for (const auto& [name, partial] : options.partials) {
        auto rewritten = switch_::desugar(partial);
        if (!rewritten) return std::unexpected(rewritten.error());
        if (auto added = add_template(env.get(), name, *rewritten); !added) {
            return std::unexpected(added.error());
        }
    }

    auto cut = regions::cut_regions(source);
    if (!cut) return std::unexpected(std::move(cut.error()));
    // Each header and footer region is passed through two replace_code rewrites: first "pages"
    // with "page.total", then "page" with "page.number". The second rewrite works on the first
    // one's Derived, so origin_of still leads back to the template.
    for (std::optional<regions::Region>* region : {&cut->header, &cut->footer}) {
        if (!*region) continue;
        regions::Derived code = regions::replace_code((*region)->inner, "pages", "page.total");
        (*region)->inner = regions::replace_code(code, "page", "page.number");
    }
    // The whole template as written is the origin for the header, footer and main templates, so
    // their faults are reported at lines of the source the user wrote.
    py::Ref origin = str_of(source);
    if (!origin) return map_compile_err(env.get());
    auto has_header = add_region(env.get(), "__header__", cut->header, source, origin.get());
    if (!has_header) return std::unexpected(has_header.error());
    auto has_footer = add_region(env.get(), "__footer__", cut->footer, source, origin.get());
    if (!has_footer) return std::unexpected(has_footer.error());

    auto main = switch_::desugar(cut->rest.text);
    if (!main) return std::unexpected(in_template(main.error(), cut->rest, source));
    if (auto added = add_template(env.get(), "__main__", *main, origin.get()); !added) {
        return std::unexpected(added.error());
    }
    // The source is kept shared so locate_in_template can later search it for unknown elements.
    Program program{std::move(env), *has_header, *has_footer,
                    std::make_shared<const std::string>(source), std::move(cut->lints)};
    return Compiled{std::move(program), error::Diagnostics{}};
}

error::CompileError locate_in_template(const Program& program, error::CompileError err) {
    // Only errors that name an unknown element are moved; when the element cannot be found as
    // `<t:NAME`, the original span is kept.
    const std::optional<std::string_view> name = markup::unknown_element_name(err);
    if (!name || !program.source) return err;
    if (auto at = scan::find_element(*program.source, *name)) {
        err.span = scan::span_at(*program.source, *at);
    }
    return err;
}

std::expected<RenderedText, error::CompileError> render_named_text(
    const Program& program, std::string_view name, PyObject* context,
    std::optional<std::int64_t> now) {
    // Kept alive for the whole render, so functions called during the render can see `now`.
    const functions::NowScope now_scope(now);
    const Engine* eng = engine();
    if (eng == nullptr) return std::unexpected(map_render_err(program.env.get()));
    py::Ref name_obj = str_of(name);
    if (!name_obj) return std::unexpected(map_render_err(program.env.get()));
    py::Ref output = py::Ref::steal(PyObject_CallFunctionObjArgs(
        eng->render.get(), program.env.get(), name_obj.get(), context ? context : Py_None,
        nullptr));
    if (!output) return std::unexpected(map_render_err(program.env.get()));
    // Output the engine produced but UTF-8 cannot hold (lone surrogates).
    py::Ref bytes = py::Ref::steal(PyUnicode_AsUTF8String(output.get()));
    if (!bytes) return std::unexpected(map_render_err(program.env.get()));
    // The str is released once encoded, so only the bytes object stays alive.
    output = py::Ref{};
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) {
        return std::unexpected(map_render_err(program.env.get()));
    }
    // The text is a view into the bytes object's buffer; it stays valid only while the
    // RenderedText holds those bytes.
    return RenderedText{std::move(bytes), std::string_view(data, static_cast<std::size_t>(size))};
}

std::expected<std::string, error::CompileError> render_named(const Program& program,
                                                             std::string_view name,
                                                             PyObject* context,
                                                             std::optional<std::int64_t> now) {
    auto rendered = render_named_text(program, name, context, now);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    return std::string(rendered->text);
}

error::CompileError map_render_err(PyObject* env) {
    // A Python error must be pending when this is called; mapping without one throws
    // InternalError.
    if (!PyErr_Occurred()) throw error::InternalError("engine fault mapped without a pending error");
    if (is_passthrough_pending()) return interpreter_exception_marker();
    // Checked before the exception is fetched, because fetching clears the pending state that
    // PyErr_ExceptionMatches reads.
    const bool out_of_memory = PyErr_ExceptionMatches(PyExc_MemoryError);
    py::Ref exc = take_interpreter_exception();
    const Engine* eng = g_engine;
    py::Ref described;
    if (eng != nullptr) {
        described = py::Ref::steal(PyObject_CallFunctionObjArgs(
            eng->describe.get(), env ? env : Py_None, exc.get(), nullptr));
    }
    // A fault raised by describe itself is dropped, except for an interrupt or exit, which is kept
    // pending behind the marker.
    if (!described || !PyTuple_Check(described.get()) || PyTuple_Size(described.get()) != 5) {
        if (PyErr_Occurred() && is_passthrough_pending()) return interpreter_exception_marker();
        PyErr_Clear();
        if (out_of_memory) return error::CompileError::render(OUT_OF_MEMORY);
        // Without the engine (it failed to start) the fault is described plainly.
        py::Ref type_name = py::Ref::steal(PyObject_GetAttrString(
            reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), "__name__"));
        py::Ref text = py::Ref::steal(PyObject_Str(exc.get()));
        PyErr_Clear();
        // Falls back to the exception's type name and text: for example "ValueError: bad width",
        // or just "ValueError" when its text is empty.
        std::string message = utf8(type_name.get()).value_or("Error");
        if (auto detail = utf8(text.get()); detail && !detail->empty()) message += ": " + *detail;
        return error::CompileError::render(std::move(message));
    }
    PyObject* tuple = described.get();
    const long code = PyLong_AsLong(PyTuple_GetItem(tuple, 0));
    std::string message = utf8(PyTuple_GetItem(tuple, 1)).value_or("template fault");
    const std::optional<std::string> name = utf8(PyTuple_GetItem(tuple, 2));
    const std::uint32_t line = clamp_u32(PyLong_AsLongLong(PyTuple_GetItem(tuple, 3)));
    const std::optional<std::string> source = utf8(PyTuple_GetItem(tuple, 4));
    PyErr_Clear();
    const std::size_t line_offset = source ? scan::line_start(*source, line) : 0;
    const error::Span span{line, 0, clamp_u32(static_cast<long long>(line_offset))};
    // The engine's text for running out of memory is empty or its own; the
    // line is the template's.
    if (out_of_memory) return error::CompileError{OUT_OF_MEMORY, span, error::ErrorCode::Render};
    // Appends the template name and line, for example " (in __main__:3)".
    if (name) message += " (in " + *name + ":" + std::to_string(line) + ")";
    // Codes outside the range from 0 to Render fall back to Render, so a code the engine sends
    // that is not a valid ErrorCode never gets cast into one.
    const auto error_code = code >= 0 && code <= static_cast<long>(error::ErrorCode::Render)
                                ? static_cast<error::ErrorCode>(code)
                                : error::ErrorCode::Render;
    return error::CompileError{std::move(message), span, error_code};
}

std::unexpected<error::CompileError> map_compile_err(PyObject* env) {
    return std::unexpected(map_render_err(env));
}

bool is_interpreter_exception(const error::CompileError& err) {
    return err.span.col == INTERPRETER_EXCEPTION_COL && err.message == INTERPRETER_EXCEPTION;
}

// Returns the pending exception as a normalized instance, with its traceback attached to it, and
// clears the error indicator; returns empty when nothing is pending.
py::Ref take_interpreter_exception() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return {};
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return py::Ref::steal(value);
}

}  // namespace vellum::template_

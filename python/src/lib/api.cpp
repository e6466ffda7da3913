/*
 * Implements the Python-facing calls of the extension module. Each call body runs inside guarded
 * and reports faults as Result values holding an exception object, which guarded raises. For a
 * render, arguments go through binding::bind, then convert_render_options in parameter order, then
 * the compile. After that, Conformance and RenderArgs are built and run_pipeline produces the
 * result. Program and Fonts instances own a heap-allocated Program or shared_ptr to a font
 * registry, which their dealloc deletes.
 */
#include "api.hpp"

#include <exception>
#include <new>
#include <string>

#include "../../../core/src/interrupt.hpp"
#include "../convert.hpp"
#include "../errors.hpp"
#include "args.hpp"
#include "binding.hpp"
#include "pipeline.hpp"

namespace vellum::api {

// compile and fonts_load allocate instances of these types, so they must be set before either
// runs.
PyTypeObject* program_type = nullptr;
PyTypeObject* fonts_type = nullptr;

namespace {

using binding::argument;
using binding::Param;
using binding::Result;

// Runs an entry point's body. A fault becomes the exception it carries; a
// render stopped by a signal handler raises what the handler raised; a C++
// exception (a broken invariant) becomes RuntimeError, never VellumPdfError,
// and never crosses into the interpreter.
template <class F>
PyObject* guarded(F&& body) noexcept {
    try {
        Result<py::Ref> result = body();
        // release hands the new reference over to the interpreter.
        if (result) return result->release();
        // A fault carrying a null exception becomes RuntimeError, so null is never returned with
        // no error set.
        if (!result.error()) {
            PyErr_SetString(PyExc_RuntimeError, "a fault was reported without an exception");
            return nullptr;
        }
        errors::raise(result.error());
        return nullptr;
    } catch (const interrupt::Interrupted&) {
        // The handler's exception is set.
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown internal error");
    }
    return nullptr;
}

// Takes ownership of a new reference. Null means the API call set an exception, which
// binding::pending collects.
Result<py::Ref> checked(PyObject* created) {
    if (created == nullptr) return binding::pending();
    return py::Ref::steal(created);
}

Result<py::Ref> bytes_of(const append::Bytes& bytes) {
    return checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<Py_ssize_t>(bytes.size())));
}

// The parameters of `render`; the methods of `Program` take all but the first.
constexpr Param RENDER_PARAMS[] = {
    {"template_html", true}, {"data", false},   {"css", false},      {"fonts", false},
    {"images", false},       {"meta", false},   {"now", false},      {"pdf_a", false},
    {"pdf_ua", false},       {"lang", false},   {"cmyk", false},     {"encryption", false},
    {"append_pdfs", false},
};
// Drops template_html, leaving the twelve option parameters.
constexpr std::span<const Param> RENDER_OPTION_PARAMS = std::span(RENDER_PARAMS).subspan(1);

// The twelve render options, converted.
struct RenderCall {
    // Borrowed from the call's arguments, so it is only valid during the call.
    PyObject* data = nullptr;  // borrowed; converted after compiling
    std::string css;
    std::shared_ptr<text::registry::FontRegistry> fonts;
    std::vector<append::Bytes> images;
    PyObject* meta = nullptr;  // a dict, borrowed
    std::optional<std::int64_t> now;
    bool pdf_a = false;
    bool pdf_ua = false;
    std::optional<std::string> lang;
    bool cmyk = false;
    PyObject* encryption = nullptr;  // a dict, borrowed
    std::optional<std::vector<append::Bytes>> append_pdfs;
};

// Returns from the enclosing function on failure, so it only works in functions returning a
// std::expected-compatible Result.
#define TRY_ASSIGN(target, expr)                                          \
    do {                                                                  \
        auto tried_ = (expr);                                             \
        if (!tried_) return std::unexpected(std::move(tried_.error()));   \
        target = std::move(*tried_);                                      \
    } while (0)

// PyObject_TypeCheck also accepts subclasses. The returned copy shares ownership of the registry
// with the Fonts object.
Result<std::shared_ptr<text::registry::FontRegistry>> to_fonts(PyObject* value) {
    if (!PyObject_TypeCheck(value, fonts_type)) return binding::mismatch(value, "Fonts");
    return *reinterpret_cast<FontsObject*>(value)->registry;
}

// `v` holds the twelve values in parameter order (null: not given). Each is
// converted in that order; the first fault names its argument.
Result<RenderCall> convert_render_options(std::span<PyObject* const> v) {
    // css and the three flags are converted whenever given, while the other options go through
    // binding::absent first.
    RenderCall call;
    call.data = v[0];
    if (v[1] != nullptr) TRY_ASSIGN(call.css, argument("css", binding::to_str(v[1])));
    if (!binding::absent(v[2])) TRY_ASSIGN(call.fonts, argument("fonts", to_fonts(v[2])));
    if (!binding::absent(v[3])) TRY_ASSIGN(call.images, argument("images", binding::to_blobs(v[3])));
    if (!binding::absent(v[4])) TRY_ASSIGN(call.meta, argument("meta", binding::to_dict(v[4])));
    if (!binding::absent(v[5])) TRY_ASSIGN(call.now, argument("now", binding::to_i64(v[5])));
    if (v[6] != nullptr) TRY_ASSIGN(call.pdf_a, argument("pdf_a", binding::to_bool(v[6])));
    if (v[7] != nullptr) TRY_ASSIGN(call.pdf_ua, argument("pdf_ua", binding::to_bool(v[7])));
    if (!binding::absent(v[8])) TRY_ASSIGN(call.lang, argument("lang", binding::to_str(v[8])));
    if (v[9] != nullptr) TRY_ASSIGN(call.cmyk, argument("cmyk", binding::to_bool(v[9])));
    if (!binding::absent(v[10])) {
        TRY_ASSIGN(call.encryption, argument("encryption", binding::to_dict(v[10])));
    }
    if (!binding::absent(v[11])) {
        TRY_ASSIGN(call.append_pdfs, argument("append_pdfs", binding::to_blobs(v[11])));
    }
    return call;
}

// Everything after argument conversion (and, for `render`, the compile).
Result<RenderResult> render_program(const template_::Program& program, RenderCall call) {
    // An empty list counts as not appending, though it is still passed on to run_pipeline.
    const bool appending = call.append_pdfs && !call.append_pdfs->empty();
    auto conformance = Conformance::create(call.pdf_a, call.pdf_ua, std::move(call.lang),
                                           call.cmyk, call.encryption, appending);
    // A Conformance fault returns before data, css and the rest reach RenderArgs::create.
    if (!conformance) return std::unexpected(std::move(conformance.error()));
    auto args = RenderArgs::create(call.data, std::move(call.css), std::move(call.fonts),
                                   std::move(call.images), call.meta, call.now,
                                   std::move(*conformance));
    if (!args) return std::unexpected(std::move(args.error()));
    return run_pipeline(program, std::move(*args), std::move(call.append_pdfs));
}

Result<template_::Program> compile_source(const std::string& source) {
    auto compiled = template_::compile(source, options::CompileOptions{});
    // An exception raised inside the interpreter is returned as itself, so its own class reaches
    // the caller. Any other compile fault becomes a VellumPdfError.
    if (!compiled && template_::is_interpreter_exception(compiled.error())) {
        return std::unexpected(template_::take_interpreter_exception());
    }
    if (!compiled) return std::unexpected(errors::build(compiled.error()));
    return std::move(compiled->program);
}

// self must be a Program instance made by compile, whose pointer is set there.
const template_::Program& program_of(PyObject* self) {
    return *reinterpret_cast<ProgramObject*>(self)->program;
}

// Shared body of Program.render and Program.render_full.
Result<RenderResult> method_render(const char* call_name, PyObject* self, PyObject* args,
                                   PyObject* kwargs) {
    // Binds only the twelve options, since the template is already compiled.
    auto values = binding::bind(call_name, RENDER_OPTION_PARAMS, args, kwargs);
    if (!values) return std::unexpected(std::move(values.error()));
    auto call = convert_render_options(*values);
    if (!call) return std::unexpected(std::move(call.error()));
    return render_program(program_of(self), std::move(*call));
}

template <class Object>
void dealloc_with(PyObject* self, auto Object::*member) {
    delete (reinterpret_cast<Object*>(self)->*member);
    PyTypeObject* type = Py_TYPE(self);
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

}  // namespace

// Instances come only from compile and Fonts.load.
PyObject* program_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "No constructor defined for Program");
    return nullptr;
}

PyObject* fonts_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "No constructor defined for Fonts");
    return nullptr;
}

void program_dealloc(PyObject* self) { dealloc_with(self, &ProgramObject::program); }
void fonts_dealloc(PyObject* self) { dealloc_with(self, &FontsObject::registry); }

PyObject* compile(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> Result<py::Ref> {
        static constexpr Param PARAMS[] = {{"template_html", true}, {"opts", false}};
        auto values = binding::bind("compile()", PARAMS, args, kwargs);
        if (!values) return std::unexpected(std::move(values.error()));
        std::string source;
        TRY_ASSIGN(source, argument("template_html", binding::to_str((*values)[0])));
        // `opts` is reserved: the compile always uses the default options.
        auto program = compile_source(source);
        if (!program) return std::unexpected(std::move(program.error()));
        // PyType_GenericAlloc zero-fills, so program stays null until assigned, and deleting null
        // in dealloc does nothing.
        py::Ref obj = py::Ref::steal(PyType_GenericAlloc(program_type, 0));
        if (!obj) return binding::pending();
        reinterpret_cast<ProgramObject*>(obj.get())->program =
            new template_::Program(std::move(*program));
        return obj;
    });
}

PyObject* render(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> Result<py::Ref> {
        auto values = binding::bind("render()", RENDER_PARAMS, args, kwargs);
        if (!values) return std::unexpected(std::move(values.error()));
        std::string source;
        TRY_ASSIGN(source, argument("template_html", binding::to_str((*values)[0])));
        // Options are converted before compiling, so a bad option is reported without running the
        // compile.
        auto call = convert_render_options(std::span(*values).subspan(1));
        if (!call) return std::unexpected(std::move(call.error()));
        auto program = compile_source(source);
        if (!program) return std::unexpected(std::move(program.error()));
        auto result = render_program(*program, std::move(*call));
        if (!result) return std::unexpected(std::move(result.error()));
        // Only the PDF is returned here.
        return std::move(result->pdf);
    });
}

PyObject* append_pdf(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> Result<py::Ref> {
        static constexpr Param PARAMS[] = {{"base", true}, {"extras", true}};
        auto values = binding::bind("append_pdf()", PARAMS, args, kwargs);
        if (!values) return std::unexpected(std::move(values.error()));
        append::Bytes base;
        std::vector<append::Bytes> extras;
        TRY_ASSIGN(base, argument("base", binding::to_blob((*values)[0])));
        TRY_ASSIGN(extras, argument("extras", binding::to_blobs((*values)[1])));
        auto merged = merge_appended(std::move(base), extras);
        // Append faults are mapped by from_append, not by build.
        if (!merged) return std::unexpected(errors::from_append(merged.error()));
        return bytes_of(*merged);
    });
}

PyObject* program_render(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> Result<py::Ref> {
        auto result = method_render("Program.render()", self, args, kwargs);
        if (!result) return std::unexpected(std::move(result.error()));
        return std::move(result->pdf);
    });
}

PyObject* program_render_full(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> Result<py::Ref> {
        auto result = method_render("Program.render_full()", self, args, kwargs);
        if (!result) return std::unexpected(std::move(result.error()));
        auto diagnostics = convert::diagnostics_to_py(result->diagnostics);
        if (!diagnostics) return std::unexpected(std::move(diagnostics.error()));
        py::Ref pages;
        // The tuple is (pdf, diagnostics, page count). PyTuple_Pack takes its own references, so
        // the locals can be released afterwards.
        TRY_ASSIGN(pages, checked(PyLong_FromUnsignedLong(result->page_count)));
        return checked(
            PyTuple_Pack(3, result->pdf.get(), diagnostics->get(), pages.get()));
    });
}

namespace {

// A method without parameters: the call is checked by the binding layer, so
// a wrong call reads like every other callable's.
PyObject* program_flag(std::string_view call, bool flag, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> Result<py::Ref> {
        // An empty parameter list, so any argument is rejected with the binding layer's message.
        auto values = binding::bind(call, std::span<const Param>(), args, kwargs);
        if (!values) return std::unexpected(std::move(values.error()));
        return checked(PyBool_FromLong(flag ? 1 : 0));
    });
}

}  // namespace

PyObject* program_has_header(PyObject* self, PyObject* args, PyObject* kwargs) {
    return program_flag("Program.has_header()", program_of(self).has_header, args, kwargs);
}

PyObject* program_has_footer(PyObject* self, PyObject* args, PyObject* kwargs) {
    return program_flag("Program.has_footer()", program_of(self).has_footer, args, kwargs);
}

PyObject* fonts_load(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> Result<py::Ref> {
        static constexpr Param PARAMS[] = {{"fonts", true}};
        auto values = binding::bind("Fonts.load()", PARAMS, args, kwargs);
        if (!values) return std::unexpected(std::move(values.error()));
        std::vector<append::Bytes> blobs;
        TRY_ASSIGN(blobs, argument("fonts", binding::to_blobs((*values)[0])));

        // Each load builds a new registry, so separate Fonts objects share no faces.
        std::shared_ptr<text::registry::FontRegistry> registry =
            text::registry::FontRegistry::create();
        // A blob the parser rejects fails the whole load: a caller who passed a
        // wrong file would otherwise get the fallback face everywhere unawares.
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            // Faces are named font0, font1 and so on by position, all given 400 and false, with
            // the face index left at from_bytes's default.
            auto face = text::font::FontFace::from_bytes(blobs[i], "font" + std::to_string(i), 400,
                                                         false);
            if (!face) {
                return std::unexpected(errors::build(
                    error::ErrorCode::Render,
                    "fonts[" + std::to_string(i) + "] is not a font the parser can read: " +
                        face.error(),
                    error::Span{}));
            }
            // user keeps the order of the blobs.
            registry->user.push_back(std::move(*face));
        }
        py::Ref obj = py::Ref::steal(PyType_GenericAlloc(fonts_type, 0));
        if (!obj) return binding::pending();
        // A heap shared_ptr, copied into each render by to_fonts.
        reinterpret_cast<FontsObject*>(obj.get())->registry =
            new std::shared_ptr<text::registry::FontRegistry>(std::move(registry));
        return obj;
    });
}

}  // namespace vellum::api

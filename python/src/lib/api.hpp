#pragma once
// The module's callables and the objects behind `Program` and `Fonts`.
#include <memory>

#include "../../../core/src/pyref.hpp"
#include "../../../core/src/template/template.hpp"
#include "../../../core/src/text/registry.hpp"

namespace vellum::api {

struct ProgramObject {
    PyObject_HEAD
    const template_::Program* program;  // owned
};

struct FontsObject {
    PyObject_HEAD
    std::shared_ptr<text::registry::FontRegistry>* registry;  // owned
};

// Set once at module initialisation.
extern PyTypeObject* program_type;
extern PyTypeObject* fonts_type;

// Calling either class: there is no constructor.
PyObject* program_new(PyTypeObject*, PyObject*, PyObject*);
PyObject* fonts_new(PyTypeObject*, PyObject*, PyObject*);
void program_dealloc(PyObject* self);
void fonts_dealloc(PyObject* self);

// Module functions.
PyObject* compile(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* render(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* append_pdf(PyObject* module, PyObject* args, PyObject* kwargs);

// Methods.
PyObject* program_render(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* program_render_full(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* program_has_header(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* program_has_footer(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* fonts_load(PyObject*, PyObject* args, PyObject* kwargs);

}  // namespace vellum::api

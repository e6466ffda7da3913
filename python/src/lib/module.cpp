// Module start-up of `vellum._vellum`.
#include "../../../core/src/pyref.hpp"

namespace {

PyModuleDef MODULE_DEF = {
    PyModuleDef_HEAD_INIT,
    "_vellum",
    "The Python extension module `vellum._vellum`. Re-exported by\n"
    "the pure-Python `vellum/__init__.py` shim.",
    -1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__vellum(void) { return PyModule_Create(&MODULE_DEF); }

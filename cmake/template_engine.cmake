# The template engine's Python side, python/vellum/_template_engine.py, is
# also compiled into the core as a string literal: the extension module
# imports the file (its bytecode is cached), code without the package (the
# C++ tests) compiles the embedded copy.
set(VELLUM_ENGINE_PY ${CMAKE_SOURCE_DIR}/python/vellum/_template_engine.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELLUM_ENGINE_PY})
file(READ ${VELLUM_ENGINE_PY} vellum_engine_source)
if(vellum_engine_source MATCHES "\\)PY\"")
  message(FATAL_ERROR "${VELLUM_ENGINE_PY} must not contain the text )PY\"")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/generated/template/engine_source.cpp.in
"// Generated from python/vellum/_template_engine.py; do not edit.
namespace vellum::template_ {

extern const char ENGINE_SOURCE[];
const char ENGINE_SOURCE[] = R\"PY(${vellum_engine_source})PY\";

}  // namespace vellum::template_
")
# Rewritten only when the text changed, so a reconfigure does not rebuild it.
configure_file(${CMAKE_BINARY_DIR}/generated/template/engine_source.cpp.in
               ${CMAKE_BINARY_DIR}/generated/template/engine_source.cpp COPYONLY)
list(APPEND VELLUM_GENERATED_SOURCES ${CMAKE_BINARY_DIR}/generated/template/engine_source.cpp)

# libFuzzer targets under fuzz/ (configured by scripts/fuzz, not by the normal
# build). Everything here is built by GCC under ASan and UBSan with
# -fsanitize-coverage=trace-pc,trace-cmp; fuzz/coverage_shim.cpp turns the
# block callbacks into the inline counters of clang's libFuzzer runtime,
# whose own refusing __sanitizer_cov_trace_pc is weakened in a copy.
option(VELLUM_FUZZ "Build the libFuzzer targets (scripts/fuzz)" OFF)
if(VELLUM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT VELLUM_SANITIZE)
    message(FATAL_ERROR "VELLUM_FUZZ needs GCC and VELLUM_SANITIZE")
  endif()
  add_compile_options(-O1 -fsanitize-coverage=trace-pc,trace-cmp)

  file(GLOB VELLUM_LIBFUZZER_RUNTIME
       /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  if(NOT VELLUM_LIBFUZZER_RUNTIME)
    message(FATAL_ERROR "libFuzzer's runtime not found (Debian: libclang-rt-14-dev)")
  endif()
  list(GET VELLUM_LIBFUZZER_RUNTIME 0 VELLUM_LIBFUZZER_RUNTIME)
  set(VELLUM_LIBFUZZER ${CMAKE_BINARY_DIR}/libfuzzer_gcc.a)
  add_custom_command(OUTPUT ${VELLUM_LIBFUZZER}
    COMMAND objcopy --weaken-symbol=__sanitizer_cov_trace_pc ${VELLUM_LIBFUZZER_RUNTIME}
            ${VELLUM_LIBFUZZER}
    DEPENDS ${VELLUM_LIBFUZZER_RUNTIME})
  add_custom_target(vellum_libfuzzer DEPENDS ${VELLUM_LIBFUZZER})

  function(vellum_fuzz_target name)
    add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp
                                ${CMAKE_SOURCE_DIR}/fuzz/coverage_shim.cpp ${ARGN})
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
    target_link_libraries(fuzz_${name} PRIVATE vellum_core Python3::Python ${VELLUM_LIBFUZZER})
    add_dependencies(fuzz_${name} vellum_libfuzzer)
  endfunction()

  vellum_fuzz_target(fonts)
  vellum_fuzz_target(css)
  vellum_fuzz_target(markup)
  # The interpreter glue is built outside the limited API (allocator hooks).
  set_source_files_properties(${CMAKE_SOURCE_DIR}/fuzz/python_harness.cpp
                              PROPERTIES COMPILE_OPTIONS -UPy_LIMITED_API)
  vellum_fuzz_target(template ${CMAKE_SOURCE_DIR}/fuzz/python_harness.cpp)
  file(GLOB_RECURSE VELLUM_FUZZ_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/src/*.cpp)
  vellum_fuzz_target(document ${CMAKE_SOURCE_DIR}/fuzz/python_harness.cpp
                     ${VELLUM_FUZZ_MODULE_SOURCES})
  target_link_libraries(fuzz_document PRIVATE PkgConfig::QPDF)
  add_custom_target(vellum_fuzz_targets DEPENDS fuzz_fonts fuzz_css fuzz_markup fuzz_template
                                                fuzz_document)
endif()

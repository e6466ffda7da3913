# Built-in fonts: each file fetched by scripts/fetch-fonts into
# third_party/fonts/ becomes one generated C++ source of string literals.
set(VELLUM_FONT_DIR ${CMAKE_SOURCE_DIR}/third_party/fonts)
set(VELLUM_BUILTIN_FONTS
  Inter-Regular Inter-Bold Inter-Italic Inter-BoldItalic
  Roboto-Regular Roboto-Bold Roboto-Italic Roboto-BoldItalic
  LiberationSerif-Regular LiberationSerif-Bold LiberationSerif-Italic LiberationSerif-BoldItalic
  PTSerif-Regular PTSerif-Bold PTSerif-Italic PTSerif-BoldItalic
  FiraCode-Regular FiraCode-Bold
  IBMPlexMono-Regular IBMPlexMono-Bold IBMPlexMono-Italic IBMPlexMono-BoldItalic)

foreach(font IN LISTS VELLUM_BUILTIN_FONTS)
  set(font_file ${VELLUM_FONT_DIR}/${font}.ttf)
  if(NOT EXISTS ${font_file})
    message(FATAL_ERROR "Built-in font ${font_file} is missing: run scripts/fetch-fonts")
  endif()
  string(MAKE_C_IDENTIFIER ${font} font_id)
  set(font_cpp ${CMAKE_BINARY_DIR}/generated/fonts/${font_id}.cpp)
  add_custom_command(
    OUTPUT ${font_cpp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/fonts
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/embed-font.py
            ${font_file} ${font_cpp} FONT_${font_id}
    DEPENDS ${font_file} ${CMAKE_SOURCE_DIR}/cmake/embed-font.py
    COMMENT "Embedding built-in font ${font}"
    VERBATIM)
  list(APPEND VELLUM_GENERATED_SOURCES ${font_cpp})
endforeach()

# Font benchmarks (not built by default): ninja vellum_fonts_bench
add_executable(vellum_fonts_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/fonts_bench.cpp)
target_link_libraries(vellum_fonts_bench PRIVATE vellum_core)

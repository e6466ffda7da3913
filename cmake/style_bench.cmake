# Style benchmark (not built by default): ninja vellum_style_bench
add_executable(vellum_style_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/style_bench.cpp)
target_link_libraries(vellum_style_bench PRIVATE vellum_core)

# Template benchmarks (not built by default): ninja vellum_template_bench
add_executable(vellum_template_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/template_bench.cpp)
target_link_libraries(vellum_template_bench PRIVATE vellum_core Python3::Python)

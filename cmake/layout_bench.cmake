# Layout foundation benchmark (not built by default): ninja vellum_layout_bench
add_executable(vellum_layout_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/layout_bench.cpp)
target_link_libraries(vellum_layout_bench PRIVATE vellum_core)

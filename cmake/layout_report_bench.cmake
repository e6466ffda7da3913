# Layout of a whole HTML + CSS document (not built by default): ninja vellum_layout_report_bench
add_executable(vellum_layout_report_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/layout_report_bench.cpp)
target_link_libraries(vellum_layout_report_bench PRIVATE vellum_core Python3::Python)

# Table layout benchmark (not built by default): ninja vellum_layout_table_bench
add_executable(vellum_layout_table_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/layout_table_bench.cpp)
target_link_libraries(vellum_layout_table_bench PRIVATE vellum_core Python3::Python)

# Layout flow benchmark (not built by default): ninja vellum_layout_flow_bench
add_executable(vellum_layout_flow_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/layout_flow_bench.cpp)
target_link_libraries(vellum_layout_flow_bench PRIVATE vellum_core Python3::Python)

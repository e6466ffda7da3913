# Flex and grid benchmark (not built by default): ninja vellum_layout_flex_bench
add_executable(vellum_layout_flex_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/layout_flex_bench.cpp)
target_link_libraries(vellum_layout_flex_bench PRIVATE vellum_core Python3::Python)

# Markup nesting benchmark (not built by default): ninja vellum_markup_nesting_bench
add_executable(vellum_markup_nesting_bench EXCLUDE_FROM_ALL
               ${CMAKE_SOURCE_DIR}/bench/markup_nesting_bench.cpp)
target_link_libraries(vellum_markup_nesting_bench PRIVATE vellum_core)

# Pagination benchmark (not built by default): ninja vellum_paginate_bench
add_executable(vellum_paginate_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/paginate_bench.cpp)
target_link_libraries(vellum_paginate_bench PRIVATE vellum_core Python3::Python)

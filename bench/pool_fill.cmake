# Whether Reserve stays fast as the pool is used: a pool of 1,000,000
# values with 90 % taken against the same pool with none taken. Runs beside
# a server: bench/pool_fill_bench.sh.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
add_executable(bench_pool_fill ${CMAKE_CURRENT_SOURCE_DIR}/pool_fill_bench.cpp)
target_link_libraries(bench_pool_fill PRIVATE velk_record PkgConfig::LIBPQ benchmark::benchmark)
set_target_properties(bench_pool_fill PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# cmake --build build --target bench_pool_fill_run
add_custom_target(bench_pool_fill_run
  COMMAND ${CMAKE_SOURCE_DIR}/bench/pool_fill_bench.sh ${CMAKE_BINARY_DIR}
  DEPENDS bench_pool_fill
  USES_TERMINAL)

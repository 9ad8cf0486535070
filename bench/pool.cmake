# The burn record in the shared ID pool (PostgreSQL) against the local
# SQLite journal, and the pool's burns per second with 1 to 8 stations
# against the server's own commit rate. Runs beside a server:
# bench/pool_bench.sh.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
add_executable(bench_pool ${CMAKE_CURRENT_SOURCE_DIR}/pool_bench.cpp)
target_link_libraries(bench_pool PRIVATE velk_record PkgConfig::LIBPQ benchmark::benchmark)
set_target_properties(bench_pool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# cmake --build build --target bench_pool_run
add_custom_target(bench_pool_run
  COMMAND ${CMAKE_SOURCE_DIR}/bench/pool_bench.sh ${CMAKE_BINARY_DIR}
  DEPENDS bench_pool
  USES_TERMINAL)

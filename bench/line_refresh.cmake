# What one refresh of velk-line costs over a pool of 1,000,000 attempts.
# Runs beside a server: bench/line_refresh_bench.sh.
if(TARGET velk_line)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
  add_executable(bench_line_refresh ${CMAKE_CURRENT_SOURCE_DIR}/line_refresh_bench.cpp)
  target_link_libraries(bench_line_refresh PRIVATE velk_line velk_record PkgConfig::LIBPQ)
  set_target_properties(bench_line_refresh PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# The device link through eZub.so and velk-devsim against a socket pair.
add_executable(bench_device_link
  ${CMAKE_CURRENT_SOURCE_DIR}/device_link_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/device/devsim_process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/child_process.cpp)
target_compile_definitions(bench_device_link PRIVATE VELKSN_PROGRAM_DIR="${VELKSN_PROGRAM_DIR}")
target_link_libraries(bench_device_link PRIVATE velk_device benchmark::benchmark Threads::Threads)
set_target_properties(bench_device_link PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_device_link modhive eZub velk-devsim)

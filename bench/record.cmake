# The burn with the journal and verification on against the same burn with
# both off, on velk-devsim.
add_executable(bench_record
  ${CMAKE_CURRENT_SOURCE_DIR}/record_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/device/devsim_process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/child_process.cpp)
target_compile_definitions(bench_record PRIVATE VELKSN_PROGRAM_DIR="${VELKSN_PROGRAM_DIR}")
target_link_libraries(bench_record PRIVATE velk_workflow velk_record benchmark::benchmark
                      Threads::Threads)
set_target_properties(bench_record PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_record modhive eZub Dskap Dskap_ex imgweld velk-devsim)
# cmake --build build --target bench_record_run
add_custom_target(bench_record_run
  COMMAND ${CMAKE_SOURCE_DIR}/bench/record_bench.sh ${CMAKE_BINARY_DIR}
  DEPENDS bench_record
  USES_TERMINAL)

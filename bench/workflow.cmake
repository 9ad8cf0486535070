# The burn and the read-back against mkfs.fat + mcopy and mcopy alone.
add_executable(bench_workflow
  ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/device/devsim_process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/child_process.cpp
  ${PROJECT_SOURCE_DIR}/tests/device/model_transport.cpp)
target_compile_definitions(bench_workflow PRIVATE VELKSN_PROGRAM_DIR="${VELKSN_PROGRAM_DIR}")
target_link_libraries(bench_workflow PRIVATE velk_workflow velk_sim benchmark::benchmark Threads::Threads)
set_target_properties(bench_workflow PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_workflow modhive eZub Dskap Dskap_ex imgweld velk-devsim)
# cmake --build build --target bench_workflow_run
add_custom_target(bench_workflow_run
  COMMAND ${CMAKE_SOURCE_DIR}/bench/workflow_bench.sh ${CMAKE_BINARY_DIR}
  DEPENDS bench_workflow
  USES_TERMINAL)

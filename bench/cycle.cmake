# The cycle per device of automatic operation: VelkSN against a stream of
# velk-devsim devices, and the link alone (velk-bench-linkhost) as the floor.
add_executable(velk-bench-linkhost ${CMAKE_CURRENT_SOURCE_DIR}/link_host_main.cpp)
target_compile_definitions(velk-bench-linkhost PRIVATE VELKSN_PROGRAM_DIR="${VELKSN_PROGRAM_DIR}")
target_link_libraries(velk-bench-linkhost PRIVATE velk_device)
set_target_properties(velk-bench-linkhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(velk-bench-linkhost modhive eZub velk-devsim)
# cmake --build build --target bench_cycle_run
add_custom_target(bench_cycle_run
  COMMAND ${CMAKE_SOURCE_DIR}/bench/cycle_bench.sh ${CMAKE_BINARY_DIR}
  DEPENDS velk-bench-linkhost VelkSN imgweld Dskap Dskap_ex
  USES_TERMINAL)

# The gang's units per second against a bus's device time (velk-devsim
# --bus-rate, --latency-us), and its CPU time per unit beside the classic
# station's: cmake --build build --target bench_gang_run
add_custom_target(bench_gang_run
  COMMAND ${CMAKE_SOURCE_DIR}/bench/gang_bench.sh ${CMAKE_BINARY_DIR}
  DEPENDS VelkSN velk-devsim imgweld Dskap Dskap_ex modhive eZub
  USES_TERMINAL)

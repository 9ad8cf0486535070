# Image building against mkfs.fat + mcopy (hyperfine): cmake --build build --target bench_image
add_custom_target(bench_image
  COMMAND ${CMAKE_SOURCE_DIR}/bench/image_bench.sh ${VELKSN_PROGRAM_DIR}
  DEPENDS imgweld
  USES_TERMINAL)

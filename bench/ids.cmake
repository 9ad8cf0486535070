# velk-bench-loadids FILE: loads one ID list file with LoadIdList and prints
# the time it took and the process's peak memory; bench/ids.sh and
# bench/ids_long_line.sh run it against an iconv | tr | uniq pipeline under
# hyperfine.
add_executable(velk-bench-loadids ${CMAKE_CURRENT_LIST_DIR}/loadids_main.cpp)
target_link_libraries(velk-bench-loadids PRIVATE velk_ids)

velk_add_fuzzer(NAME fuzz_id_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_id_list.cpp LIBS velk_ids)

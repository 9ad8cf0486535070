velk_add_fuzzer(NAME fuzz_id_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/id_list_fuzz.cpp LIBS velk_ids)

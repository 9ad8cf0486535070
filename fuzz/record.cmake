velk_add_fuzzer(NAME fuzz_pool_spool SOURCES pool_spool_fuzz.cpp LIBS velk_record)

velk_add_fuzzer(NAME fuzz_ini SOURCES ini_fuzz.cpp LIBS velk_config)

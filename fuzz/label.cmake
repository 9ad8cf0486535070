if(VELKSN_LABELS)
  velk_add_fuzzer(NAME fuzz_label_files SOURCES label_files_fuzz.cpp LIBS velk_label)
endif()

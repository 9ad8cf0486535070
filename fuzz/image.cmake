# The FAT reader over untrusted image bytes (a read-back from a device).
velk_add_fuzzer(NAME fuzz_image_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_reader_fuzz.cpp
  LIBS velk_fatengine velk_platform)

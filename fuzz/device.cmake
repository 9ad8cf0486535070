# Device replies and host transfers to the device model.
velk_add_fuzzer(NAME fuzz_device_replies
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/device_replies_fuzz.cpp
  LIBS velk_device velk_sim)

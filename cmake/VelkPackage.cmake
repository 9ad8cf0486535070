# The program folder as it is handed to a line PC: the station, its
# components and tools side by side (the station finds its components beside
# itself), and the sample setups. `cmake --build BUILD --target package`
# zips it with CPack; on Windows that is the program folder to unpack.
# A build that leaves a program or component out (the Windows build, while
# it grows) packs what it has.
foreach(target VelkSN imgweld velk-devsim)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION .)
  endif()
endforeach()
foreach(target modhive eZub Dskap Dskap_ex)
  if(TARGET ${target})
    install(TARGETS ${target} LIBRARY DESTINATION . RUNTIME DESTINATION .)
  endif()
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)

set(CPACK_PACKAGE_NAME VelkSN)
set(CPACK_PACKAGE_VENDOR VelkSN)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Production-line station that burns serial numbers into devices")
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(WIN32)
  set(CPACK_SYSTEM_NAME windows-x64)
endif()
include(CPack)

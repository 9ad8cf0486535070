# The program folder as it is handed to a line PC: the station, its
# components and tools side by side (the station finds its components beside
# itself), and the sample setups. `cmake --build BUILD --target package`
# zips it with CPack; on Windows that is the program folder to unpack.
set(VELKSN_PROGRAMS VelkSN imgweld velk-devsim)
set(VELKSN_COMPONENTS modhive eZub Dskap Dskap_ex)
# A build for a system that does not make all of them yet (Windows) packs
# the ones it has.
foreach(list_name VELKSN_PROGRAMS VELKSN_COMPONENTS)
  set(present)
  foreach(target ${${list_name}})
    if(TARGET ${target})
      list(APPEND present ${target})
    endif()
  endforeach()
  set(${list_name} ${present})
endforeach()
install(TARGETS ${VELKSN_PROGRAMS} RUNTIME DESTINATION .)
install(TARGETS ${VELKSN_COMPONENTS} LIBRARY DESTINATION . RUNTIME DESTINATION .)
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

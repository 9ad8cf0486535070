# The program folder as it is handed to a line PC: the station, its
# components and tools side by side (the station finds its components beside
# itself), and the sample setups in its examples/ folder.
#
# On Windows `cmake --build BUILD --target package` zips it with CPack: the
# program folder to unpack. On Linux the same folder is /usr/lib/velksn of
# the Debian package (`cpack -G DEB` in the build folder, or the package
# target), laid out in cmake/VelkDebian.cmake.
# A build that leaves a program or component out (the Windows build, while
# it grows) packs what it has.
if(WIN32)
  set(VELKSN_PROGRAM_DESTINATION .)
  set(velk_examples_destination examples)
else()
  set(VELKSN_PROGRAM_DESTINATION lib/velksn)
  set(velk_examples_destination lib/velksn/examples)
endif()
foreach(target VelkSN imgweld velk-devsim velk-line)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${VELKSN_PROGRAM_DESTINATION})
  endif()
endforeach()
foreach(target modhive eZub Dskap Dskap_ex)
  if(TARGET ${target})
    install(TARGETS ${target}
            LIBRARY DESTINATION ${VELKSN_PROGRAM_DESTINATION}
            RUNTIME DESTINATION ${VELKSN_PROGRAM_DESTINATION})
  endif()
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${velk_examples_destination})

set(CPACK_PACKAGE_NAME VelkSN)
set(CPACK_PACKAGE_VENDOR VelkSN)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Production-line station that burns serial numbers into devices")
if(WIN32)
  # The installer a line PC is set up with (`--target velksn_msi`):
  # VelkSN-<version>-x64.msi, made with wixl from the program folder and the
  # sample setups (packaging/windows/make-msi). Not part of the build: it
  # takes a while and needs wixl (tools/install-deps).
  set(VELKSN_MSI ${CMAKE_BINARY_DIR}/VelkSN-${PROJECT_VERSION}-x64.msi)
  set(velk_msi_programs)
  foreach(target VelkSN imgweld velk-devsim modhive eZub Dskap Dskap_ex)
    if(TARGET ${target})
      list(APPEND velk_msi_programs ${target})
    endif()
  endforeach()
  # Code signing is the site's step: VELKSN_SIGN_COMMAND (for example
  # "signtool sign /fd SHA256 /sha1 THUMBPRINT /tr TIMESTAMP-URL /td SHA256", a
  # certificate from the store: no password belongs here, the cache keeps it)
  # is run on every program and component, then on the installer.
  set(VELKSN_SIGN_COMMAND "" CACHE STRING
      "Command that signs one file (the file is appended); empty: nothing is signed")
  add_custom_target(velksn_msi
    COMMAND ${CMAKE_COMMAND} -E env "VELKSN_SIGN_COMMAND=${VELKSN_SIGN_COMMAND}"
            ${PROJECT_SOURCE_DIR}/packaging/windows/make-msi ${VELKSN_PROGRAM_DIR}
            ${PROJECT_SOURCE_DIR}/examples ${PROJECT_VERSION} ${VELKSN_MSI}
    BYPRODUCTS ${VELKSN_MSI}
    COMMENT "Making VelkSN-${PROJECT_VERSION}-x64.msi"
    VERBATIM)
  add_dependencies(velksn_msi ${velk_msi_programs})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_SYSTEM_NAME windows-x64)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/VelkDebian.cmake)
endif()
include(CPack)

# Version information for every Windows program and component: a
# VERSIONINFO resource made from the project's version (project() in the
# top CMakeLists.txt), so that Explorer, the installer and a site's
# inventory all read the same version off each file.
function(velk_version_resource target description)
  if(NOT WIN32 OR NOT TARGET ${target})
    return()
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    set(VELK_FILE_TYPE VFT_APP)
    set(VELK_FILE ${target}.exe)
  else()
    set(VELK_FILE_TYPE VFT_DLL)
    set(VELK_FILE ${target}.dll)
  endif()
  set(VELK_NAME ${target})
  set(VELK_DESCRIPTION "${description}")
  set(rc ${CMAKE_BINARY_DIR}/version/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# The programs and components of the program folder.
function(velk_version_resources)
  velk_version_resource(VelkSN "VelkSN production-line station")
  velk_version_resource(imgweld "VelkSN image builder")
  velk_version_resource(velk-devsim "VelkSN device simulator")
  velk_version_resource(modhive "VelkSN plug-in manager")
  velk_version_resource(eZub "VelkSN device transport")
  velk_version_resource(Dskap "VelkSN FAT volume library")
  velk_version_resource(Dskap_ex "VelkSN FAT volume library (extended)")
endfunction()

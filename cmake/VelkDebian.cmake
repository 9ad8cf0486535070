# The Debian package, velksn_<version>_<arch>.deb: the program folder
# (cmake/VelkPackage.cmake) in /usr/lib/velksn, the programs on the PATH
# through links into it (the station finds its folder through
# /proc/self/exe, which names the file the link leads to), the udev rules
# generator, manual pages, the desktop entry and its icon.
set(velk_deb_source ${PROJECT_SOURCE_DIR}/packaging)
set(velk_deb_build ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${velk_deb_build}/bin)

# Policy wants links within /usr relative; file(INSTALL) copies a link as a
# link.
set(velk_deb_programs VelkSN velk-devsim imgweld)
if(TARGET velk-line)  # a build with the pool
  list(APPEND velk_deb_programs velk-line)
endif()
foreach(program ${velk_deb_programs})
  file(CREATE_LINK ../lib/velksn/${program} ${velk_deb_build}/bin/${program} SYMBOLIC)
  install(FILES ${velk_deb_build}/bin/${program} DESTINATION bin)
endforeach()
# The package names no device ids: a site makes its rules with this.
install(PROGRAMS ${velk_deb_source}/udev/make-velksn-rules DESTINATION bin
        RENAME velksn-udev-rules)

# Manual pages and the changelog go in compressed, as policy wants them;
# -n keeps the name and time out, so the package is the same every build.
function(velk_gzip source target)
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${source}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
foreach(page ${velk_deb_programs} velksn-udev-rules)
  velk_gzip(${velk_deb_source}/man/${page}.1 ${velk_deb_build}/${page}.1.gz)
  install(FILES ${velk_deb_build}/${page}.1.gz DESTINATION share/man/man1)
endforeach()
velk_gzip(${velk_deb_source}/debian/changelog ${velk_deb_build}/changelog.gz)
install(FILES ${velk_deb_source}/debian/copyright ${velk_deb_build}/changelog.gz
        DESTINATION share/doc/velksn)
install(FILES ${velk_deb_source}/debian/velksn.desktop DESTINATION share/applications)
install(FILES ${velk_deb_source}/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME velksn)
install(FILES ${velk_deb_source}/debian/velksn.svg DESTINATION share/icons/hicolor/scalable/apps)

set(VELKSN_DEB_MAINTAINER "VelkSN developers <velksn@velksn.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(VELKSN_HOMEPAGE "https://velksn.org/" CACHE STRING "Homepage field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME velksn)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELKSN_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELKSN_HOMEPAGE})
# The summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY) is the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VelkSN burns serial numbers, MAC addresses and other short per-device
values into the private data area of devices attached over USB in their
burn mode, and reads them back. It keeps a record of every burn (SQLite,
or a PostgreSQL pool several stations share) and comes with a simulator of
burn-mode devices (velk-devsim) and the image builder it uses (imgweld).
.
A site makes the udev rules for its devices' ids with velksn-udev-rules.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${velk_deb_source}/debian/postinst
                                       ${velk_deb_source}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

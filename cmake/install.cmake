# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of the same files.
include(GNUInstallDirs)
# Installing and packaging take the programs as built; they never rebuild them
# (the package test runs beside the tests that use the same binaries).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(WIN32)
  include(cmake/package_windows.cmake)
else()
  install(TARGETS srcpack srcunpack)
  install(FILES doc/srcpack.1 doc/srcunpack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE TYPE DOC)
endif()

set(CPACK_PACKAGE_VENDOR "the srcpack developers")
set(CPACK_PACKAGE_CONTACT "the srcpack developers <srcpack@localhost>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "srcpack cleans Z80 assembler text into a source file of the GENS assembler
for the ZX Spectrum, inside a +3 DOS file, a .TAP tape image or an XZX tape
file; srcunpack prints such a file back as text.")
# The dependencies come from the programs themselves where dpkg-shlibdeps
# (dpkg-dev) can tell them; without it, the C and C++ runtimes are named by hand.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)

# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of the same files.
include(GNUInstallDirs)
# Installing and packaging take the programs as built; they never rebuild them
# (the package test runs beside the tests that use the same binaries).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Who packages this build: the Maintainer field and the changelog's signature.
set(SRCPACK_MAINTAINER_NAME "srcpack packager" CACHE STRING "Name of the package's maintainer")
set(SRCPACK_MAINTAINER_EMAIL "packager@srcpack.invalid" CACHE STRING "Address of the package's maintainer")
set(SRCPACK_MAINTAINER "${SRCPACK_MAINTAINER_NAME} <${SRCPACK_MAINTAINER_EMAIL}>")

# Man pages and the changelog are installed compressed, as Debian ships them.
set(doc_build ${PROJECT_BINARY_DIR}/doc)
configure_file(cmake/copyright.in ${doc_build}/copyright @ONLY)
configure_file(cmake/changelog.in ${doc_build}/changelog @ONLY)
set(compressed)
foreach(file doc/srcpack.1 doc/srcunpack.1 ${doc_build}/changelog)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${doc_build}/${name}.gz
    COMMAND gzip -9nc ${file} > ${doc_build}/${name}.gz
    DEPENDS ${file} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)
  list(APPEND compressed ${doc_build}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

if(WIN32)
  include(cmake/package_windows.cmake)
else()
  install(TARGETS srcpack srcunpack)
  install(FILES ${doc_build}/srcpack.1.gz ${doc_build}/srcunpack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md doc/guide.md LICENSE ${doc_build}/copyright ${doc_build}/changelog.gz TYPE DOC)
endif()

set(CPACK_PACKAGE_VENDOR "the srcpack developers")
set(CPACK_PACKAGE_CONTACT "${SRCPACK_MAINTAINER}")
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

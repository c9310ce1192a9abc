# The Windows package: `cpack -G ZIP` in a cross-build gives
# srcpack-VERSION-win64.zip, one folder to put on PATH holding both programs,
# the README, the user's guide and the licence as .txt files with CR LF line
# ends, and the man pages
# rendered as text the same way.
set(windows_docs ${CMAKE_BINARY_DIR}/windows-docs)
# README.txt opens with a start for the Windows user, then the README itself.
set(windows_start ${PROJECT_SOURCE_DIR}/doc/windows-start.txt)
add_custom_command(OUTPUT ${windows_docs}/README.txt
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${windows_docs}/README.txt
          -DSTART=${windows_start} -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${windows_start} ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake)
add_custom_command(OUTPUT ${windows_docs}/guide.txt
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/doc/guide.md -DOUT=${windows_docs}/guide.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/guide.md ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake)
add_custom_command(OUTPUT ${windows_docs}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${windows_docs}/LICENSE.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake)
set(windows_texts ${windows_docs}/README.txt ${windows_docs}/guide.txt ${windows_docs}/LICENSE.txt)

find_program(GROFF groff)
find_program(COL col)
if(GROFF AND COL)
  foreach(page srcpack srcunpack)
    add_custom_command(OUTPUT ${windows_docs}/${page}.txt
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/doc/${page}.1 -DOUT=${windows_docs}/${page}.txt
              -DGROFF=${GROFF} -DCOL=${COL} -P ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}.1 ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake)
    list(APPEND windows_texts ${windows_docs}/${page}.txt)
  endforeach()
else()
  message(WARNING "groff (groff-base) or col (bsdextrautils) not found: the ZIP package holds no man pages")
endif()
add_custom_target(windows_docs ALL DEPENDS ${windows_texts})

install(TARGETS srcpack srcunpack DESTINATION .)
install(FILES ${windows_texts} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)

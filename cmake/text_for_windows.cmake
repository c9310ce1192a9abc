# cmake -DIN=file -DOUT=file.txt [-DGROFF=groff -DCOL=col] [-DSTART=file -DVERSION=v] -P text_for_windows.cmake
# Copies a text file with CR LF line ends, as Windows editors expect, after the
# text of START, when given, with @PROJECT_VERSION@ in it replaced; a man
# page is rendered as plain text first: groff's overstrikes (-P-c) rather than
# terminal escapes, which col -bx then drops, with spaces for TABs.
if(DEFINED GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-c ${IN} COMMAND ${COL} -bx
                  OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "can't render ${IN}: ${failed}")
  endif()
else()
  file(READ "${IN}" text)
endif()
if(DEFINED START)
  file(READ "${START}" start)
  string(REPLACE "@PROJECT_VERSION@" "${VERSION}" start "${start}")
  string(PREPEND text "${start}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")

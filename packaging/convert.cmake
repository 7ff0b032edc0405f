# Makes a packaged copy of a file (cmake -P, at build time):
#   MODE=crlf  text with CR LF line ends, for the Windows zip
#   MODE=gzip  gzip -9n (no name, no time stamp) with the program GZIP
# IN is the source, OUT the copy.
if(MODE STREQUAL "crlf")
  file(READ "${IN}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${OUT}" "${text}")
elseif(MODE STREQUAL "gzip")
  execute_process(COMMAND "${GZIP}" -9 -n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "gzip failed on ${IN} (${status})")
  endif()
else()
  message(FATAL_ERROR "convert.cmake: unknown MODE '${MODE}'")
endif()

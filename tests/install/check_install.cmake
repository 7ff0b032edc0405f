# Run by ctest as a script: installs, then checks what a user gets. The prefix
# is made anew each time, so files left by an earlier install cannot hide a
# missing rule.

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
set(config_args)
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  fail("cmake --install failed (${status}):\n${output}")
endif()

set(program "${PREFIX}/${BINDIR}/${PROGRAM}")
# Gzipped where gzip was found at build time.
if(GZIP)
  set(man_page "${PREFIX}/${MANDIR}/man1/kestrine.1.gz")
else()
  set(man_page "${PREFIX}/${MANDIR}/man1/kestrine.1")
endif()
set(sample "${PREFIX}/${DOCDIR}/sample")
foreach(file IN ITEMS "${program}" "${man_page}" "${sample}/sectors.txt" "${sample}/ports.txt"
                      "${sample}/ports-later.txt" "${PREFIX}/${DOCDIR}/README.md"
                      "${PREFIX}/${DOCDIR}/LICENSE" "${PREFIX}/${DOCDIR}/THIRD-PARTY-NOTICES"
                      "${PREFIX}/${DATADIR}/bash-completion/completions/kestrine"
                      "${PREFIX}/${DATADIR}/zsh/vendor-completions/_kestrine"
                      "${PREFIX}/${DATADIR}/fish/vendor_completions.d/kestrine.fish")
  if(NOT EXISTS "${file}")
    fail("not installed: ${file}")
  endif()
endforeach()

# The installed program, run from an empty directory so that it can only
# find what the install put in place.
set(work "${PREFIX}/run")
file(MAKE_DIRECTORY "${work}")
execute_process(
  COMMAND "${program}" /n300 "/s${sample}/sectors.txt" "/r${sample}/ports.txt"
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status OUTPUT_VARIABLE console ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  fail("the installed program ended with status ${status}:\n${console}${errors}")
endif()
string(REPLACE "\r\n" "\n" console "${console}")
if(NOT console MATCHES "\n\nNumber of pairs found: 6\n$")
  fail("unexpected console output:\n${console}")
endif()
file(READ "${work}/pairs.lst" report)
file(READ "${EXPECTED_REPORT}" expected)
string(REPLACE "\r\n" "\n" report "${report}")
if(NOT report STREQUAL expected)
  fail("the report differs from ${EXPECTED_REPORT}:\n${report}")
endif()

if(GROFF)
  set(man_source "${man_page}")
  if(GZIP)
    set(man_source "${PREFIX}/kestrine.1")
    execute_process(COMMAND "${GZIP}" -dc "${man_page}" OUTPUT_FILE "${man_source}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      fail("the installed manual page is no gzip file: ${man_page}")
    endif()
  endif()
  execute_process(
    COMMAND "${GROFF}" -t -ww -man -Tutf8 "${man_source}"
    RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    fail("the installed manual page does not render cleanly (${status}):\n${warnings}")
  endif()
  # Plain body text: headings come out overstruck, and justified lines have
  # runs of spaces.
  string(REGEX REPLACE "  +" " " rendered "${rendered}")
  if(NOT rendered MATCHES "A read or write error on an open file")
    fail("the installed manual page rendered without its text:\n${rendered}")
  endif()
endif()

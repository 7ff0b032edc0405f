# Debian's changelog made from CHANGELOG.md: each "## version - YYYY-MM-DD"
# heading becomes an entry of that version, dated that day at midnight UTC,
# and each "- " item one "  * " line (its continuation lines indented to match).
#
# include(): defines kestrine_changelog_epoch(out date), the seconds from
# 1970-01-01 to midnight UTC of date.
# cmake -P: IN (CHANGELOG.md), OUT, VERSION (the newest entry's, checked),
# RELEASE (the Debian revision) and MAINTAINER.

# Days from 1970-01-01 to a civil date: the usual era-of-400-years counting.
function(kestrine_changelog_epoch out date)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "not a date: '${date}'")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")  # math() reads "08" as 8
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR shifted_month "${m} + 9")
  else()
    math(EXPR shifted_month "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${d} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE OR NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
endif()

file(READ "${IN}" text)
# Semicolons would split the lines below as list elements.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(entries "")
set(entry "")
set(newest "")
set(in_item OFF)
macro(close_entry)
  if(NOT entry_version STREQUAL "")
    string(APPEND entries "kestrine (${entry_version}-${RELEASE}) unstable; urgency=medium\n\n"
           "${entry}\n -- ${MAINTAINER}  ${entry_date}\n")
  endif()
endmacro()
set(entry_version "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][0-9.]*) - ([0-9-]+)$")
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_2})
    close_entry()
    if(NOT entries STREQUAL "")
      string(APPEND entries "\n")
    endif()
    if(newest STREQUAL "")
      set(newest ${version})
    endif()
    kestrine_changelog_epoch(epoch ${date})
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    string(TIMESTAMP entry_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(entry_version ${version})
    set(entry "")
    set(in_item OFF)
  elseif(NOT entry_version STREQUAL "" AND line MATCHES "^- (.*)$")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
    set(in_item ON)
  elseif(in_item AND line MATCHES "^  +([^ ].*)$")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^#")
    set(in_item OFF)
  endif()
endforeach()
close_entry()
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "CHANGELOG.md: the newest version is '${newest}', the project's ${VERSION}")
endif()
string(REPLACE "<semicolon>" ";" entries "${entries}")
file(WRITE "${OUT}" "${entries}")

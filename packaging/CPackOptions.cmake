# Read by cpack once per generator: the .deb adds the files of the install
# component "debian" (Debian's copyright file and changelog) to the others.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 kestrine_build_dir)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${kestrine_build_dir}" kestrine debian /)
endif()

# Reproducible by default: without SOURCE_DATE_EPOCH, the package's times are
# the last commit's, or in a copy without git history midnight (UTC) of the
# newest CHANGELOG.md entry.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  find_package(Git QUIET)
  set(kestrine_commit_time "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${CPACK_KESTRINE_SOURCE_DIR}" OUTPUT_VARIABLE kestrine_commit_time
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE kestrine_git_status)
    if(NOT kestrine_git_status EQUAL 0 OR NOT kestrine_commit_time MATCHES "^[0-9]+$")
      set(kestrine_commit_time "")
    endif()
  endif()
  if(kestrine_commit_time STREQUAL "")
    set(kestrine_commit_time "${CPACK_KESTRINE_CHANGELOG_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${kestrine_commit_time}")
endif()

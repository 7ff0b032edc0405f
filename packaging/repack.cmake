# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): each
# is packed again from what it holds, so that its bytes depend on nothing of
# the machine that built it. CPack lists a folder's entries in the order the
# file system gives them, takes the folders' modes from the umask and counts
# the sizes of the folders themselves, which differ from one file system to
# another, into the .deb's Installed-Size. Packed again, the entries come in
# the order of their names, with root as their owner, the modes 644 and 755,
# the times of SOURCE_DATE_EPOCH, and Installed-Size counts each file in whole
# KiB and each folder as 1, as Debian's own tools do. This takes dpkg-deb for
# the .deb, GNU tar for the .tar.gz and Info-ZIP's zip for the zip; a package
# whose tool is missing is left as cpack made it.
cmake_minimum_required(VERSION 3.20)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "repacking needs SOURCE_DATE_EPOCH (set by CPackOptions.cmake)")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${status}): ${errors}")
  endif()
endfunction()

# Modes as a careful packager gives them whatever the umask: folders and
# programs 755, other files 644.
function(normalise_modes folder)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${folder}/*")
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${entry}")
      continue()
    elseif(IS_DIRECTORY "${entry}")
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
      if(not_executable EQUAL 0 OR entry MATCHES "\\.exe$")
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                          GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      else()
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      endif()
    endif()
  endforeach()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  set(work "${package}.repack")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")

  if(name MATCHES "\\.deb$" AND CPACK_KESTRINE_DPKG_DEB)
    run("${CPACK_KESTRINE_DPKG_DEB}" --raw-extract "${package}" "${work}/root")
    normalise_modes("${work}/root")
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${work}/root/*")
    set(kib 0)
    foreach(entry IN LISTS entries)
      if(entry MATCHES "/root/DEBIAN(/|$)")
        continue()
      elseif(IS_DIRECTORY "${entry}" OR IS_SYMLINK "${entry}")
        math(EXPR kib "${kib} + 1")
      else()
        file(SIZE "${entry}" size)
        math(EXPR kib "${kib} + (${size} + 1023) / 1024")
      endif()
    endforeach()
    file(READ "${work}/root/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
    file(WRITE "${work}/root/DEBIAN/control" "${control}")
    file(CHMOD "${work}/root/DEBIAN/control" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # dpkg-deb sorts the entries by name and clamps their times to SOURCE_DATE_EPOCH.
    run("${CPACK_KESTRINE_DPKG_DEB}" --root-owner-group -Zgzip -z9 --build "${work}/root" "${package}")
  elseif(name MATCHES "\\.tar\\.gz$" AND CPACK_KESTRINE_TAR)
    file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${work}/root")
    normalise_modes("${work}/root")
    file(GLOB top RELATIVE "${work}/root" "${work}/root/*")
    run("${CPACK_KESTRINE_TAR}" --create --file "${work}/package.tar" --directory "${work}/root"
        --sort=name --format=gnu --owner=root:0 --group=root:0 "--mtime=@${epoch}" ${top})
    run("${CPACK_KESTRINE_GZIP}" -9 -n "${work}/package.tar")
    file(RENAME "${work}/package.tar.gz" "${package}")
  elseif(name MATCHES "\\.zip$" AND CPACK_KESTRINE_ZIP)
    file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${work}/root")
    normalise_modes("${work}/root")
    # Every entry named, folders before what they hold, in the order of their
    # names; without their times of access and change, owners (-X) and the
    # zip's own time stamp. Zip keeps local times: they are written as UTC.
    file(GLOB_RECURSE entries RELATIVE "${work}/root" LIST_DIRECTORIES true "${work}/root/*")
    set(named)
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY "${work}/root/${entry}")
        list(APPEND named "${entry}/")
      else()
        list(APPEND named "${entry}")
      endif()
    endforeach()
    list(SORT named)
    run("${CMAKE_COMMAND}" -E chdir "${work}/root" "${CMAKE_COMMAND}" -E env TZ=UTC
        touch -d "@${epoch}" ${named})
    run("${CMAKE_COMMAND}" -E chdir "${work}/root" "${CMAKE_COMMAND}" -E env TZ=UTC
        "${CPACK_KESTRINE_ZIP}" -q -X -9 "${work}/package.zip" ${named})
    file(RENAME "${work}/package.zip" "${package}")
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()

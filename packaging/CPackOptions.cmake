# Read by cpack once per generator: the .deb adds the files of the install
# component "debian" (Debian's copyright file and changelog) to the others.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 kestrine_build_dir)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${kestrine_build_dir}" kestrine debian /)
endif()

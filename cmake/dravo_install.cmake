# Installing: on Linux the three programs and their man pages (component "programs", the Debian
# package dravo); everywhere the library (component "dev", libdravo-dev): dravo.h, the archive
# libdravo.a (lib/CMakeLists.txt), a CMake package (find_package(dravo) gives dravo::dravo and
# dravo_add_song, which packs with the installed dravo-pack), dravo.pc for pkg-config and the
# page dravo(3). man/CMakeLists.txt installs the pages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(FILES ${DRAVO_ARCHIVE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/dravo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
if(NOT WIN32)
  install(TARGETS dravo dravo-pack dravo-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  set_target_properties(dravo dravo-pack dravo-render PROPERTIES EXCLUDE_FROM_ALL OFF)
endif()

# what the library needs from the system, for the two package files
if(WIN32)
  set(DRAVO_PC_REQUIRES "")
  set(DRAVO_PC_LIBS "-lwinmm -lmsacm32 -lstdc++")
  set(DRAVO_RUNTIME_LIBRARIES stdc++)
else()
  set(DRAVO_PC_REQUIRES sdl2)
  set(DRAVO_PC_LIBS "-lgsm -lpthread -lstdc++ -lm")
  set(DRAVO_RUNTIME_LIBRARIES stdc++ m)
endif()
get_filename_component(DRAVO_ARCHIVE_NAME ${DRAVO_ARCHIVE} NAME)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/dravo)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/dravoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/installed/dravoConfig.cmake
  INSTALL_DESTINATION ${package_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR)
# a project asking for 1.0 takes any 1.x (the header's promise); 2.0 is another library
write_basic_package_version_file(${PROJECT_BINARY_DIR}/installed/dravoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/installed/dravoConfig.cmake
              ${PROJECT_BINARY_DIR}/installed/dravoConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/dravo_song.cmake
        DESTINATION ${package_dir} COMPONENT dev)
# relative to the .pc file, so that the prefix given to cmake --install holds; the packages' is
# /usr, where pkg-config then leaves the system's folders out of its flags
if(DRAVO_PACKAGE)
  set(DRAVO_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH DRAVO_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" DRAVO_PC_PREFIX "\${pcfiledir}/${DRAVO_PC_PREFIX}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/dravo.pc.in ${PROJECT_BINARY_DIR}/installed/dravo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/installed/dravo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

if(DRAVO_PACKAGE AND NOT WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/dravo_package.cmake)
endif()

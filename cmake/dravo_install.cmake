# Installing the library: dravo.h, the archive libdravo.a (lib/CMakeLists.txt), dravo-pack (Linux)
# for dravo_add_song, a CMake package (find_package(dravo) gives dravo::dravo and dravo_add_song)
# and dravo.pc for pkg-config.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(FILES ${DRAVO_ARCHIVE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/dravo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(NOT WIN32)
  install(TARGETS dravo-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_target_properties(dravo-pack PROPERTIES EXCLUDE_FROM_ALL OFF)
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
write_basic_package_version_file(${PROJECT_BINARY_DIR}/installed/dravoConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/installed/dravoConfig.cmake
              ${PROJECT_BINARY_DIR}/installed/dravoConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/dravo_song.cmake
        DESTINATION ${package_dir})
# relative to the .pc file, so that the prefix given to cmake --install holds
file(RELATIVE_PATH DRAVO_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" DRAVO_PC_PREFIX "${DRAVO_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/dravo.pc.in ${PROJECT_BINARY_DIR}/installed/dravo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/installed/dravo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian packages (./run.sh package: cpack in a build configured with -DDRAVO_PACKAGE=ON and
# the prefix /usr), one for each install component:
#   dravo         the programs dravo, dravo-pack and dravo-render and their man pages;
#   libdravo-dev  dravo.h, libdravo.a, the CMake package with dravo_add_song, dravo.pc, dravo(3).
# libdravo-dev depends on dravo of the same version rather than carrying a copy of dravo-pack:
# dravo_add_song must pack with the packer of the library's own version (the library's checker
# takes what that packer writes), one file can belong to one package only, and a second copy
# elsewhere would be a packer that no man page describes and nothing keeps in step. The price,
# the player and the renderer beside it, is small, and what they load (SDL2, libgsm) comes with
# libsdl2-dev and libgsm1-dev anyway.
#
# What each package needs is worked out, not listed: dpkg-shlibdeps reads the programs'
# libraries, and the -dev package depends on the packages holding what dravo.pc names (the
# modules of Requires, the libraries of Libs as the compiler finds them), which are also what the
# CMake package links.
#
# lintian finds nothing in either package, its pedantic, informational and experimental tags
# included (./run.sh package fails on an error or a warning). The maintainer's address is a stand-in
# until the project has one, and cmake/debian/copyright says that no licence is chosen yet.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravo)
set(CPACK_PACKAGE_VENDOR "the dravo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "dravo developers <dravo@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME dravo)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
# (cpack indents the lines after the first by one space)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "tracker-music player with songs in telephony codecs
dravo plays an Extended Module (XM) style song in an endless loop through
the sound card, with its samples stored in telephony codecs (A-law, mu-law,
Microsoft and IMA ADPCM, GSM 6.10, TrueSpeech), and steers it from the keys.
.
dravo-pack turns a standard XM file into the packed form and back, and
dravo-render renders a song offline to WAV, as dravo plays it.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libdravo-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "tracker-music player library to put inside a program
libdravo plays a packed XM style song inside a program: on its own audio
device or from the program's audio callback, with the position and events
(rows, notes, cues, loops) as they are heard, exact seeks, pause, volume,
mutes and jumps for music that follows a game.
.
This package holds the static library, its C header, dravo.pc for
pkg-config and a CMake package whose dravo_add_song packs a song into a
program at build time.")

# What Debian asks of every package: the copyright and, this being a native package, the
# changelog in Debian's form (made from CHANGELOG.md) in /usr/share/doc/PACKAGE (the top
# CMakeLists.txt links the programs with Debian's hardening). Stripped (cpack's install), the
# programs and the archive also lose the compiler's .comment notes and the archive its debugging
# sections, as Debian's packaging tools strip them.
find_program(DRAVO_GZIP gzip REQUIRED)
foreach(component programs dev)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  execute_process(COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
                          -DOUTPUT=${PROJECT_BINARY_DIR}/debian/${package}/changelog -DPACKAGE=${package}
                          -DMAINTAINER=${CPACK_PACKAGE_CONTACT} -DGZIP=${DRAVO_GZIP}
                          -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/${package}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
             ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake)
get_filename_component(archive_name ${DRAVO_ARCHIVE} NAME)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  set(installed \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX})
  foreach(program dravo dravo-pack dravo-render)
    execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment \${installed}/${CMAKE_INSTALL_BINDIR}/\${program}
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()" COMPONENT programs)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND ${CMAKE_STRIP} --strip-debug --remove-section=.comment
                          \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/${archive_name}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT dev)

# the packages holding what dravo.pc names
find_program(DRAVO_DPKG_QUERY dpkg-query REQUIRED)
set(needed_files "")
foreach(module ${DRAVO_PC_REQUIRES})
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=pcfiledir ${module}
                  OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND needed_files ${folder}/${module}.pc)
endforeach()
string(REGEX MATCHALL "-l[^ ]+" libraries "${DRAVO_PC_LIBS}")
foreach(library ${libraries})
  string(SUBSTRING ${library} 2 -1 name)
  set(found "")
  foreach(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX} ${CMAKE_STATIC_LIBRARY_SUFFIX})
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${name}${suffix}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}")
      cmake_path(NORMAL_PATH path OUTPUT_VARIABLE found)
      break()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "The Debian packages: the compiler finds no library for ${library}")
  endif()
  list(APPEND needed_files ${found})
endforeach()
set(dev_depends "")
foreach(file ${needed_files})
  execute_process(COMMAND ${DRAVO_DPKG_QUERY} -S ${file} OUTPUT_VARIABLE owner RESULT_VARIABLE status
                  ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The Debian packages: no package holds ${file}, which dravo.pc needs")
  endif()
  string(REGEX REPLACE "^([^:,]+).*" "\\1" owner "${owner}")
  list(APPEND dev_depends ${owner})
endforeach()
list(REMOVE_DUPLICATES dev_depends)
list(SORT dev_depends)
string(REPLACE ";" ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${dev_depends}")
message(STATUS "libdravo-dev depends on dravo (= ${PROJECT_VERSION}), ${CPACK_DEBIAN_DEV_PACKAGE_DEPENDS}")

include(CPack)
cpack_add_component(programs DISPLAY_NAME "dravo")
cpack_add_component(dev DISPLAY_NAME "libdravo-dev" DEPENDS programs)

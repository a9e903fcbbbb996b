# Makes the library's archive: every object of its rooms linked into one relocatable object, in
# which the library keeps every name but its entry points' (dravo_*) to itself, so that no name of
# a host's meets one of ours. Names that stay in place are made local; names the linker matches
# across objects (weak and COMDAT definitions: inline functions, template instances) cannot be
# local, since a host defining the same instance would have the linker drop our copy and leave our
# references to nothing: those take the prefix dravo_ instead. On ELF only the weak ones do; on
# COFF, where nm cannot tell a COMDAT definition from any other, every name does.
# Usage: cmake -DCXX= -DNM= -DOBJCOPY= -DAR= -DRANLIB= -DOBJECTS=<file listing the objects>
#              -DOBJECT=<relocatable object> -DARCHIVE=<libdravo.a> -P dravo_archive.cmake
file(STRINGS ${OBJECTS} objects)
execute_process(COMMAND ${CXX} -r -nostdlib -o ${OBJECT} ${objects} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the library's objects do not link into one")
endif()
file(READ ${OBJECT} magic LIMIT 4 HEX)
if(NOT magic STREQUAL "7f454c46")
  # COFF: every name the object defines takes the prefix, by a rewrite of its names alone
  execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/coff_prefix.py ${OBJECT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the library's names could not be kept to itself")
  endif()
else()
  execute_process(COMMAND ${NM} --defined-only --extern-only ${OBJECT} RESULT_VARIABLE status
                  OUTPUT_VARIABLE listing)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${OBJECT}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(prefixed "")
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-fA-F]+ [WwVvu] (.+)$")
      list(APPEND prefixed ${CMAKE_MATCH_1})
    endif()
  endforeach()
  execute_process(COMMAND ${READELF} -gW ${OBJECT} RESULT_VARIABLE status OUTPUT_VARIABLE groups)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read ${OBJECT}")
  endif()
  string(REGEX MATCHALL "COMDAT group section \\[ *[0-9]+\\] `[^']*' \\[[^]]+\\]" headers "${groups}")
  foreach(header ${headers})
    string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" signature "${header}")
    list(APPEND prefixed ${signature})
  endforeach()
  list(REMOVE_DUPLICATES prefixed)
  set(renames "")
  foreach(name ${prefixed})
    if(NOT name MATCHES "^dravo_")
      string(APPEND renames "${name} dravo_${name}\n")
    endif()
  endforeach()
  file(WRITE ${OBJECT}.renames "${renames}")
  execute_process(COMMAND ${OBJCOPY} --redefine-syms=${OBJECT}.renames --wildcard --keep-global-symbol=dravo_*
                          ${OBJECT}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJCOPY} could not keep the library's names to itself")
  endif()
endif()
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${AR} qc ${ARCHIVE} ${OBJECT} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${RANLIB} ${ARCHIVE} COMMAND_ERROR_IS_FATAL ANY)

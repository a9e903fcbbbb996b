# Fails when the library's archive defines a name that a host's own could meet, or lacks the entry
# points. A name of the archive's is one of:
# - an entry point: a C name, dravo_*;
# - the engine's: a C++ name of namespace dravo, or of a template over one of its types (the
#   mangled name holds the namespace's nested name, N5dravo);
# - the compiler's instance of a system header's template or inline function (namespace std and
#   __gnu_cxx; the printf family, which mingw-w64's stdio.h defines inline for C++) or a name of
#   its own (DW.ref.*, .refptr.*), always weak or unique (ELF) or COMDAT (COFF): the linker folds
#   it with a C++ host's identical copy, as it folds the host's own instances, and a program
#   defines none such of its own;
# - AddressSanitizer's indicator of a global (__odr_asan.NAME), judged as NAME.
# So a plain C name outside dravo_ fails, weak or not (a host's strong one would take its place
# in our calls), and so does a C++ name outside namespace dravo that is not such an instance.
# Usage: cmake -DNM=<nm> -DOBJDUMP=<objdump> -DARCHIVE=<libdravo.a> -P check_archive.cmake
execute_process(COMMAND ${NM} --defined-only --extern-only ${ARCHIVE}
                RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE complaint)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${ARCHIVE}: ${complaint}")
endif()
# COFF: the names that lead a COMDAT section, which nm lists as any other definition
execute_process(COMMAND ${OBJDUMP} -h ${ARCHIVE}
                RESULT_VARIABLE status OUTPUT_VARIABLE sections ERROR_VARIABLE complaint)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${ARCHIVE}: ${complaint}")
endif()
string(REGEX MATCHALL "\\(COMDAT [^ ]+ [0-9]+\\)" comdats "${sections}")
list(TRANSFORM comdats REPLACE "^\\(COMDAT ([^ ]+) [0-9]+\\)$" "\\1")
string(JOIN "\n" comdat_names ${comdats})
set(comdat_names "\n${comdat_names}\n")

string(REPLACE "\n" ";" lines "${listing}")
set(foreign "")
set(entry_points 0)
set(engine 0)
set(shared 0)
foreach(line ${lines})
  # "ADDRESS TYPE NAME" lines; the member headers ("object.o:") and blank lines carry no symbol
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  # AddressSanitizer's indicator of a global is named after it and goes as the global goes
  if(name MATCHES "^__odr_asan\\.(.+)$")
    set(name ${CMAKE_MATCH_1})
  endif()
  if(name MATCHES "^dravo_")
    math(EXPR entry_points "${entry_points} + 1")
  elseif(name MATCHES "^_Z.*N[rVKRO]*5dravo")
    math(EXPR engine "${engine} + 1")
  elseif(name MATCHES "^_Z(Z|GV|T[VISHW])*N?[rVKRO]*(S[tabsiod]|9__gnu_cxx)"
         OR name MATCHES "^_Z[0-9]+v?(f|s|sn)?printf[A-Z]" OR name MATCHES "^(DW\\.ref|\\.refptr)\\.")
    string(FIND "${comdat_names}" "\n${name}\n" at)
    if(type MATCHES "^[WwVvu]$" OR NOT at EQUAL -1)
      math(EXPR shared "${shared} + 1")
    else()
      list(APPEND foreign "${name} (not weak)")
    endif()
  else()
    list(APPEND foreign ${name})
  endif()
endforeach()
if(foreign)
  list(REMOVE_DUPLICATES foreign)
  list(JOIN foreign "\n  " shown)
  message(FATAL_ERROR "${ARCHIVE} defines names a host's own could meet:\n  ${shown}")
endif()
if(entry_points LESS 10)
  message(FATAL_ERROR "${ARCHIVE} defines ${entry_points} dravo_ names: not the library")
endif()
message(STATUS "${ARCHIVE}: ${entry_points} entry points, ${engine} names of namespace dravo, "
               "${shared} of the compiler's shared instances")

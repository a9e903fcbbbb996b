# Fails when a source in a room includes a header from a room that is not below its own. The
# rooms, top to bottom: app, tools and web (the browser build's modules); lib (the library);
# output and authoring, side by side;
# replay; mixer; song; codec; base, with data (the carried song) beside it; include (the library's
# public header, which any room may include and which includes nothing of dravo's) below them all.
# Rooms side by side include nothing of each other, and no exception is allowed. The program (app)
# is a client of the library: it includes its own files, include/ and its generated song header
# only; the intro build's program (app/intro/) drives the engine itself, to stay small. tests/
# and bench/ may include anything.
# Usage: cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
set(rooms include base data codec song mixer replay output authoring lib app tools web)
set(ranks -1      0    0    1     2    3     4      5      5         6   7   7     7)

set(faults "")
foreach(room ${rooms})
  list(FIND rooms ${room} index)
  list(GET ranks ${index} own_rank)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${room}/*.cpp ${SOURCE_DIR}/${room}/*.h)
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" header_room "${header}")
      if(header_room STREQUAL room)
        continue()
      endif()
      # the program is a client of the library: beside its own files, it includes the library's
      # header and the song header that dravo_add_song generates, nothing of the engine
      # (app/intro/, the intro build's program, drives the engine itself to stay small: it keeps
      # to the rooms below app, as tools do)
      if(room STREQUAL "app" AND NOT file MATCHES "^app/intro/")
        if(NOT header_room STREQUAL "include" AND NOT header STREQUAL "song_packed.h")
          list(APPEND faults "${file} -> ${header} (the program includes only include/ and app/)")
        endif()
        continue()
      endif()
      list(FIND rooms "${header_room}" header_index)
      if(header_index LESS 0)
        list(APPEND faults "${file} -> ${header} (in no room)")
        continue()
      endif()
      list(GET ranks ${header_index} header_rank)
      if(NOT header_rank LESS own_rank)
        list(APPEND faults "${file} -> ${header}")
      endif()
    endforeach()
    # nor through the system's search path
    if(room STREQUAL "app" AND NOT file MATCHES "^app/intro/")
      file(STRINGS ${SOURCE_DIR}/${file} system_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<[^/>]+/")
      foreach(line ${system_includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^/>]+)/.*" "\\1" header_room "${line}")
        list(FIND rooms "${header_room}" header_index)
        if(header_index GREATER_EQUAL 0 AND NOT header_room MATCHES "^(include|app)$")
          list(APPEND faults "${file} -> ${line} (the program includes only include/ and app/)")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "includes from a room to one that is not below it:\n  ${listed}")
endif()

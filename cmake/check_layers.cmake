# Fails when a source under app/, output/, replay/, mixer/ or song/ includes a header from a
# folder above its own. Layers, top to bottom: app, output, replay, mixer, song. The loader
# setting the song's tick handler to the sequencer is the one upward include allowed.
# Usage: cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
set(layers song mixer replay output app)
set(allowed "song/song_load.cpp -> replay/sequencer.h")

set(faults "")
foreach(folder ${layers})
  list(FIND layers ${folder} own_rank)
  file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" header_folder "${header}")
      list(FIND layers "${header_folder}" header_rank)
      if(header_rank GREATER own_rank AND NOT "${file} -> ${header}" STREQUAL allowed)
        list(APPEND faults "${file} -> ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "includes from a lower folder to a higher one:\n  ${listed}")
endif()

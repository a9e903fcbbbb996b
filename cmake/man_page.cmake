# Run as a script: -DSCDOC= -DGZIP= -DINPUT=page.scd -DOUTPUT=page.gz -DVERSION=
# The page through scdoc, its footer naming dravo's version, gzipped as Debian keeps man pages
# (-9n: no name or time stamp in the file).
file(READ "${INPUT}" text)
string(REGEX REPLACE "^([^\n]*\\([1-9]\\))\n" "\\1 \"dravo ${VERSION}\"\n" text "${text}")
get_filename_component(page "${OUTPUT}" NAME_WLE)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(WRITE "${folder}/${page}.scd" "${text}")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${folder}/${page}.scd" OUTPUT_FILE "${folder}/${page}"
                RESULT_VARIABLE status ERROR_VARIABLE error)
file(REMOVE "${folder}/${page}.scd")
if(NOT status EQUAL 0)
  file(REMOVE "${folder}/${page}")
  message(FATAL_ERROR "scdoc refused ${INPUT}: ${error}")
endif()
execute_process(COMMAND "${GZIP}" -9nf "${folder}/${page}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${folder}/${page}")
endif()

# Turns the packed song INPUT (named NAME in the comment) into a C++ source OUTPUT that defines
# song_packed and its size.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from ${NAME} at build time; do not edit.
#include \"data/song_data.h\"

alignas(16) const uint8_t song_packed[${size} + 1] = {
${bytes}
};
const uint32_t song_packed_size = ${size};
")

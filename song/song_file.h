// A song from a file, as the player takes it: a packed song, or an XM file packed on the way in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the regular file at path and turns it into a checked packed stream: a file that begins as
// an XM file does is packed with the packer's defaults (so it sounds as its packed form will), any
// other is taken as a packed song. False with *error saying why (cannot be read, not a regular
// file, a fault the XM reader, the packer or the stream check names). For an XM file *warnings
// gets what the reader and the packer warn of, and where the song plays differently from a
// tracker (dravo-pack check tells that of a packed file).
// The largest file taken: every size in both formats and in the player is 32 bits.
constexpr uint64_t song_file_max = uint64_t{1} << 31;

bool song_file_read(const std::string& path, std::vector<uint8_t>* stream, std::string* error,
                    std::vector<std::string>* warnings);

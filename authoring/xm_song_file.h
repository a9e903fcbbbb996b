// A song file as dravo SONG takes it where the packer is: an XM file, packed on the way in, or a
// packed song.
#pragma once

#include <cstddef>

#include "song/song_file.h"

namespace dravo {

// Reads the regular file at path and turns it into a checked packed stream: a file that begins as
// an XM file does is packed with its samples kept whole (pcm: they sound exactly as the XM holds
// them) and the packer's default behaviour, any other is taken as a packed song. False with error[error_size] saying why, cut to fit (as
// song_file_read_bytes, or a fault the XM reader, the packer or the stream check names). For an
// XM file warn, when not null, is called with each thing the reader and the packer warn of, and
// where the song plays differently from a tracker (dravo-pack check tells that of a packed file).
bool xm_song_file_read(const char* path, SongFile* file, char* error, size_t error_size,
                       void (*warn)(const char* text));

}  // namespace dravo

/*
 * Reads a song file from disk and turns it into a checked packed stream. The file can be an XM
 * file, which is read, compared against tracker behaviour and packed, or a packed song, which is
 * taken unchanged. looks_like_a_song is handed to song_file_read_bytes to check the first bytes,
 * so a bad header is refused before the whole file is read. read_song then converts the full
 * bytes. xm_song_file_read copies the result into a block that the SongFile owns and frees the raw
 * bytes on every path.
 */
#include "authoring/xm_song_file.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "authoring/differences.h"
#include "authoring/pack.h"
#include "authoring/xm.h"
#include "base/memory.h"
#include "codec/codec_format.h"
#include "song/song_check.h"

namespace dravo {

namespace {

bool read_song(const SongFile& bytes, std::vector<uint8_t>* stream, std::string* error,
               std::vector<std::string>* warnings) {
    // Anything that does not start as an XM does is treated as a packed song: it must pass the
    // full stream check and is then copied byte for byte.
    if (!song_file_starts_as_xm(bytes.stream, bytes.size)) {
        if (!song_check(bytes.stream, bytes.size, error)) {
            *error = "not an XM file, nor a well-formed packed song: " + *error;
            return false;
        }
        stream->assign(bytes.stream, bytes.stream + bytes.size);
        return true;
    }
    XmSong xm;
    // xm_read leaves xm unspecified on failure, so nothing below may run.
    if (!xm_read(bytes.stream, bytes.size, &xm, error, warnings)) return false;
    // the samples kept whole, as the XM holds them; the behaviour the packer's default
    PackOptions whole;
    whole.codec = CODEC_PCM;
    // The differences are added to the same warnings list before packing, with the same options
    // the packer uses.
    song_find_differences(xm, pack_behaviour(xm, whole), warnings);
    return pack_xm(xm, whole, stream, error, warnings);
}

// What the first bytes tell: an XM file's header, or a packed song's.
bool looks_like_a_song(const uint8_t* head, uint32_t count, char* error, size_t error_size) {
    if (!song_file_starts_as_xm(head, count)) {
        char fault[song_check_fault_size];
        if (song_check_header_text(head, count, fault, sizeof fault)) return true;
        std::snprintf(error, error_size, "not an XM file, nor a well-formed packed song: %s", fault);
        return false;
    }
    std::string why;
    try {
        // more_follows is set only when the head filled the whole look size, so the file may go on
        // past it.
        if (xm_check_header(head, count, count == song_file_look_bytes, &why)) return true;
    } catch (const std::exception&) {
        why = "cannot be read: not enough memory";
    }
    std::snprintf(error, error_size, "%s", why.c_str());
    return false;
}

}  // namespace

bool xm_song_file_read(const char* path, SongFile* file, char* error, size_t error_size,
                       void (*warn)(const char* text)) {
    SongFile bytes{};
    if (!song_file_read_bytes(path, song_file_max, &bytes, error, error_size, looks_like_a_song)) return false;
    std::string why;
    bool read = false;
    try {
        std::vector<uint8_t> stream;
        std::vector<std::string> warnings;
        read = read_song(bytes, &stream, &why, &warnings);
        if (warn != nullptr)
            for (const std::string& w : warnings) warn(w.c_str());
        if (read) {
            // mem_alloc_zeroed takes a uint32_t and gives null for size 0, so null is a fault only
            // when the stream is not empty.
            const auto size = static_cast<uint32_t>(stream.size());
            file->stream = static_cast<uint8_t*>(mem_alloc_zeroed(size));
            file->size = size;
            // Throwing here sends allocation failure down the same catch path as failures from
            // packing.
            if (size != 0 && file->stream == nullptr) throw std::bad_alloc();
            if (size != 0) std::memcpy(file->stream, stream.data(), size);
        }
    } catch (const std::bad_alloc&) {
        why = "cannot be read: not enough memory";
        read = false;
    } catch (const std::exception& e) {
        why = e.what();
        read = false;
    }
    // The raw file bytes are freed whether or not reading succeeded, because file keeps its own
    // copy.
    mem_free(bytes.stream);
    if (!read) {
        // mem_free accepts null, and resetting the SongFile leaves the caller no stale pointer or
        // size.
        mem_free(file->stream);
        *file = SongFile{};
        std::snprintf(error, error_size, "%s", why.c_str());
    }
    return read;
}

}  // namespace dravo

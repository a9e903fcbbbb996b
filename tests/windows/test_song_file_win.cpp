// dravo.exe SONG: the packed song files Windows reads, and the files it refuses, with why.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/song_data.h"
#include "song/song.h"
#include "song/song_file.h"

using namespace dravo;

namespace {

// Binary mode keeps every byte as given, so the packed song on disk matches song_packed exactly;
// an empty string leaves an empty file.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The folder is removed before it is made, so files left by an earlier run that died cannot change
// a case.
TEST(SongFile, ReadsPackedSongsAndSaysWhyOthersAreRefused) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "dravo-song-file-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "a folder");
    const std::string packed(reinterpret_cast<const char*>(song_packed), song_packed_size);
    write_file((folder / "song.pack").string(), packed);
    // One byte short of the whole song, so the reader must refuse it part way and name a byte.
    write_file((folder / "cut.pack").string(), packed.substr(0, packed.size() - 1));
    write_file((folder / "song.xm").string(), "eXtended moDule: a song" + std::string(400, '\0'));
    write_file((folder / "empty").string(), "");
    struct Case {
        const char* name;
        const char* message;  // the start of the error; nullptr: read
    };
    const Case cases[] = {
        {"song.pack", nullptr},
        {"cut.pack", "not a well-formed packed song: byte "},
        {"song.xm", "an XM file: pack it with dravo-pack first"},
        {"empty", "not a well-formed packed song: byte 0: "},
        {"a folder", "is a directory, not a file"},
        {"missing", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFile file{};
        char error[1024] = "";
        const bool read =
            song_file_read_packed((folder / c.name).string().c_str(), &file, error, sizeof error);
        if (c.message == nullptr) {
            ASSERT_TRUE(read) << error;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.stream), file.size), packed);
        } else {
            EXPECT_FALSE(read);
            // rfind at position 0 only checks that the error begins with the message, because the
            // rest (a byte number, the system's wording) may differ.
            EXPECT_EQ(std::string(error).rfind(c.message, 0), 0u) << error;
            // A refused read must leave the stream unset.
            EXPECT_EQ(file.stream, nullptr);
        }
        // Runs for every case, read or refused.
        mem_free(file.stream);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

// The events a host reads, song by song: every row, note, cue, loop and the end of two passes of the
// carried song and of each song in ../shared/xm, counted and hashed as the library gave them when
// the table below was written. A change to how the events are made that changes one of them shows
// here, with the song it changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "data/song_data.h"
#include "include/dravo.h"
#include "tests/support/xm_songs.h"

namespace {

constexpr uint32_t rate = 44100;

// The events' count and a hash of every field of each, in order.
struct EventSum {
    uint64_t count = 0;
    uint64_t hash = 14695981039346656037u;  // FNV-1a

    void add(uint64_t value) {
        for (int k = 0; k < 8; ++k) {
            hash ^= (value >> (8 * k)) & 0xFF;
            hash *= 1099511628211u;
        }
    }
    void add(const DravoEvent& e) {
        count += 1;
        add(e.frame);
        for (const int32_t field : {e.kind, e.order, e.row, e.channel, e.note, e.instrument, e.value})
            add(static_cast<uint64_t>(static_cast<uint32_t>(field)));
    }
};

// Two passes pulled (at most twenty minutes of them), the events read after every chunk.
EventSum events_of(const std::vector<uint8_t>& packed, uint64_t* lost) {
    EventSum sum;
    char error[512] = "";
    DravoPlayer* player = dravo_open(packed.data(), packed.size(), rate, error, sizeof error);
    EXPECT_NE(player, nullptr) << error;
    if (player == nullptr) return sum;
    dravo_set_loops(player, 1);
    std::vector<int16_t> out(2 * 4096);
    DravoEvent events[256];
    for (uint64_t pulled = 0; pulled < uint64_t{20} * 60 * rate; pulled += 4096) {
        const size_t got = dravo_render(player, out.data(), 4096);
        for (size_t n; (n = dravo_events(player, events, 256)) > 0;)
            for (size_t k = 0; k < n; ++k) sum.add(events[k]);
        if (got < 4096) break;
    }
    *lost = dravo_events_lost(player);
    dravo_close(player);
    return sum;
}

std::vector<uint8_t> packed_xm(const std::string& path) {
    const std::vector<uint8_t> bytes = read_bytes(path);
    XmSong xm;
    std::string error;
    std::vector<uint8_t> stream;
    if (!xm_read(bytes.data(), bytes.size(), &xm, &error) || !pack_xm(xm, PackOptions{}, &stream, &error)) return {};
    return stream;
}

struct Known {
    const char* song;  // a file of ../shared/xm without .xm, or "carried"
    uint64_t count;
    uint64_t hash;
};

const Known known[] = {
    {"carried", 2052, 0x61cfe0f5370ed755u},
    {"edge_openmpt_test", 136, 0x5c6baf2c921e0ac3u},
    {"libxm_arpeggio", 344, 0xb556ad2370bfa74u},
    {"libxm_note-delay", 360, 0x2dda49c9688512d8u},
    {"libxm_pattern-delay", 396, 0xc5638bdfe0e12c79u},
    {"libxm_pitch-slides-amiga", 46, 0x76efd5f4ea8f8649u},
    {"libxm_pitch-slides", 196, 0xbd985b97fcda2c3u},
    {"libxm_position-jump", 164, 0xa136a4838e36ed8cu},
    {"libxm_retrigger-effect-multi", 622, 0xa15b7adf2439b40cu},
    {"libxm_tremolo", 122, 0x51ffedb431b9867bu},
    {"libxm_vibrato", 176, 0x349a25e9b45ff9acu},
    {"libxm_volume-envelope", 454, 0xd75b49ef255b37c0u},
    {"libxmp_ft2_kxx", 278, 0x91da5fd93f89313du},
    {"libxmp_pattern_jump_ft2_break", 42, 0x9a225cf569dd81bau},
    {"song_drozerix_bit_loader", 6240, 0x1b39a7ce4cc71bddu},
    {"song_drozerix_dream_candy", 46456, 0xcd39058f247cc190u},
    {"song_totsnuk_mj_totsnuk01", 314, 0xe5d7f43b97bd7159u},
};

TEST(DravoEvents, EverySongGivesTheEventsItGaveWhenChecked) {
    const std::vector<std::string> files = shared_xm_files();
    if (files.empty()) std::fprintf(stderr, "../shared/xm is absent: the carried song only\n");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> songs = {
        {"carried", std::vector<uint8_t>(song_packed, song_packed + song_packed_size)}};
    for (const std::string& path : files) {
        const size_t slash = path.find_last_of('/');
        songs.push_back({path.substr(slash + 1, path.size() - slash - 4), packed_xm(path)});
    }
    for (const auto& [name, packed] : songs) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(packed.empty());
        uint64_t lost = 0;
        const EventSum sum = events_of(packed, &lost);
        EXPECT_EQ(lost, 0u);
        const Known* found = nullptr;
        for (const Known& k : known)
            if (name == k.song) found = &k;
        if (found == nullptr) {
            ADD_FAILURE() << "no known events: {\"" << name << "\", " << sum.count << ", 0x" << std::hex << sum.hash
                          << "u},";
            continue;
        }
        EXPECT_EQ(sum.count, found->count) << "{\"" << name << "\", " << sum.count << ", 0x" << std::hex << sum.hash << "u},";
        EXPECT_EQ(sum.hash, found->hash) << "{\"" << name << "\", " << std::dec << sum.count << ", 0x" << std::hex
                                         << sum.hash << "u},";
    }
}

}  // namespace

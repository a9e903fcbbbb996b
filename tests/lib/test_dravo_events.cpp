// The events a host reads, song by song: every row, note, cue, loop and the end of two passes of the
// carried song and of each song in ../shared/xm (packed with each behaviour, dravo's own and
// FT2's), counted and hashed as the library gave them when the table below was written. A change
// to how the events are made that changes one of them shows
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

using namespace dravo;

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

// Two passes pulled (at most twenty minutes of them) in tenths of a second, the events read every
// two seconds, as seldom as a host may: the player keeps that much of any song.
EventSum events_of(const std::vector<uint8_t>& packed, uint64_t* lost) {
    EventSum sum;
    char error[512] = "";
    DravoPlayer* player = dravo_open(packed.data(), packed.size(), rate, error, sizeof error);
    EXPECT_NE(player, nullptr) << error;
    if (player == nullptr) return sum;
    dravo_set_loops(player, 1);
    constexpr size_t chunk = rate / 10;
    std::vector<int16_t> out(2 * chunk);
    DravoEvent events[256];
    for (uint64_t chunks = 1; chunks <= uint64_t{20} * 60 * 10; ++chunks) {
        const size_t got = dravo_render(player, out.data(), chunk);
        if (chunks % 20 == 0 || got < chunk)
            for (size_t n; (n = dravo_events(player, events, 256)) > 0;)
                for (size_t k = 0; k < n; ++k) sum.add(events[k]);
        if (got < chunk) break;
    }
    *lost = dravo_events_lost(player);
    dravo_close(player);
    return sum;
}

struct Known {
    const char* song;  // a file of ../shared/xm without .xm and its behaviour, or "carried"
    uint64_t count;
    uint64_t hash;
};

const Known known[] = {
    {"carried", 2052, 0x61cfe0f5370ed755u},
    {"edge_openmpt_test dravo", 136, 0x5c6baf2c921e0ac3u},
    {"edge_openmpt_test ft2", 136, 0x3841b36d4dcbe8f7u},
    {"libxm_arpeggio dravo", 344, 0xb556ad2370bfa74u},
    {"libxm_arpeggio ft2", 344, 0xb556ad2370bfa74u},
    {"libxm_note-delay dravo", 360, 0x2dda49c9688512d8u},
    {"libxm_note-delay ft2", 366, 0x4e6dbca7594b1763u},
    {"libxm_pattern-delay dravo", 396, 0xc5638bdfe0e12c79u},
    {"libxm_pattern-delay ft2", 400, 0xc48e8b010087011fu},
    {"libxm_pitch-slides-amiga dravo", 46, 0x76efd5f4ea8f8649u},
    {"libxm_pitch-slides-amiga ft2", 46, 0x76efd5f4ea8f8649u},
    {"libxm_pitch-slides dravo", 196, 0xbd985b97fcda2c3u},
    {"libxm_pitch-slides ft2", 196, 0xbd985b97fcda2c3u},
    {"libxm_position-jump dravo", 164, 0xa136a4838e36ed8cu},
    {"libxm_position-jump ft2", 92, 0x54ad9aca80a14dabu},
    {"libxm_retrigger-effect-multi dravo", 622, 0xa15b7adf2439b40cu},
    {"libxm_retrigger-effect-multi ft2", 693, 0xe25902e232ce7fc5u},
    {"libxm_tremolo dravo", 122, 0x51ffedb431b9867bu},
    {"libxm_tremolo ft2", 122, 0x8609fe9597e4aa0bu},
    {"libxm_vibrato dravo", 176, 0x349a25e9b45ff9acu},
    {"libxm_vibrato ft2", 176, 0x349a25e9b45ff9acu},
    {"libxm_volume-envelope dravo", 454, 0xd75b49ef255b37c0u},
    {"libxm_volume-envelope ft2", 454, 0xd75b49ef255b37c0u},
    {"libxmp_ft2_kxx dravo", 278, 0x91da5fd93f89313du},
    {"libxmp_ft2_kxx ft2", 254, 0x546ffc4e55033707u},
    {"libxmp_pattern_jump_ft2_break dravo", 42, 0x9a225cf569dd81bau},
    {"libxmp_pattern_jump_ft2_break ft2", 42, 0x9a225cf569dd81bau},
    {"song_drozerix_bit_loader dravo", 6240, 0x1b39a7ce4cc71bddu},
    {"song_drozerix_bit_loader ft2", 6240, 0x457153d80f43dc15u},
    {"song_drozerix_dream_candy dravo", 46456, 0xcd39058f247cc190u},
    {"song_drozerix_dream_candy ft2", 46456, 0xb061141de0f1c3a0u},
    {"song_totsnuk_mj_totsnuk01 dravo", 314, 0xe5d7f43b97bd7159u},
    {"song_totsnuk_mj_totsnuk01 ft2", 314, 0xe5d7f43b97bd7159u},
};

TEST(DravoEvents, EverySongGivesTheEventsItGaveWhenChecked) {
    const std::vector<std::string> files = shared_xm_files();
    if (files.empty()) std::fprintf(stderr, "../shared/xm is absent: the carried song only\n");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> songs = {
        {"carried", std::vector<uint8_t>(song_packed, song_packed + song_packed_size)}};
    for (const std::string& path : files) {
        const size_t slash = path.find_last_of('/');
        const std::string name = path.substr(slash + 1, path.size() - slash - 4);
        songs.push_back({name + " dravo", packed_xm(path, BEHAVIOUR_DRAVO)});
        songs.push_back({name + " ft2", packed_xm(path, BEHAVIOUR_FT2)});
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

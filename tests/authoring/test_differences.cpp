// The warnings about cells that dravo plays differently from a tracker: which cells raise them,
// which look alike but do not, and how a kind is counted and located.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "authoring/differences.h"
#include "song/effect.h"

namespace {

// Two channels, patterns 0 and 1 of 4 rows; the order list plays 1 then 0, so pattern 1's cells
// come first.
XmSong two_patterns() {
    XmSong song;
    song.channel_count = 2;
    song.song_length = 2;
    song.order_table[0] = 1;
    song.order_table[1] = 0;
    song.patterns.assign(2, XmPattern{});
    for (XmPattern& p : song.patterns) {
        p.rows = 4;
        p.cells.assign(8, Cell{});
    }
    return song;
}

std::vector<std::string> differences(const XmSong& song) {
    std::vector<std::string> warnings;
    song_find_differences(song, BEHAVIOUR_DRAVO, &warnings);
    return warnings;
}

}  // namespace

TEST(Differences, CellsThatPlayDifferentlyAreNamed) {
    const struct {
        Cell cell;
        const char* warning;  // nullptr: plays as in a tracker
    } cases[] = {
        {{0, 0, 0, EFFECT_KEY_OFF, 0x04}, "Kxx above K00"},
        {{0, 0, 0, EFFECT_KEY_OFF, 0x00}, nullptr},
        {{0, 0, 0x62, 0, 0}, "volume-column slides"},
        {{0, 0, 0x71, 0, 0}, "volume-column slides"},
        {{0, 0, 0x60, 0, 0}, nullptr},
        {{0, 0, 0x40, 0, 0}, nullptr},
        {{0, 0, 0, EFFECT_TREMOLO, 0x44}, "tremolo"},
        {{0, 0, 0, EFFECT_ARPEGGIO, 0x37}, "arpeggio"},
        {{0, 0, 0, EFFECT_ARPEGGIO, 0x00}, nullptr},
        {{49, 1, 0, 0, 0}, nullptr},
        {{49, 1, 0xF4, 0, 0}, "volume-column tone portamento"},
        {{0, 0, 0xF4, 0, 0}, nullptr},
        {{0, 0, 0, EFFECT_TREMOR, 0x21}, "tremor"},
        {{49, 1, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_DELAY, 0)}, "ED0 with a note"},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_DELAY, 0)}, nullptr},
        {{0, 0, 0xB0, 0, 0}, "B0 sets the vibrato depth"},
        {{0, 0, 0xB3, 0, 0}, nullptr},
        {{0, 0, 0, EFFECT_ENVELOPE_POSITION, 0x10}, "Lxx"},
        {{0, 0, 0, EFFECT_SET_PANNING, 0xFF}, "panning is mirrored"},
        {{0, 0, 0, EFFECT_SET_PANNING, 0x80}, nullptr},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_SET_PANNING, 3)}, "panning is mirrored"},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_SET_PANNING, 8)}, nullptr},
        {{0, 0, 0xC8, 0, 0}, nullptr},
        {{0, 0, 0xC0, 0, 0}, "panning is mirrored"},
        {{0, 0, 0, EFFECT_PANNING_SLIDE, 0x10}, "panning is mirrored"},
        // one fine slide direction alone: its memory is its own
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_FINE_VOLUME_UP, 0)}, nullptr},
    };
    for (const auto& c : cases) {
        XmSong song = two_patterns();
        song.patterns[0].cells[5] = c.cell;  // row 2, channel 1
        const std::vector<std::string> warnings = differences(song);
        const std::string cell = std::to_string(c.cell.effect) + "/" + std::to_string(c.cell.parameter) +
                                 "/" + std::to_string(c.cell.volume);
        if (c.warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << cell << ": " << warnings[0];
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << cell;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("(1 cell, first at order 1, row 2, channel 1)"), std::string::npos)
            << warnings[0];
    }
}

// Rows and songs: one warning per kind with its count and the first place in playing order;
// EDx only with EEx on the same row; EA0 only when both fine slides are in use; patterns that no
// order plays are left alone; samples panned off centre.
TEST(Differences, KindsAreCountedOnceInPlayingOrder) {
    XmSong song = two_patterns();
    song.patterns[0].cells[0] = Cell{0, 0, 0, EFFECT_ARPEGGIO, 0x47};  // order 1, row 0, channel 0
    song.patterns[1].cells[3] =
        Cell{0, 0, 0, EFFECT_ARPEGGIO, 0x12};  // order 0, row 1, channel 1: first played
    // row 3: a note delay beside a pattern delay; row 2: a note delay on a row without one
    song.patterns[1].cells[6] = Cell{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_DELAY, 2)};
    song.patterns[1].cells[7] = Cell{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_DELAY, 1)};
    song.patterns[1].cells[4] = Cell{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_DELAY, 2)};
    std::vector<std::string> warnings = differences(song);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("arpeggio"), std::string::npos);
    EXPECT_NE(warnings[0].find("(2 cells, first at order 0, row 1, channel 1)"), std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[1].find("EDx on a row with EEx"), std::string::npos);
    EXPECT_NE(warnings[1].find("(1 cell, first at order 0, row 3, channel 0)"), std::string::npos)
        << warnings[1];

    song = two_patterns();
    song.patterns[0].cells[0] = Cell{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_FINE_VOLUME_UP, 2)};
    song.patterns[0].cells[2] = Cell{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_FINE_VOLUME_DOWN, 3)};
    song.patterns[0].cells[4] = Cell{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_FINE_VOLUME_DOWN, 0)};
    warnings = differences(song);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("EA0 and EB0 share one memory"), std::string::npos);

    song = two_patterns();
    song.song_length = 1;  // pattern 0 is never played
    song.patterns[0].cells[0] = Cell{0, 0, 0, EFFECT_KEY_OFF, 0x04};
    song.instruments.assign(1, XmInstrument{});
    song.instruments[0].samples.assign(2, XmSample{});
    song.instruments[0].samples[0].pcm.assign(10, 0);
    song.instruments[0].samples[0].panning = 255;
    warnings = differences(song);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("panning is mirrored"), std::string::npos);
    EXPECT_NE(warnings[0].find("(1 sample set off centre)"), std::string::npos) << warnings[0];
}

// tools/README.md lists the differences from difference_table: one table of those with a warning,
// one of those without, each row the entry's three columns, in the table's order.
TEST(Differences, TheReadmeListsEveryDifference) {
    std::ifstream file(std::string(DRAVO_SOURCE_DIR) + "/tools/README.md");
    ASSERT_TRUE(file.good());
    std::stringstream readme;
    readme << file.rdbuf();
    for (const bool warned : {true, false}) {
        std::string table =
            "| what the song does | what dravo plays | what a tracker plays |\n|---|---|---|\n";
        for (const DifferenceEntry& d : difference_table)
            if (d.warned == warned)
                table += std::string("| ") + d.song_does + " | " + d.dravo_plays + " | " + d.tracker_plays +
                         " |\n";
        const std::string text = readme.str();
        const size_t at = text.find(table);
        // found, and no further row after it
        EXPECT_TRUE(at != std::string::npos && text.compare(at + table.size(), 1, "|") != 0)
            << "tools/README.md should hold this table as it stands:\n"
            << table;
    }
}

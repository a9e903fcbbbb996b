// The warnings about cells that dravo's own behaviour plays differently from FastTracker 2: which
// cells raise them, which look alike but do not, and how a kind is counted and located; FT2's
// behaviour, which plays them as FT2 does, raises none.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "authoring/differences.h"
#include "song/effect.h"

using namespace dravo;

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

std::vector<std::string> differences(const XmSong& song, uint8_t behaviour = BEHAVIOUR_DRAVO) {
    std::vector<std::string> warnings;
    song_find_differences(song, behaviour, &warnings);
    return warnings;
}

}  // namespace

TEST(Differences, CellsThatPlayDifferentlyAreNamed) {
    const struct {
        Cell cell;
        std::vector<const char*> warnings;  // in the registry's order; none: plays as in a tracker
    } cases[] = {
        {{0, 0, 0, EFFECT_KEY_OFF, 0x04}, {"Kxx above K00"}},
        {{0, 0, 0, EFFECT_KEY_OFF, 0x00}, {}},
        {{0, 0, 0x62, 0, 0}, {"volume-column slides"}},
        {{0, 0, 0x71, 0, 0}, {"volume-column slides"}},
        {{0, 0, 0x60, 0, 0}, {}},
        {{0, 0, 0x40, 0, 0}, {}},
        {{0, 0, 0, EFFECT_TREMOLO, 0x44}, {"tremolo (7xy) starts every row"}},
        {{0, 0, 0, EFFECT_ARPEGGIO, 0x37}, {"arpeggio"}},
        {{0, 0, 0, EFFECT_ARPEGGIO, 0x00}, {}},
        {{49, 1, 0, 0, 0}, {}},
        {{49, 1, 0xF4, 0, 0}, {"volume-column tone portamento"}},
        {{0, 0, 0xF4, 0, 0}, {}},
        {{0, 0, 0, EFFECT_TREMOR, 0x21}, {"tremor"}},
        {{49, 1, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_DELAY, 0)}, {"ED0 with a note"}},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_DELAY, 0)}, {}},
        {{0, 0, 0xB0, 0, 0}, {"B0 sets the vibrato depth", "vibrato's sine"}},
        {{0, 0, 0xB3, 0, 0}, {"vibrato's sine"}},
        {{0, 0, 0, EFFECT_VIBRATO, 0x44}, {"vibrato's sine"}},
        {{0, 0, 0, EFFECT_ENVELOPE_POSITION, 0x10}, {"Lxx"}},
        {{0, 0, 0, EFFECT_SET_PANNING, 0xFF}, {"panning is mirrored"}},
        {{0, 0, 0, EFFECT_SET_PANNING, 0x80}, {}},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_SET_PANNING, 3)}, {"E8y sets the panning"}},
        {{0, 0, 0xC8, 0, 0}, {}},
        {{0, 0, 0xC0, 0, 0}, {"panning is mirrored"}},
        {{0, 0, 0xD2, 0, 0}, {"panning is mirrored", "volume-column panning slides"}},
        {{0, 0, 0, EFFECT_PANNING_SLIDE, 0x10}, {"panning is mirrored"}},
        {{0, 0, 0, EFFECT_SET_VOLUME, 0x50}, {"Cxx above C40"}},
        {{0, 0, 0, EFFECT_SET_VOLUME, 0x40}, {}},
        {{0, 0, 0, EFFECT_MULTI_RETRIGGER, 0x21}, {"Rxy counts its ticks"}},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_GLISSANDO, 1)}, {"E3y does nothing"}},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_CUT, 0)}, {"EC0 never cuts"}},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_CUT, 2)}, {}},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_SET_FINETUNE, 2)}, {"E5y changes the sample's finetune"}},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_TREMOLO_CONTROL, 1)}, {"tremolo's ramp wave"}},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_TREMOLO_CONTROL, 2)}, {}},
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_RETRIGGER, 3)}, {"E9y restarts the note alone"}},
        {{49, 1, 0x30, EFFECT_EXTENDED, effect_sub(EXTENDED_NOTE_DELAY, 2)}, {"a note delay (ED1..EDF) takes its volume column"}},
        {{0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x00}, {"H00 reuses"}},
        {{0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x02}, {}},
        // one fine slide direction alone: its memory is its own
        {{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_FINE_VOLUME_UP, 0)}, {}},
    };
    for (const auto& c : cases) {
        XmSong song = two_patterns();
        song.patterns[0].cells[5] = c.cell;  // row 2, channel 1
        const std::string cell = std::to_string(c.cell.effect) + "/" + std::to_string(c.cell.parameter) +
                                 "/" + std::to_string(c.cell.volume);
        const std::vector<std::string> warnings = differences(song);
        ASSERT_EQ(warnings.size(), c.warnings.size()) << cell << (warnings.empty() ? "" : ": " + warnings[0]);
        for (size_t k = 0; k < warnings.size(); ++k) {
            EXPECT_NE(warnings[k].find(c.warnings[k]), std::string::npos) << warnings[k];
            EXPECT_NE(warnings[k].find("(1 cell, first at order 1, row 2, channel 1)"), std::string::npos)
                << warnings[k];
        }
        EXPECT_TRUE(differences(song, BEHAVIOUR_FT2).empty()) << cell << ": FT2's behaviour plays it as FT2";
    }
}

// What a row, a pattern or the song shows: a speed change after a pattern delay on its row, a
// position jump past the end with a restart position, a pattern loop from past row 0, the Amiga
// table.
TEST(Differences, RowsPatternsAndTheSongShowTheirOwn) {
    XmSong song = two_patterns();
    song.patterns[1].cells[2] = Cell{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_DELAY, 2)};
    song.patterns[1].cells[3] = Cell{0, 0, 0, EFFECT_SPEED_TEMPO, 4};  // row 1: the delay, then a speed
    song.patterns[1].cells[5] = Cell{0, 0, 0, EFFECT_SPEED_TEMPO, 4};  // row 2: a speed alone
    song.patterns[0].cells[2] = Cell{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_LOOP, 0)};
    song.patterns[0].cells[4] = Cell{0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_LOOP, 2)};
    song.patterns[0].cells[7] = Cell{0, 0, 0, EFFECT_POSITION_JUMP, 2};
    song.restart_position = 1;
    song.flags = 0;
    const std::vector<std::string> warnings = differences(song);
    const char* expected[] = {"Bxx past the song's end", "EEy lasts y times", "after a pattern loop",
                              "Amiga frequency table"};
    ASSERT_EQ(warnings.size(), std::size(expected));
    for (size_t k = 0; k < warnings.size(); ++k) EXPECT_NE(warnings[k].find(expected[k]), std::string::npos) << warnings[k];
    EXPECT_NE(warnings[1].find("(1 cell, first at order 0, row 1, channel 1)"), std::string::npos) << warnings[1];
    EXPECT_TRUE(differences(song, BEHAVIOUR_FT2).empty());
    // without a restart position the first order is the restart position
    song.restart_position = 0;
    EXPECT_EQ(differences(song).size(), 3u);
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
// one of those without, each row the entry's three columns, in the table's order; every entry is
// dravo's own behaviour's alone.
TEST(Differences, TheReadmeListsEveryDifference) {
    std::ifstream file(std::string(DRAVO_SOURCE_DIR) + "/tools/README.md");
    ASSERT_TRUE(file.good());
    std::stringstream readme;
    readme << file.rdbuf();
    for (const bool warned : {true, false}) {
        std::string table =
            "| what the song does | dravo's own behaviour plays | FT2 (and FT2's behaviour) plays |\n|---|---|---|\n";
        for (const DifferenceEntry& d : difference_table)
            if (d.warned == warned && d.behaviours == IN_DRAVO)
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

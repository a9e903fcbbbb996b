// The XM reader and writer: round trips, real tracker files, and malformed files.
#include <gtest/gtest.h>

#include <functional>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "base/bytes.h"
#include "tests/support/mutation.h"
#include "tests/support/xm_songs.h"
#include "tests/support/xmp_reference.h"

using namespace dravo;

namespace {

// Tests xm_read, xm_write, xm_difference and pack_xm on the song from small_xm_song, on the files
// from shared_xm_files and on damaged copies of written bytes. written writes a song and flags a
// failed write. small_layout finds the pattern and instrument records of the written small song by
// walking the pattern headers and adding fixed record sizes, and the tests for malformed,
// tolerated and mutated files change bytes at those offsets. Round trips compare models with
// xm_difference and, when reference_available, compare libxmp's view of two files through
// reference_load. Each fault must give a message that contains a fixed phrase, and each truncation
// one that starts with "byte ".
std::vector<uint8_t> written(const XmSong& song) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(xm_write(song, &bytes, &error)) << error;
    return bytes;
}

// Offsets of the records in the small song as written.
struct SmallLayout {
    size_t pattern[3];
    size_t instrument[3];
    size_t lead_samples;  // instrument 1's first sample header
};

// Patterns start at byte 336; each is a 9-byte header plus the u16 cell size at offset 7, so if
// pattern 0 held 30 bytes its successor would start at 336 + 9 + 30 = 375. The instrument offsets
// add fixed sizes: a 263-byte header, two 40-byte sample headers, 1000 16-bit samples (2000 bytes)
// and 300 bytes for the second sample, then another 263-byte header. They hold only for
// small_xm_song as written, so changing that song moves them.
SmallLayout small_layout(const std::vector<uint8_t>& b) {
    SmallLayout l{};
    size_t p = 336;
    for (size_t& at : l.pattern) {
        at = p;
        p += 9 + read_u16(b.data() + p + 7);
    }
    l.instrument[0] = p;
    l.lead_samples = p + 263;
    l.instrument[1] = l.lead_samples + 2 * 40 + 1000 * 2 + 300;
    l.instrument[2] = l.instrument[1] + 263;
    return l;
}

}  // namespace

TEST(Xm, WriteThenReadGivesBackEveryField) {
    const XmSong song = small_xm_song();
    const std::vector<uint8_t> bytes = written(song);
    XmSong back;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(xm_read(bytes.data(), bytes.size(), &back, &error, &warnings)) << error;
    EXPECT_EQ(xm_difference(song, back), "");
    EXPECT_TRUE(warnings.empty());
    // a 5-field cell takes the 5-byte form, an empty one the mask 0x80; 8-bit data stays 8-bit
    const SmallLayout l = small_layout(bytes);
    EXPECT_EQ(bytes[l.pattern[0] + 9], 49);
    // Pattern 1 is one row of two empty cells, each written as the single byte 0x80, which is why
    // its cell size is 2.
    EXPECT_EQ(bytes[l.pattern[1] + 9], 0x80);
    EXPECT_EQ(read_u16(bytes.data() + l.pattern[1] + 7), 2);
    // The file ends right after instrument 3's 263-byte header and one 40-byte sample header, with
    // nothing after them.
    EXPECT_EQ(bytes.size(), l.instrument[2] + 263 + 40);
}

TEST(Xm, ModelsThatCannotBeWrittenAreRefused) {
    const std::vector<std::pair<const char*, std::function<void(XmSong&)>>> cases = {
        {"cells", [](XmSong& s) { s.patterns[0].cells.pop_back(); }},
        {"channels", [](XmSong& s) { s.channel_count = 33; }},
        {"note 98", [](XmSong& s) { s.patterns[0].cells[0].note = 98; }},
        {"samples", [](XmSong& s) { s.instruments[0].samples.resize(17); }},
        {"loop", [](XmSong& s) { s.instruments[0].samples[0].loop_length = 801; }},
        {"rows", [](XmSong& s) { s.patterns[1].rows = 0; }},
    };
    // Each change is made alone on a fresh song, must make xm_write fail, and the error must
    // contain the case's key word.
    for (const auto& [expected, change] : cases) {
        XmSong song = small_xm_song();
        change(song);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(xm_write(song, &bytes, &error)) << expected;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

// Writing and packing check a model with one checker: a fault both refuse reads the same.
TEST(Xm, WritingAndPackingNameAModelFaultAlike) {
    // Instruments are counted from 1 in the messages but indexed from 0, while samples count from
    // 0; the loop case is start 200 plus length 801, which ends at 1001, past the sample's 1000
    // samples.
    const std::vector<std::pair<const char*, std::function<void(XmSong&)>>> cases = {
        {"33 channels: 1 to 32 are supported", [](XmSong& s) { s.channel_count = 33; }},
        {"129 instruments: cells select at most 128", [](XmSong& s) { s.instruments.resize(129); }},
        {"pattern 1: 0 rows", [](XmSong& s) { s.patterns[1].rows = 0; }},
        {"pattern 0: 7 cells for 4 rows", [](XmSong& s) { s.patterns[0].cells.pop_back(); }},
        {"row 0, channel 0: note 98 is above 97", [](XmSong& s) { s.patterns[0].cells[0].note = 98; }},
        {"instrument 1: 17 samples; at most 16", [](XmSong& s) { s.instruments[0].samples.resize(17); }},
        {"instrument 1: 13 volume envelope points; at most 12",
         [](XmSong& s) { s.instruments[0].volume_point_count = 13; }},
        {"instrument 1, sample 0: loop type 3", [](XmSong& s) { s.instruments[0].samples[0].loop_type = 3; }},
        {"instrument 1, sample 0: loop 200..1001 lies outside",
         [](XmSong& s) { s.instruments[0].samples[0].loop_length = 801; }},
    };
    for (const auto& [expected, change] : cases) {
        XmSong song = small_xm_song();
        change(song);
        std::vector<uint8_t> bytes;
        std::string written_error, packed_error;
        EXPECT_FALSE(xm_write(song, &bytes, &written_error)) << expected;
        EXPECT_FALSE(pack_xm(song, PackOptions{}, &bytes, &packed_error)) << expected;
        EXPECT_NE(written_error.find(expected), std::string::npos) << written_error;
        // The two messages must match exactly, not just share the key phrase.
        EXPECT_EQ(written_error, packed_error);
    }
}

TEST(Xm, MalformedFilesNameTheFirstFault) {
    const std::vector<uint8_t> base = written(small_xm_song());
    const SmallLayout l = small_layout(base);
    struct Case {
        const char* expected;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // Versions 0x0101 and 0x0105 are refused on either side of 0x0102 to 0x0104, which the
    // older-versions test reads; a song header of 19 bytes is too short, and one of 100000 runs
    // past the end.
    const std::vector<Case> cases = {
        {"byte 0: not an XM file", [](auto& b) { b[0] = 'X'; }},
        {"byte 58: XM version 0x0101", [](auto& b) { write_u16(b.data() + 58, 0x0101); }},
        {"byte 58: XM version 0x0105", [](auto& b) { write_u16(b.data() + 58, 0x0105); }},
        {"byte 60: song header of 19 bytes", [](auto& b) { write_u32(b.data() + 60, 19); }},
        {"byte 60: song header of 100000 bytes runs past", [](auto& b) { write_u32(b.data() + 60, 100000); }},
        {"byte 64: song length 257", [](auto& b) { write_u16(b.data() + 64, 257); }},
        {"byte 68: 0 channels", [](auto& b) { write_u16(b.data() + 68, 0); }},
        {"byte 68: 33 channels", [](auto& b) { write_u16(b.data() + 68, 33); }},
        {"byte 70: 257 patterns", [](auto& b) { write_u16(b.data() + 70, 257); }},
        {"byte 72: 129 instruments", [](auto& b) { write_u16(b.data() + 72, 129); }},
        {"pattern 0: packing type 1", [&](auto& b) { b[l.pattern[0] + 4] = 1; }},
        {"pattern 0: 0 rows", [&](auto& b) { write_u16(b.data() + l.pattern[0] + 5, 0); }},
        {"pattern 2: 257 rows", [&](auto& b) { write_u16(b.data() + l.pattern[2] + 5, 257); }},
        {"pattern 0, row 0, channel 0: note 98", [&](auto& b) { b[l.pattern[0] + 9] = 98; }},
        {"pattern 1, row 0, channel 1: the 1 bytes of cells end",
         [&](auto& b) { write_u16(b.data() + l.pattern[1] + 7, 1); }},
        {"pattern 0: 1 bytes are left",
         [&](auto& b) {
             // Making pattern 0's cell size one larger than its cells need leaves one byte over;
             // the case above sets pattern 1's size to 1, which cuts off its second cell.
             write_u16(b.data() + l.pattern[0] + 7,
                       static_cast<uint16_t>(read_u16(b.data() + l.pattern[0] + 7) + 1));
         }},
        {"instrument 1: header of 28 bytes", [&](auto& b) { write_u32(b.data() + l.instrument[0], 28); }},
        {"instrument 1: 17 samples", [&](auto& b) { write_u16(b.data() + l.instrument[0] + 27, 17); }},
        {"instrument 1: 13 volume envelope points", [&](auto& b) { b[l.instrument[0] + 225] = 13; }},
        {"instrument 1, sample 1: ModPlug", [&](auto& b) { b[l.lead_samples + 40 + 17] = 0xAD; }},
        {"instrument 1, sample 0: 4294967295 bytes of sample data run past",
         [&](auto& b) { write_u32(b.data() + l.lead_samples, 0xFFFFFFFF); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so each file carries exactly one fault.
        std::vector<uint8_t> bytes = base;
        c.change(bytes);
        XmSong song;
        std::string error;
        EXPECT_FALSE(xm_read(bytes.data(), bytes.size(), &song, &error)) << c.expected;
        EXPECT_NE(error.find(c.expected), std::string::npos)
            << "expected \"" << c.expected << "\", got \"" << error << "\"";
    }
}

TEST(Xm, EveryTruncationIsAnError) {
    const std::vector<uint8_t> base = written(small_xm_song());
    // Every prefix length from 0 to one byte short of the whole file must be refused.
    for (size_t size = 0; size < base.size(); ++size) {
        // a copy of exactly the prefix, so the sanitizer sees any read past it
        const std::vector<uint8_t> prefix(base.begin(), base.begin() + static_cast<long>(size));
        XmSong song;
        std::string error;
        ASSERT_FALSE(xm_read(prefix.data(), prefix.size(), &song, &error)) << size;
        // rfind at position 0 checks that the error starts with "byte ".
        ASSERT_EQ(error.rfind("byte ", 0), 0u) << error;
    }
}

TEST(Xm, ToleratedOddsAreReadWithAWarning) {
    const std::vector<uint8_t> base = written(small_xm_song());
    const size_t tone = small_layout(base).lead_samples;  // 16-bit, 1000 samples, loop 200..700
    struct Case {
        const char* warning;
        std::function<void(std::vector<uint8_t>&)> change;
        std::function<void(const XmSample&)> check;
    };
    // Header fields count bytes while warnings count 16-bit samples: a loop length of 1800 bytes
    // is 900 samples from start 200, which ends at 1100 and is cut to 800; a start of 2000 bytes
    // is sample 1000, so the loop is dropped; type bits 3 read as forward.
    const std::vector<Case> cases = {
        {"runs past the sample's 1000 samples; cut", [&](auto& b) { write_u32(b.data() + tone + 8, 1800); },
         [](const XmSample& s) { EXPECT_EQ(s.loop_length, 800u); }},
        {"loop start 1000 lies beyond", [&](auto& b) { write_u32(b.data() + tone + 4, 2000); },
         [](const XmSample& s) {
             EXPECT_EQ(s.loop_type, 0);
             EXPECT_EQ(s.loop_length, 0u);
         }},
        {"loop type 3", [&](auto& b) { b[tone + 14] |= 3; },
         [](const XmSample& s) { EXPECT_EQ(s.loop_type, 1); }},
        {"stereo sample mixed down", [&](auto& b) { b[tone + 14] |= 0x20; },
         [](const XmSample& s) {
             // 500 frames: the first 500 values are the left channel, the next 500, delta-coded
             // afresh, the right one
             const std::vector<int16_t> pcm = test_tone(1000);
             ASSERT_EQ(s.pcm.size(), 500u);
             for (size_t k : {0u, 1u, 250u, 499u}) {
                 // The right half's deltas restart from zero, so the values that originally
                 // continued from pcm[499] decode as pcm[500 + k] - pcm[499], and each frame is
                 // that value plus the left one, shifted right once.
                 const int right = pcm[500 + k] - pcm[499];
                 EXPECT_EQ(s.pcm[k], static_cast<int16_t>((pcm[k] + static_cast<int16_t>(right)) >> 1)) << k;
             }
             // Loop start 200 samples becomes frame 100 once the pairs are mixed down.
             EXPECT_EQ(s.loop_start, 100u);
         }},
        {"7 bytes after the last instrument", [](auto& b) { b.insert(b.end(), 7, 0x55); },
         [](const XmSample& s) { EXPECT_EQ(s.pcm.size(), 1000u); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = base;
        c.change(bytes);
        XmSong song;
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(xm_read(bytes.data(), bytes.size(), &song, &error, &warnings)) << error;
        // Each tolerated change must give exactly one warning, not just a matching one.
        ASSERT_EQ(warnings.size(), 1u) << c.warning;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        c.check(song.instruments[0].samples[0]);
    }
}

// Files in the older layouts (instrument and sample headers, then the patterns, then the sample
// data; 0x0102 with one-byte row counts) read as the same song as a re-saved 0x0104 copy, and
// libxmp reads them the same way; a truncated old file is still an error.
TEST(Xm, OlderVersionsReadAsTheSameSong) {
    const XmSong song = small_xm_song();  // patterns of 4, 1 and 256 rows: the row byte's ends
    for (const uint16_t version : {uint16_t{0x0102}, uint16_t{0x0103}}) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> old;
        std::string error;
        // The optional last argument chooses the older layout; byte 58 then carries that version.
        ASSERT_TRUE(xm_write(song, &old, &error, version)) << error;
        ASSERT_EQ(read_u16(old.data() + 58), version);
        XmSong read;
        std::vector<std::string> warnings;
        ASSERT_TRUE(xm_read(old.data(), old.size(), &read, &error, &warnings)) << error;
        EXPECT_TRUE(warnings.empty());
        // Resaved at the default version, the model must match both its own re-read and the
        // original song.
        const std::vector<uint8_t> resaved = written(read);
        XmSong again;
        ASSERT_TRUE(xm_read(resaved.data(), resaved.size(), &again, &error)) << error;
        EXPECT_EQ(xm_difference(read, again), "");
        EXPECT_EQ(xm_difference(song, read), "");
        // A cut one byte short, at half the file and at byte 400 must each fail in the older
        // layout too.
        for (size_t cut : {old.size() - 1, old.size() / 2, size_t{400}}) {
            XmSong partial;
            EXPECT_FALSE(xm_read(old.data(), cut, &partial, &error)) << cut;
        }

        // Without libxmp installed, only the model comparisons above run for this version.
        if (!reference_available()) continue;
        ReferenceModule a, b;
        ASSERT_TRUE(reference_load(resaved, &a, &error)) << error;
        ASSERT_TRUE(reference_load(old, &b, &error)) << error;
        EXPECT_EQ(a.events, b.events);
        ASSERT_EQ(a.samples.size(), b.samples.size());
        for (size_t s = 0; s < a.samples.size(); ++s) {
            EXPECT_EQ(a.samples[s].length, b.samples[s].length) << s;
            EXPECT_EQ(a.samples[s].loop_start, b.samples[s].loop_start) << s;
        }
    }
}

// Every tracker file reads, and writing it out again changes nothing that a reader sees: our own
// reader gives the same model, and libxmp (when installed) the same patterns, orders, envelopes
// and sample loops as from the original file.
TEST(Xm, RealFilesSurviveARewrite) {
    const std::vector<std::string> files = shared_xm_files();
    // Skips rather than fails when no shared tracker files are found.
    if (files.empty()) GTEST_SKIP() << "the shared XM folder is absent";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> original = read_bytes(path);
        XmSong song;
        std::string error;
        ASSERT_TRUE(xm_read(original.data(), original.size(), &song, &error)) << error;
        const std::vector<uint8_t> rewritten = written(song);
        XmSong again;
        ASSERT_TRUE(xm_read(rewritten.data(), rewritten.size(), &again, &error)) << error;
        EXPECT_EQ(xm_difference(song, again), "");

        if (!reference_available()) continue;
        ReferenceModule a, b;
        ASSERT_TRUE(reference_load(original, &a, &error)) << error;
        ASSERT_TRUE(reference_load(rewritten, &b, &error)) << error;
        EXPECT_EQ(a.channels, b.channels);
        EXPECT_EQ(a.orders, b.orders);
        EXPECT_EQ(a.restart, b.restart);
        EXPECT_EQ(a.speed, b.speed);
        EXPECT_EQ(a.bpm, b.bpm);
        EXPECT_EQ(a.events, b.events);
        ASSERT_EQ(a.instrument_list.size(), b.instrument_list.size());
        for (size_t i = 0; i < a.instrument_list.size(); ++i) {
            EXPECT_EQ(a.instrument_list[i].fadeout, b.instrument_list[i].fadeout) << i;
            EXPECT_EQ(a.instrument_list[i].volume_envelope, b.instrument_list[i].volume_envelope) << i;
            EXPECT_EQ(a.instrument_list[i].panning_envelope, b.instrument_list[i].panning_envelope) << i;
        }
        ASSERT_EQ(a.samples.size(), b.samples.size());
        for (size_t s = 0; s < a.samples.size(); ++s) {
            EXPECT_EQ(a.samples[s].length, b.samples[s].length) << s;
            EXPECT_EQ(a.samples[s].loop_flags, b.samples[s].loop_flags) << s;
            // Loop start and end are compared only when the original sample has loop flags set.
            if (a.samples[s].loop_flags != 0) {
                EXPECT_EQ(a.samples[s].loop_start, b.samples[s].loop_start) << s;
                EXPECT_EQ(a.samples[s].loop_end, b.samples[s].loop_end) << s;
            }
        }
    }
}

// Whatever the reader accepts can be written again and packed without a crash, and the packer
// never builds a stream that fails its own check: random changes to the structural bytes of a
// small file (the sanitizer build catches any access outside the file).
TEST(Xm, ChangedFilesReadWriteAndPackSafely) {
    XmSong song = small_xm_song();
    for (XmInstrument& in : song.instruments)
        for (XmSample& s : in.samples) s.name = "alaw/g0/x0";  // the quickest encoder
    const std::vector<uint8_t> base = written(song);
    const SmallLayout l = small_layout(base);
    Mutation mutation{777, {}, false};
    // Every offset is a mutation place except instrument 1's sample data, from after its two
    // 40-byte sample headers up to instrument 2's header, so changes hit structure rather than
    // audio.
    for (size_t k = 0; k < base.size(); ++k) {
        const bool sample_data = k >= l.lead_samples + 80 && k < l.instrument[1];
        if (!sample_data) mutation.places.push_back(k);
    }
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::vector<uint8_t> bytes = mutation_next(&mutation, base);
        XmSong changed;
        std::string error;
        // Files the reader refuses are skipped; only accepted ones go on to be written and packed.
        if (!xm_read(bytes.data(), bytes.size(), &changed, &error)) continue;
        ++read;
        std::vector<uint8_t> again;
        // Anything the reader accepted must be writable again.
        EXPECT_TRUE(xm_write(changed, &again, &error)) << round << ": " << error;
        std::vector<uint8_t> stream;
        // Packing may refuse a changed song, but never with an error from the check it runs on its
        // own stream.
        if (!pack_xm(changed, PackOptions{}, &stream, &error)) {
            EXPECT_EQ(error.find("its own check"), std::string::npos) << round << ": " << error;
        }
    }
    // More than 300 of the 3000 changed files must be accepted, so the write and pack paths are
    // really exercised.
    EXPECT_GT(read, 300);
}

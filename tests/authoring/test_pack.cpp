// The packer and unpacker: the stream's layout, codec quality, round trips on small and real
// songs, and what the packed form refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "base/bytes.h"
#include "codec/codec_format.h"
#include "song/song_check.h"
#include "tests/support/xm_songs.h"
#include "tests/support/xmp_reference.h"

using namespace dravo;

namespace {

std::vector<uint8_t> packed(const XmSong& xm, const PackOptions& options = {},
                            std::vector<std::string>* warnings = nullptr) {
    std::vector<uint8_t> stream;
    std::string error;
    EXPECT_TRUE(pack_xm(xm, options, &stream, &error, warnings)) << error;
    return stream;
}

XmSong unpacked(const std::vector<uint8_t>& stream) {
    XmSong xm;
    std::string error;
    EXPECT_TRUE(unpack_stream(stream.data(), stream.size(), &xm, &error)) << error;
    return xm;
}

PackedLayout layout_of(const std::vector<uint8_t>& stream) {
    PackedLayout layout;
    std::string fault;
    EXPECT_TRUE(song_check(stream.data(), stream.size(), &fault, &layout)) << fault;
    return layout;
}

// One instrument holding one sample of the given audio.
XmSong one_sample_song(std::vector<int16_t> pcm, uint8_t loop_type = 0, std::string name = "") {
    XmSong xm;
    xm.channel_count = 1;
    XmPattern pattern;
    pattern.rows = 1;
    pattern.cells = {Cell{49, 1, 0, 0, 0}};
    xm.patterns = {pattern};
    XmInstrument in;
    XmSample sample;
    sample.name = std::move(name);
    sample.loop_type = loop_type;
    sample.loop_length = loop_type != 0 ? static_cast<uint32_t>(pcm.size()) : 0;
    sample.pcm = std::move(pcm);
    in.samples = {sample};
    xm.instruments = {in};
    return xm;
}

// The two streams are equal byte for byte outside the codec data of their blocks, and their
// blocks lie at the same places.
::testing::AssertionResult same_but_codec_data(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    std::vector<bool> codec_data(a.size(), false);
    for (const PackedInstrumentLayout& in : layout_of(a).instruments)
        for (const PackedSampleLayout& s : in.samples)
            if (s.block_offset != 0)
                for (size_t k = s.block_offset + 11; k < s.block_offset + s.block_length; ++k)
                    codec_data[k] = true;
    for (size_t k = 0; k < a.size(); ++k)
        if (!codec_data[k] && a[k] != b[k])
            return ::testing::AssertionFailure() << "byte " << k << ": " << int{a[k]} << " and " << int{b[k]};
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Pack, LaysOutTheStreamInItsShortestForm) {
    XmSong xm = small_xm_song();
    xm.order_table[7] = 9;  // beyond the song length: stored as 0
    PackOptions options;
    options.codec = CODEC_ALAW;
    options.behaviour = BEHAVIOUR_DRAVO;  // no mark: the header ends at the order table
    const std::vector<uint8_t> s = packed(xm, options);
    const PackedLayout l = layout_of(s);

    const std::vector<uint8_t> head = {11, 1, 0, 0, 3, 1, 2, 3, 3, 5, 140, 0, 2, 1};
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 14), head);
    EXPECT_EQ(s[11 + 7], 0);

    // every field, key-off, empty, mask with a 0x80 parameter, every field, instrument 200 read
    // as none, effect alone, every field
    const std::vector<uint8_t> cells = {49,   1,    0x40, 0x0C, 0x20, 0x81, 97,   0x80, 0x99,
                                        1,    0x0F, 0x80, 96,   3,    0x10, 0x21, 0x01, 0x80,
                                        0x88, 0x0B, 12,   2,    0x80, 0x23, 0xFF};
    ASSERT_EQ(l.patterns[0].packed_size, cells.size());
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 274, s.begin() + 274 + 25), cells);
    EXPECT_EQ(l.patterns[1].packed_size, 0);  // all empty: the 7-byte header alone
    EXPECT_EQ(l.patterns[2].offset, l.patterns[1].offset + 7);
    EXPECT_EQ(l.patterns[2].rows, 256);
    EXPECT_EQ(l.patterns[2].packed_size, 511 + 3);

    const PackedInstrumentLayout& lead = l.instruments[0];
    EXPECT_EQ(lead.header_size, 220u);
    EXPECT_EQ(read_u32(s.data() + lead.offset + 6), 40u);
    EXPECT_EQ(s[lead.offset + 10 + 48], 1);
    EXPECT_EQ(read_u16(s.data() + lead.offset + 216), 0x0FFF);  // stored, not doubled
    const PackedSampleLayout& tone = lead.samples[0];
    EXPECT_EQ(tone.block_length, 11u + 1000);
    EXPECT_EQ(tone.decoded_bytes, 2000u);
    EXPECT_EQ(tone.loop_start, 200u);
    EXPECT_EQ(tone.loop_end, 700u);
    EXPECT_EQ(tone.loop_type, 1);
    const std::vector<uint8_t> settings = {48, 0xF0, 1, 0x30, 12};
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + tone.header_offset + 12, s.begin() + tone.header_offset + 17),
              settings);
    EXPECT_EQ(lead.samples[1].loop_type, 2);
    EXPECT_EQ(lead.samples[1].loop_end, 300u);

    EXPECT_EQ(l.instruments[1].header_size, 6u);  // no samples: the head alone
    EXPECT_EQ(l.instruments[2].offset, l.instruments[1].offset + 6);
    EXPECT_EQ(s[l.instruments[2].offset + 10], 16);  // names an empty slot: plays nothing
    EXPECT_EQ(l.instruments[2].samples[0].block_length, 0u);
    EXPECT_EQ(s.size(), l.instruments[2].samples[0].header_offset + 17);
}

// Each encoder keeps a test tone above its own floor after pack and unpack; the floors sit a few
// dB under what each codec gives, so a broken block layout, gain or sample order shows at once.
// FT2's behaviour, the default for an XM, is four bytes after the order table; everything after
// them is dravo's stream as it was, four bytes on.
TEST(Pack, MarksTheBehaviourAfterTheOrderTable) {
    XmSong xm = small_xm_song();
    PackOptions options;
    options.codec = CODEC_ALAW;
    options.behaviour = BEHAVIOUR_DRAVO;
    const std::vector<uint8_t> plain = packed(xm, options);
    options.behaviour = -1;
    for (const uint16_t flags : {uint16_t{1}, uint16_t{0}}) {
        xm.flags = flags;
        const std::vector<uint8_t> marked = packed(xm, options);
        const PackedLayout l = layout_of(marked);
        EXPECT_TRUE(l.marked);
        EXPECT_EQ(l.behaviour, BEHAVIOUR_FT2);
        EXPECT_EQ(l.frequency_table, flags == 0 ? FREQUENCY_AMIGA : FREQUENCY_LINEAR);
        ASSERT_EQ(marked.size(), plain.size() + 4);
        EXPECT_EQ(read_u32(marked.data()), 271u);
        const std::vector<uint8_t> mark(marked.begin() + 267, marked.begin() + 271);
        EXPECT_EQ(mark, (std::vector<uint8_t>{1, 1, static_cast<uint8_t>(flags == 0 ? 1 : 0), 0}));
        EXPECT_TRUE(std::equal(plain.begin() + 4, plain.begin() + 267, marked.begin() + 4));
        EXPECT_TRUE(std::equal(plain.begin() + 267, plain.end(), marked.begin() + 271));
    }
}

TEST(Pack, EveryCodecKeepsATestTone) {
    const std::vector<int16_t> tone = test_tone(8000);
    const struct {
        uint8_t codec;
        double floor_db;
    } cases[] = {
        {CODEC_ALAW, 34}, {CODEC_MULAW, 34}, {CODEC_MS_ADPCM, 21}, {CODEC_IMA_ADPCM, 21}, {CODEC_GSM610, 10}};
    for (const auto& c : cases) {
        for (int gain : {0, 16}) {
            PackOptions options;
            options.codec = c.codec;
            options.gain = gain;
            const std::vector<uint8_t> stream = packed(one_sample_song(tone), options);
            const XmSong back = unpacked(stream);
            const XmSample& sample = back.instruments[0].samples[0];
            const CodecFormat& format = codec_formats[c.codec];
            const size_t block_samples = codec_samples_per_block(&format);
            EXPECT_EQ(sample.pcm.size() % block_samples, 0u);
            EXPECT_LT(sample.pcm.size() - tone.size(), block_samples);
            EXPECT_EQ(sample.name, pack_sample_tag(c.codec, static_cast<uint8_t>(gain), 0));
            const double snr = snr_db(tone, sample.pcm);
            EXPECT_GT(snr, c.floor_db) << codec_name(c.codec) << " gain " << gain;
            std::printf("%-10s gain %2d: %.1f dB\n", codec_name(c.codec), gain, snr);
        }
    }
}

TEST(Pack, OptionsOverrideSampleTags) {
    XmSong xm = one_sample_song(test_tone(1000), 1, "mulaw/g4/x30");
    xm.instruments.push_back(xm.instruments[0]);
    xm.instruments[1].samples[0].loop_type = 0;  // not looped: no cross-fade whatever is asked
    xm.instruments[1].samples[0].loop_length = 0;
    struct Case {
        const char* what;
        std::function<void(PackOptions&)> set;
        uint8_t codec[2], gain[2], crossfade[2];
    };
    const std::vector<Case> cases = {
        {"tags alone", [](PackOptions&) {}, {CODEC_MULAW, CODEC_MULAW}, {4, 4}, {30, 0}},
        {"codec", [](PackOptions& o) { o.codec = CODEC_ALAW; }, {CODEC_ALAW, CODEC_ALAW}, {4, 4}, {30, 0}},
        {"instrument codec wins",
         [](PackOptions& o) {
             o.codec = CODEC_ALAW;
             o.instrument_codec[2] = CODEC_IMA_ADPCM;
         },
         {CODEC_ALAW, CODEC_IMA_ADPCM},
         {4, 4},
         {30, 0}},
        {"gain and cross-fade",
         [](PackOptions& o) {
             o.gain = 0;
             o.crossfade_percent = 75;
         },
         {CODEC_MULAW, CODEC_MULAW},
         {0, 0},
         {75, 0}},
    };
    for (const Case& c : cases) {
        PackOptions options;
        c.set(options);
        const PackedLayout l = layout_of(packed(xm, options));
        for (int i = 0; i < 2; ++i) {
            const PackedSampleLayout& s = l.instruments[i].samples[0];
            EXPECT_EQ(s.codec, c.codec[i]) << c.what << ", instrument " << i + 1;
            EXPECT_EQ(s.gain, c.gain[i]) << c.what << ", instrument " << i + 1;
            EXPECT_EQ(s.crossfade_percent, c.crossfade[i]) << c.what << ", instrument " << i + 1;
        }
    }
    // untagged samples take auto's choice, no gain, no cross-fade
    const XmSong kick = one_sample_song(test_tone(1000), 1, "kick");
    const PackedLayout plain = layout_of(packed(kick));
    PackOptions automatic;
    automatic.codec = pack_codec_auto;
    EXPECT_EQ(plain.instruments[0].samples[0].codec, layout_of(packed(kick, automatic)).instruments[0].samples[0].codec);
    EXPECT_EQ(plain.instruments[0].samples[0].gain, 0);
    EXPECT_EQ(plain.instruments[0].samples[0].crossfade_percent, 0);
}

TEST(Pack, SampleTagsReadOnlyTheirOwnForm) {
    const struct {
        const char* name;
        bool valid;
        uint8_t codec, gain, crossfade;
    } cases[] = {
        {"gsm/g0/x0", true, CODEC_GSM610, 0, 0},
        {"ima-adpcm/g255/x100", true, CODEC_IMA_ADPCM, 255, 100},
        {"truespeech/g1/x255", true, CODEC_TRUESPEECH, 1, 255},
        {"gsm", false, 0, 0, 0},
        {"gsm/g256/x0", false, 0, 0, 0},
        {"gsm/g01/x0", false, 0, 0, 0},
        {"gsm/g0/x0 ", false, 0, 0, 0},
        {"opus/g0/x0", false, 0, 0, 0},
        {"kick drum", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        uint8_t codec = 99, gain = 99, crossfade = 99;
        EXPECT_EQ(pack_parse_sample_tag(c.name, &codec, &gain, &crossfade), c.valid) << c.name;
        if (!c.valid) continue;
        EXPECT_EQ(codec, c.codec) << c.name;
        EXPECT_EQ(gain, c.gain) << c.name;
        EXPECT_EQ(crossfade, c.crossfade) << c.name;
        EXPECT_EQ(pack_sample_tag(codec, gain, crossfade), c.name);
    }
}

// Unpacking then packing gives the stream back: byte for byte with the G.711 codecs, whose
// decoding is undone exactly by encoding, and everywhere but the codec data with the others.
TEST(Pack, UnpackThenPackGivesTheStreamBack) {
    XmSong xm = small_xm_song();
    xm.instruments[0].samples[0].name = "ms-adpcm/g8/x40";
    PackOptions options;
    options.codec = CODEC_ALAW;
    options.instrument_codec[1] = CODEC_MULAW;
    options.gain = 0;
    options.crossfade_percent = 0;
    const std::vector<uint8_t> g711 = packed(xm, options);
    const XmSong g711_back = unpacked(g711);
    EXPECT_EQ(g711_back.instruments[2].note_to_sample[0], 1);  // no sample: the first empty slot
    EXPECT_EQ(packed(g711_back), g711);
    const std::vector<uint8_t> mixed = packed(xm);  // the tag's MS ADPCM, gain and cross-fade; auto elsewhere
    EXPECT_EQ(layout_of(mixed).instruments[0].samples[0].crossfade_percent, 40);
    EXPECT_TRUE(same_but_codec_data(packed(unpacked(mixed)), mixed));
    // both behaviours (FT2's on the Amiga table) and the samples kept whole, 8- and 16-bit, come
    // back byte for byte with no option given
    for (const int behaviour : {BEHAVIOUR_DRAVO, BEHAVIOUR_FT2}) {
        XmSong song = small_xm_song();
        song.flags = behaviour == BEHAVIOUR_FT2 ? 0 : 1;
        PackOptions whole;
        whole.codec = CODEC_PCM;
        whole.gain = 0;
        whole.crossfade_percent = 0;
        whole.behaviour = behaviour;
        const std::vector<uint8_t> stream = packed(song, whole);
        EXPECT_EQ(packed(unpacked(stream)), stream) << behaviour_name(static_cast<uint8_t>(behaviour));
        EXPECT_EQ(layout_of(stream).behaviour, behaviour);
    }

    const std::vector<std::string> files = shared_xm_files();
    if (files.empty()) GTEST_SKIP() << "the shared XM folder is absent";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = read_bytes(path);
        XmSong original;
        std::string error;
        ASSERT_TRUE(xm_read(bytes.data(), bytes.size(), &original, &error)) << error;
        const std::vector<uint8_t> stream = packed(original);
        const XmSong back = unpacked(stream);
        EXPECT_TRUE(same_but_codec_data(packed(back), stream));

        // What a tracker sees in the unpacked file is the song: libxmp finds the same orders,
        // cells, envelopes and loops as in the original.
        if (!reference_available()) continue;
        std::vector<uint8_t> unpacked_file;
        ASSERT_TRUE(xm_write(back, &unpacked_file, &error)) << error;
        ReferenceModule a, b;
        ASSERT_TRUE(reference_load(bytes, &a, &error)) << error;
        ASSERT_TRUE(reference_load(unpacked_file, &b, &error)) << error;
        EXPECT_EQ(a.channels, b.channels);
        EXPECT_EQ(a.speed, b.speed);
        EXPECT_EQ(a.bpm, b.bpm);
        ASSERT_EQ(a.orders.size(), b.orders.size());
        for (size_t k = 0; k < a.orders.size(); ++k) {
            if (a.orders[k] < static_cast<int>(original.patterns.size())) {  // missing ones are stored empty
                EXPECT_EQ(a.events[a.orders[k]], b.events[b.orders[k]]) << "order " << k;
            }
        }
        ASSERT_EQ(a.instrument_list.size(), b.instrument_list.size());
        for (size_t i = 0; i < a.instrument_list.size(); ++i) {
            if (a.instrument_list[i].sample_count == 0) continue;
            EXPECT_EQ(a.instrument_list[i].fadeout, b.instrument_list[i].fadeout) << i;
            EXPECT_EQ(a.instrument_list[i].volume_envelope, b.instrument_list[i].volume_envelope) << i;
            EXPECT_EQ(a.instrument_list[i].panning_envelope, b.instrument_list[i].panning_envelope) << i;
        }
        ASSERT_EQ(a.samples.size(), b.samples.size());
        for (size_t s = 0; s < a.samples.size(); ++s) {
            EXPECT_EQ(a.samples[s].loop_flags, b.samples[s].loop_flags) << s;
            EXPECT_GE(b.samples[s].length, a.samples[s].length) << s;  // padded to whole blocks
            if (a.samples[s].loop_flags == 0) continue;
            EXPECT_EQ(a.samples[s].loop_start, b.samples[s].loop_start) << s;
            EXPECT_EQ(a.samples[s].loop_end, b.samples[s].loop_end) << s;
        }
    }
}

// dravo's own behaviour with GSM 6.10 everywhere packs the shared songs to the bytes it always
// has: their sizes and FNV-1a hashes, as the packer wrote them before songs named a behaviour.
TEST(Pack, DravoBehaviourAndGsmWriteTheBytesTheyAlwaysHave) {
    struct Known {
        const char* song;
        size_t size;
        uint64_t hash;
    };
    static const Known known[] = {
        {"edge_openmpt_test", 718, 0x5073294636094631u},
        {"libxm_arpeggio", 2055, 0x511a3ae8e490f20bu},
        {"libxm_note-delay", 1071, 0x95f749c943ffd423u},
        {"libxm_pattern-delay", 1795, 0x36dcc8637f688278u},
        {"libxm_pitch-slides-amiga", 661, 0x87cdb15cc456dbd5u},
        {"libxm_pitch-slides", 939, 0x9a5e61385c00f0b6u},
        {"libxm_position-jump", 1206, 0x7397aaf75f2c9cb7u},
        {"libxm_retrigger-effect-multi", 1385, 0x85b7b22596eb83e2u},
        {"libxm_tremolo", 768, 0x81b6b9ddcb138c49u},
        {"libxm_vibrato", 907, 0x94ec26a85760d5d9u},
        {"libxm_volume-envelope", 2626, 0x8a1f0d88686c9b0bu},
        {"libxmp_ft2_kxx", 2572, 0x7b74fd1f43c133efu},
        {"libxmp_pattern_jump_ft2_break", 745, 0x6f946d92f245b2f1u},
        {"song_drozerix_bit_loader", 12413, 0xde419e622628f008u},
        {"song_drozerix_dream_candy", 125962, 0xa89136d10b2f8f5au},
        {"song_totsnuk_mj_totsnuk01", 14018, 0xe7c49d6fc781cecau},
    };
    const std::vector<std::string> files = shared_xm_files();
    if (files.empty()) GTEST_SKIP() << "the shared XM folder is absent";
    PackOptions options;
    options.codec = CODEC_GSM610;
    options.behaviour = BEHAVIOUR_DRAVO;
    for (const std::string& path : files) {
        const std::string name = std::filesystem::path(path).stem().string();
        SCOPED_TRACE(name);
        const Known* found = nullptr;
        for (const Known& k : known)
            if (name == k.song) found = &k;
        if (found == nullptr) continue;  // a song added since
        XmSong xm;
        std::string error;
        const std::vector<uint8_t> bytes = read_bytes(path);
        ASSERT_TRUE(xm_read(bytes.data(), bytes.size(), &xm, &error)) << error;
        const std::vector<uint8_t> stream = packed(xm, options);
        uint64_t hash = 14695981039346656037u;
        for (const uint8_t byte : stream) hash = (hash ^ byte) * 1099511628211u;
        EXPECT_EQ(stream.size(), found->size);
        EXPECT_EQ(hash, found->hash) << std::hex << hash;
    }
}

TEST(Pack, RefusesWhatThePackedFormCannotHold) {
    const std::vector<std::pair<const char*, std::function<void(XmSong&, PackOptions&)>>> cases = {
        {"no orders", [](XmSong& x, PackOptions&) { x.song_length = 0; }},
        {"256 orders", [](XmSong& x, PackOptions&) { x.song_length = 256; }},
        {"restart position 256", [](XmSong& x, PackOptions&) { x.restart_position = 256; }},
        {"33 channels", [](XmSong& x, PackOptions&) { x.channel_count = 33; }},
        {"speed 0", [](XmSong& x, PackOptions&) { x.speed = 0; }},
        {"tempo 256 BPM", [](XmSong& x, PackOptions&) { x.bpm = 256; }},
        {"129 instruments", [](XmSong& x, PackOptions&) { x.instruments.resize(129); }},
        {"256 patterns", [](XmSong& x, PackOptions&) { x.patterns.resize(256, x.patterns[1]); }},
        {"instrument 1: volume sustain point 3 lies beyond the envelope's 3 points",
         [](XmSong& x, PackOptions&) { x.instruments[0].volume_sustain_point = 3; }},
        {"instrument 1: panning loop 0..2 lies beyond",
         [](XmSong& x, PackOptions&) {
             x.instruments[0].panning_envelope_flags |= ENVELOPE_LOOP;
             x.instruments[0].panning_loop_end = 2;
         }},
        {"instrument 1: volume envelope point 1 has value 65; envelope values are 0 to 64",
         [](XmSong& x, PackOptions&) { x.instruments[0].volume_envelope[1].value = 65; }},
        {"instrument 1: panning envelope point 0 has value 40000",
         [](XmSong& x, PackOptions&) { x.instruments[0].panning_envelope[0].value = 40000; }},
        {"instrument 1, sample 0: ",
         [](XmSong& x, PackOptions&) { x.instruments[0].samples[0].name = "truespeech/g0/x0"; }},
        {"no instrument 4", [](XmSong&, PackOptions& o) { o.instrument_codec[4] = CODEC_ALAW; }},
    };
    for (const auto& [expected, change] : cases) {
        XmSong xm = small_xm_song();
        PackOptions options;
        options.codec = -1;
        change(xm, options);
        std::vector<uint8_t> stream;
        std::string error;
        EXPECT_FALSE(pack_xm(xm, options, &stream, &error)) << expected;
        EXPECT_NE(error.find(expected), std::string::npos)
            << "expected \"" << expected << "\", got \"" << error << "\"";
    }
}

TEST(Pack, WarnsWhereTheSongStillPlays) {
    XmSong xm = small_xm_song();
    xm.flags = 0;
    xm.order_table[1] = 7;  // a pattern the song does not have
    xm.restart_position = 3;
    std::vector<std::string> warnings;
    PackOptions options;
    options.codec = CODEC_ALAW;
    const std::vector<uint8_t> stream = packed(xm, options, &warnings);
    ASSERT_EQ(warnings.size(), 2u);  // (the Amiga table, dravo's own behaviour's, is test_differences')
    EXPECT_NE(warnings[0].find("restart position 3"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("order 1 names pattern 7"), std::string::npos) << warnings[1];
    const PackedLayout l = layout_of(stream);
    ASSERT_EQ(l.patterns.size(), 4u);
    EXPECT_EQ(stream[12], 3);  // the added empty pattern
    EXPECT_EQ(l.patterns[3].rows, 64);
    EXPECT_EQ(l.patterns[3].packed_size, 0);
    EXPECT_EQ(stream[5], 3);  // the restart position is kept
}

// --codec auto on the tracker files, at a floor most samples meet with some codec and at one
// that some meet with none: each chosen codec keeps the floor and no smaller block would have, or,
// when no codec keeps it, the chosen one keeps the most and a warning names the sample. Every codec
// is measured here through the loader (unpack) rather than through the packer's own figures.
// The ratio is computed without the C library's log10 (whose last bit differs between C
// libraries): it must still be 10 log10 to the last bits or two, and exact where it is exact.
TEST(Pack, SignalToNoiseRatioIsTenLog10) {
    struct Case {
        int16_t reference, decoded;
        double decibels;
    };
    // over many equal samples the ratio is reference^2 / (reference - decoded)^2
    const Case cases[] = {{100, 99, 40.0},   {2, 1, 10 * std::log10(4.0)}, {3, 2, 10 * std::log10(9.0)},
                          {1, 2, 0.0},       {1, 11, -20.0},   {0, 5, -INFINITY},
                          {32767, -32768, 10 * std::log10(32767.0 * 32767 / (65535.0 * 65535))},
                          {7, 7, INFINITY}};
    for (const Case& c : cases) {
        const std::vector<int16_t> reference(1000, c.reference), decoded(1000, c.decoded);
        const double snr = pack_snr_db(reference.data(), decoded.data(), reference.size());
        if (std::isinf(c.decibels))
            EXPECT_EQ(snr, c.decibels) << c.reference << " against " << c.decoded;
        else
            EXPECT_NEAR(snr, c.decibels, 4e-15 * std::max(1.0, std::fabs(c.decibels)))
                << c.reference << " against " << c.decoded;
    }
    // and across the range of ratios, against the C library's
    for (int16_t difference = 1; difference < 20000; difference = static_cast<int16_t>(difference * 3 + 1)) {
        for (int16_t level = 1; level < 32000; level = static_cast<int16_t>(level * 2 + 3)) {
            const int16_t reference[2] = {level, 0};
            const int16_t decoded[2] = {static_cast<int16_t>(level - difference), 0};
            const double ratio = static_cast<double>(level) * level / (static_cast<double>(difference) * difference);
            EXPECT_NEAR(pack_snr_db(reference, decoded, 2), 10 * std::log10(ratio), 1e-13)
                << level << " against " << level - difference;
        }
    }
}

TEST(Pack, AutoCodecIsTheSmallestThatKeepsTheFloor) {
    const std::vector<std::string> files = shared_xm_files();
    if (files.empty()) GTEST_SKIP() << "the shared XM folder is absent";
    const int codecs[] = {CODEC_ALAW, CODEC_MULAW, CODEC_MS_ADPCM, CODEC_IMA_ADPCM, CODEC_GSM610, CODEC_PCM};
    int samples_seen = 0, unmet_seen = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = read_bytes(path);
        XmSong xm;
        std::string error;
        ASSERT_TRUE(xm_read(bytes.data(), bytes.size(), &xm, &error)) << error;
        // per codec, per instrument and sample: block bytes and SNR
        std::map<int, std::map<std::pair<size_t, size_t>, std::pair<uint32_t, double>>> measured;
        for (const int codec : codecs) {
            PackOptions options;
            options.codec = codec;
            const std::vector<uint8_t> stream = packed(xm, options);
            const PackedLayout layout = layout_of(stream);
            const XmSong back = unpacked(stream);
            for (size_t i = 0; i < xm.instruments.size(); ++i)
                for (size_t s = 0; s < xm.instruments[i].samples.size(); ++s)
                    if (!xm.instruments[i].samples[s].pcm.empty())
                        measured[codec][{i, s}] = {
                            layout.instruments[i].samples[s].source_bytes,
                            snr_db(xm.instruments[i].samples[s].pcm, back.instruments[i].samples[s].pcm)};
        }
        for (const double floor : {20.0, 40.0}) {
            SCOPED_TRACE(floor);
            PackOptions options;
            options.codec = pack_codec_auto;
            options.min_snr_db = floor;
            std::vector<std::string> warnings;
            std::vector<PackSampleReport> report;
            std::vector<uint8_t> stream;
            ASSERT_TRUE(pack_xm(xm, options, &stream, &error, &warnings, &report)) << error;
            const PackedLayout layout = layout_of(stream);
            size_t rows = 0;
            for (const auto& [where, unused] : measured[CODEC_ALAW]) {
                const auto [i, s] = where;
                const PackedSampleLayout& chosen = layout.instruments[i].samples[s];
                ASSERT_LT(rows, report.size());
                EXPECT_EQ(report[rows].codec, chosen.codec);
                EXPECT_EQ(report[rows++].bytes, chosen.source_bytes);
                const double snr = measured[chosen.codec][where].second;
                const std::string name =
                    "instrument " + std::to_string(i + 1) + ", sample " + std::to_string(s) + ":";
                ++samples_seen;
                bool lossy_keeps = false;
                for (const int codec : codecs) {
                    const auto [size, other] = measured[codec][where];
                    if (codec != CODEC_PCM) lossy_keeps = lossy_keeps || other >= floor;
                    if (other >= floor) {
                        EXPECT_GE(size, chosen.source_bytes)
                            << name << " " << codec_name(static_cast<uint32_t>(codec))
                            << " is smaller and keeps " << other << " dB";
                    }
                }
                // the samples kept whole keep every floor: where no telephony codec does, they serve
                EXPECT_GE(snr, floor) << name;
                if (!lossy_keeps) {
                    EXPECT_EQ(chosen.codec, CODEC_PCM) << name;
                    EXPECT_TRUE(std::isinf(report[rows - 1].snr_db)) << name;
                }
                unmet_seen += lossy_keeps ? 0 : 1;
            }
            EXPECT_EQ(rows, report.size());
            for (const std::string& w : warnings) EXPECT_EQ(w.find("keeps"), std::string::npos) << w;
        }
    }
    EXPECT_GT(samples_seen, 20);
    EXPECT_GT(unmet_seen, 0);  // the high floor reaches the samples kept whole
}

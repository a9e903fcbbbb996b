/*
 * Builds test material for the XM reader and packer: a small XmSong set up field by field, a
 * deterministic test signal, a first-difference comparison of two songs, the list of shared XM
 * files, and helpers that read and pack a file and measure decoding noise. small_xm_song uses
 * test_tone for its 16-bit sample. packed_xm chains read_bytes, xm_read and pack_xm and returns an
 * empty stream when either step fails. xm_difference returns at the first mismatch it meets,
 * checking the header, the orders, the patterns, then each instrument and its samples, so its
 * message names one field only.
 */
#include "tests/support/xm_songs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "authoring/pack.h"

namespace dravo {

// Orders 0, 2, 1 play the four-row pattern, then the 256-row one, then the empty one. Restart
// position 1 loops back to the long pattern.
XmSong small_xm_song() {
    XmSong song;
    song.name = "small";
    song.channel_count = 2;
    song.song_length = 3;
    song.restart_position = 1;
    song.speed = 5;
    song.bpm = 140;
    song.order_table[0] = 0;
    song.order_table[1] = 2;
    song.order_table[2] = 1;

    XmPattern first;
    first.rows = 4;
    // Cells run row by row with one cell per channel, so these 8 cells are 4 rows of 2 channels.
    // Cell k is row k / 2, channel k % 2.
    first.cells = {
        Cell{49, 1, 0x40, 0x0C, 0x20}, Cell{97, 0, 0, 0, 0},       // every field; key-off
        Cell{0, 0, 0, 0, 0},           Cell{1, 0, 0, 0x0F, 0x80},  // empty; note and 0x80 parameter
        Cell{96, 3, 0x10, 0x21, 0x01}, Cell{0, 200, 0, 0, 0},      // instrument above 128
        Cell{0, 0, 0, 0x0B, 0},        Cell{12, 2, 0x80, 0x23, 0xFF}};
    XmPattern empty;
    empty.rows = 1;
    // One row of 2 channels.
    empty.cells.assign(2, Cell{});
    XmPattern long_pattern;
    long_pattern.rows = 256;
    // 256 rows of 2 channels make 512 cells. Only the last one (row 255, channel 1) holds a note.
    long_pattern.cells.assign(512, Cell{});
    long_pattern.cells[511] = Cell{60, 1, 0, 0, 0};
    song.patterns = {first, empty, long_pattern};

    XmInstrument lead;
    lead.name = "lead";
    // Keys 0..47 use sample 0 (the 16-bit tone), and keys 48..95 use sample 1 (the 8-bit one).
    for (int k = 0; k < 96; ++k) lead.note_to_sample[k] = k < 48 ? 0 : 1;
    lead.volume_envelope[0] = {0, 64};
    lead.volume_envelope[1] = {10, 32};
    lead.volume_envelope[2] = {30, 0};
    lead.volume_point_count = 3;
    // Sustain sits on point 1, and the loop runs over points 0..1, so all three volume envelope
    // settings are exercised together.
    lead.volume_sustain_point = 1;
    lead.volume_loop_start = 0;
    lead.volume_loop_end = 1;
    lead.volume_envelope_flags = ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP;
    lead.panning_envelope[0] = {0, 0};
    lead.panning_envelope[1] = {20, 64};
    lead.panning_point_count = 2;
    lead.panning_envelope_flags = ENVELOPE_ON;
    lead.vibrato_type = 1;
    lead.vibrato_sweep = 8;
    lead.vibrato_depth = 4;
    lead.vibrato_rate = 32;
    lead.fadeout = 0x0FFF;
    XmSample tone;
    tone.name = "tone";
    tone.pcm = test_tone(1000);
    tone.loop_type = 1;
    // The loop runs from 200 for 500 samples, ending at 700 inside the 1000-sample tone.
    tone.loop_start = 200;
    tone.loop_length = 500;
    tone.volume = 48;
    tone.finetune = -16;
    tone.panning = 0x30;
    tone.relative_note = 12;
    XmSample byte_wide;
    byte_wide.sixteen_bit = false;
    // Each value is (k * 7) mod 256, moved to -128..127 and scaled by 256, so its low byte is zero
    // and an 8-bit store loses nothing. For example, k = 20 gives 140 - 128 = 12, which becomes
    // 3072.
    for (int k = 0; k < 300; ++k) byte_wide.pcm.push_back(static_cast<int16_t>(((k * 7) % 256 - 128) * 256));
    byte_wide.loop_type = 2;
    byte_wide.loop_start = 0;
    byte_wide.loop_length = 300;
    // 127 is the top of a signed byte's range.
    byte_wide.finetune = 127;
    byte_wide.relative_note = -24;
    lead.samples = {tone, byte_wide};

    XmInstrument silent;
    silent.name = "no samples";
    XmInstrument hollow;
    // Instrument 3 holds one default sample, and its key 0 points at slot 5, which holds no
    // sample.
    hollow.samples = {XmSample{}};
    hollow.note_to_sample[0] = 5;  // names an empty slot
    song.instruments = {lead, silent, hollow};
    return song;
}

std::vector<int16_t> test_tone(size_t count, double amplitude) {
    std::vector<int16_t> pcm(count);
    const double pi = 3.141592653589793;
    for (size_t k = 0; k < count; ++k) {
        const double t = static_cast<double>(k);
        // The weights 0.5 + 0.3 + 0.2 sum to 1, so |v| stays at or below 1 and each sample stays
        // within the amplitude. The third term's frequency rises with k, which makes it a chirp.
        // Time is measured at 8000 samples a second.
        const double v = 0.5 * std::sin(2 * pi * 440.0 * t / 8000.0) +
                         0.3 * std::sin(2 * pi * 1250.0 * t / 8000.0 + 1.0) +
                         0.2 * std::sin(2 * pi * (100.0 + 0.05 * t) * t / 8000.0);
        pcm[k] = static_cast<int16_t>(std::lround(amplitude * v));
    }
    return pcm;
}

namespace {

std::string field(const std::string& where, const char* name, long long a, long long b) {
    // For example, where "pattern 1 ", name "rows" and values 4 and 1 give "pattern 1 rows: 4 vs
    // 1".
    return where + name + ": " + std::to_string(a) + " vs " + std::to_string(b);
}

}  // namespace

std::string xm_difference(const XmSong& a, const XmSong& b) {
// Both values are widened to long long, so fields of any integer width or bool print as numbers
// through one to_string overload.
#define SAME(where, x, y, name) \
    if ((x) != (y)) return field(where, name, static_cast<long long>(x), static_cast<long long>(y))
    SAME("", a.song_length, b.song_length, "song_length");
    SAME("", a.restart_position, b.restart_position, "restart_position");
    SAME("", a.channel_count, b.channel_count, "channel_count");
    SAME("", a.flags, b.flags, "flags");
    SAME("", a.speed, b.speed, "speed");
    SAME("", a.bpm, b.bpm, "bpm");
    if (a.name != b.name) return "name: " + a.name + " vs " + b.name;
    for (int k = 0; k < 256; ++k)
        SAME("order " + std::to_string(k) + " ", a.order_table[k], b.order_table[k], "");
    SAME("", a.patterns.size(), b.patterns.size(), "pattern count");
    for (size_t i = 0; i < a.patterns.size(); ++i) {
        const std::string where = "pattern " + std::to_string(i) + " ";
        SAME(where, a.patterns[i].rows, b.patterns[i].rows, "rows");
        SAME(where, a.patterns[i].cells.size(), b.patterns[i].cells.size(), "cells");
        for (size_t k = 0; k < a.patterns[i].cells.size(); ++k)
            if (std::memcmp(&a.patterns[i].cells[k], &b.patterns[i].cells[k], sizeof(Cell)) != 0)
                return where + "cell " + std::to_string(k) + " differs";
    }
    SAME("", a.instruments.size(), b.instruments.size(), "instrument count");
    for (size_t i = 0; i < a.instruments.size(); ++i) {
        const XmInstrument& x = a.instruments[i];
        const XmInstrument& y = b.instruments[i];
        // Instruments are counted from 1 in messages, while patterns, samples and pcm indices are
        // counted from 0.
        const std::string where = "instrument " + std::to_string(i + 1) + " ";
        if (x.name != y.name) return where + "name: " + x.name + " vs " + y.name;
        if (std::memcmp(x.note_to_sample, y.note_to_sample, 96) != 0) return where + "key map differs";
        if (std::memcmp(x.volume_envelope, y.volume_envelope, sizeof x.volume_envelope) != 0 ||
            std::memcmp(x.panning_envelope, y.panning_envelope, sizeof x.panning_envelope) != 0)
            return where + "envelope points differ";
        // These 14 one-byte settings are compared by position, and a mismatch reports its index.
        // For example, index 10 is vibrato_type.
        const uint8_t xs[] = {x.volume_point_count,     x.panning_point_count, x.volume_sustain_point,
                              x.volume_loop_start,      x.volume_loop_end,     x.panning_sustain_point,
                              x.panning_loop_start,     x.panning_loop_end,    x.volume_envelope_flags,
                              x.panning_envelope_flags, x.vibrato_type,        x.vibrato_sweep,
                              x.vibrato_depth,          x.vibrato_rate};
        const uint8_t ys[] = {y.volume_point_count,     y.panning_point_count, y.volume_sustain_point,
                              y.volume_loop_start,      y.volume_loop_end,     y.panning_sustain_point,
                              y.panning_loop_start,     y.panning_loop_end,    y.volume_envelope_flags,
                              y.panning_envelope_flags, y.vibrato_type,        y.vibrato_sweep,
                              y.vibrato_depth,          y.vibrato_rate};
        for (size_t k = 0; k < sizeof xs; ++k)
            SAME(where + "setting " + std::to_string(k) + " ", xs[k], ys[k], "");
        SAME(where, x.fadeout, y.fadeout, "fadeout");
        SAME(where, x.samples.size(), y.samples.size(), "sample count");
        for (size_t s = 0; s < x.samples.size(); ++s) {
            const XmSample& p = x.samples[s];
            const XmSample& q = y.samples[s];
            const std::string at = where + "sample " + std::to_string(s) + " ";
            if (p.name != q.name) return at + "name: " + p.name + " vs " + q.name;
            SAME(at, p.loop_type, q.loop_type, "loop_type");
            SAME(at, p.loop_start, q.loop_start, "loop_start");
            SAME(at, p.loop_length, q.loop_length, "loop_length");
            SAME(at, p.volume, q.volume, "volume");
            SAME(at, p.finetune, q.finetune, "finetune");
            SAME(at, p.panning, q.panning, "panning");
            SAME(at, p.relative_note, q.relative_note, "relative_note");
            SAME(at, p.sixteen_bit, q.sixteen_bit, "sixteen_bit");
            SAME(at, p.pcm.size(), q.pcm.size(), "length");
            for (size_t k = 0; k < p.pcm.size(); ++k)
                SAME(at + "pcm " + std::to_string(k) + " ", p.pcm[k], q.pcm[k], "");
        }
    }
#undef SAME
    return "";
}

std::vector<std::string> shared_xm_files() {
    std::vector<std::string> files;
    // The folder is shared/xm, one level above the source directory. With error_code, a missing
    // folder does not throw; iteration just yields nothing, so the list comes back empty.
    const std::filesystem::path folder = std::filesystem::path(DRAVO_SOURCE_DIR) / ".." / "shared" / "xm";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".xm") files.push_back(entry.path().string());
    // Sorting keeps the file order the same whatever order the directory lists them in.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> packed_xm(const std::string& path, int behaviour) {
    const std::vector<uint8_t> bytes = read_bytes(path);
    XmSong xm;
    std::string error;
    std::vector<uint8_t> stream;
    PackOptions options;
    // The default of -1 is handed to PackOptions unchanged.
    options.behaviour = behaviour;
    // The error text is discarded. Callers see only an empty stream.
    if (!xm_read(bytes.data(), bytes.size(), &xm, &error) || !pack_xm(xm, options, &stream, &error)) return {};
    return stream;
}

// The ratio is the sum of r squared over the sum of (r - d) squared. A shorter decoded signal is
// padded with zeros, and samples past the reference's end are ignored. For example, reference
// {100} against decoded {90} gives 10000 / 100, which is 20 dB.
double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
    double signal = 0, noise = 0;
    for (size_t k = 0; k < reference.size(); ++k) {
        const double r = reference[k];
        const double d = k < decoded.size() ? decoded[k] : 0.0;
        signal += r * r;
        noise += (r - d) * (r - d);
    }
    // Zero noise, which includes an empty reference, reports 200 dB rather than dividing by zero.
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

}  // namespace dravo

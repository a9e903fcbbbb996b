// What a packed song uses of the replayer and the loader: its effects, volume-column commands,
// envelope and loop kinds, codecs and other features. dravo-pack analyze prints it and writes it
// as a header of constexpr flags, for a build that leaves the rest out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/codec_format.h"
#include "song/effect.h"
#include "song/song.h"

namespace dravo {

struct SongFeatures {
    bool effect[EFFECT_COUNT];  // by effect number; Exy counts in extended
    bool extended[16];          // the Exy sub-effects, by x
    bool volume_column[16];     // the volume-column commands, by the byte's high digit (1..5: set volume)
    bool codec[CODEC_BLOCK_KINDS];  // pcm among them
    bool volume_envelope, volume_sustain, volume_loop;
    bool panning_envelope, panning_sustain, panning_loop;
    bool loop_forward, loop_pingpong;
    bool autovibrato;  // an instrument with a vibrato depth
    bool fadeout;      // an instrument with a fade-out
    bool dravo_behaviour;  // no behaviour mark: dravo's own replayer
    bool ft2_behaviour;    // marked with FT2's (a build for any song keeps both)
    bool amiga_table;      // the mark names the Amiga frequency table
};

// Fills *features from a packed stream that song_check accepts; false with *error otherwise.
bool song_features_read(const uint8_t* bytes, size_t size, SongFeatures* features, std::string* error);
// Everything used: what a build without a song's flags assumes.
SongFeatures song_features_all();
// The behaviour first ("behaviour ft2", "behaviour dravo", with "amiga frequency table" where
// marked), then one line per feature used, by its tracker name ("0xy arpeggio", "E9y retrigger",
// "volume column: Fx tone portamento", "codec: gsm", "ping-pong loop", ...).
std::string song_features_text(const SongFeatures& features);
// The C++ header of constexpr flags (song_uses_effect[36], song_uses_extended[16],
// song_uses_volume_column[16], and one flag each for the envelopes, their sustains and loops, the
// loop kinds, the auto-vibrato, the fade-out, the behaviours, the Amiga table and the samples kept
// whole), each of which the intro build honours. The telephony codecs are not among them: the
// system's codec service decodes them all.
std::string song_features_header(const SongFeatures& features);

}  // namespace dravo

// Between the XM model and the packed song stream: the packer and the unpacker behind dravo-pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "authoring/xm.h"
#include "song/song.h"

namespace dravo {

// How samples are stored. A value of -1 means "not given": the sample's name tag decides (see
// pack_sample_tag), and without a tag the default applies (auto, no gain, no cross-fade).
// pack_codec_auto in place of a codec index picks, per sample, the codec with the smallest block
// whose round trip keeps min_snr_db, the samples kept whole (pcm, lossless) among them: where no
// telephony codec keeps the floor, pcm does.
constexpr int pack_codec_auto = -2;

struct PackOptions {
    int codec = -1;                       // codec index for every instrument not named below
    std::map<int, int> instrument_codec;  // 1-based instrument number -> codec index
    int crossfade_percent = -1;           // 0..255; written for looped samples only
    int gain = -1;                        // 0..255
    double min_snr_db = 20.0;             // the floor of pack_codec_auto
    // BEHAVIOUR_DRAVO or BEHAVIOUR_FT2; -1: not given, the song's own (pack_behaviour)
    int behaviour = -1;
};

// The tracker name unpack writes into an XM of a stream with FT2's behaviour mark; an XM of a
// stream without one names "dravo-pack" alone.
constexpr const char* unpacked_ft2_tracker = "dravo-pack ft2";
constexpr const char* unpacked_dravo_tracker = "dravo-pack";

// The behaviour a song is packed with: the one the options give; else dravo's own for an XM that
// unpack wrote from a stream without a mark (its tracker name says so), FT2's for every other XM.
uint8_t pack_behaviour(const XmSong& xm, const PackOptions& options);
// "dravo" or "ft2", and back (-1 for anything else).
const char* behaviour_name(uint8_t behaviour);
int behaviour_by_name(const std::string& name);

// What became of one sample with audio: its codec, the bytes of its codec data and the
// signal-to-noise ratio of the loader's decoding (after gain, before cross-fade) against the
// original, in dB (infinite when they are equal).
struct PackSampleReport {
    int instrument;  // 1-based
    int sample;
    int codec;
    uint32_t bytes;
    double snr_db;
};

// Signal-to-noise ratio in dB of decoded against reference over count samples.
double pack_snr_db(const int16_t* reference, const int16_t* decoded, size_t count);

// The tag that unpacking puts in each sample's name so that packing the unpacked XM again keeps
// the sample's codec, gain and cross-fade: "<codec>/g<gain>/x<percent>", e.g. "gsm/g0/x0".
std::string pack_sample_tag(uint8_t codec, uint8_t gain, uint8_t crossfade_percent);
// Reads such a tag; false when the name is anything else.
bool pack_parse_sample_tag(const std::string& name, uint8_t* codec, uint8_t* gain,
                           uint8_t* crossfade_percent);

// Codec index for a command-line name ("alaw", "mulaw", "ms-adpcm", "ima-adpcm", "gsm",
// "truespeech", "pcm"), pack_codec_auto for "auto", or -1.
int pack_codec_by_name(const std::string& name);

// Packs an XM song into the packer's own form of the stream: names dropped; a 267-byte header
// with the orders past the song length at 0, or one of 271 with the behaviour mark for FT2's
// behaviour (and the Amiga table where the song is on it); patterns in the shortest cell form (instrument bytes
// above 128, which the loader reads as none, written as none; an all-empty pattern as packed_size
// 0); instruments without samples as their 6-byte head, the others with 220-byte headers and every
// key-map entry without a sample as 16; every sample with audio encoded in whole codec blocks
// (scaled by 16 / (gain + 16) first, so that the loader's gain gives back the original level),
// samples without audio stored without a block; loop fields and type 0 for samples without a loop.
// Features the packed form cannot hold are errors (more than 255 orders or patterns, 0 orders, a
// speed or tempo outside 1..255, an envelope index beyond its points, a sample that TrueSpeech
// would have to encode) or warnings where the song still plays (orders naming missing patterns, a
// restart position past the orders; where dravo's own behaviour plays the song differently from
// FT2, song_find_differences says). The result is checked with song_check before it is returned.
// *report, when not null, gets one row per sample with audio.
bool pack_xm(const XmSong& xm, const PackOptions& options, std::vector<uint8_t>* stream, std::string* error,
             std::vector<std::string>* warnings = nullptr, std::vector<PackSampleReport>* report = nullptr);

// Turns a loaded song into the XM model: 16-bit samples as the loader decoded them (after gain
// and cross-fade), the fade-out halved back, the song's frequency table and behaviour (in the
// tracker name: unpacked_ft2_tracker or unpacked_dravo_tracker), and key-map entries without a sample
// pointing at the first empty slot (trackers may refuse slots above 15). Instruments keep what the
// loader kept of them (envelope flags of envelopes under 2 points are lost).
void xm_from_song(const Song* song, XmSong* xm);

// Checks, loads and converts a packed stream: xm_from_song, plus the stored fade-out and envelope
// flags read from the stream, the sample after a loop as decoded (not the loader's loop seam),
// samples kept whole in 8 bits as 8-bit samples, and each sample's name set to its tag. Packing the result with no options gives back a stream in the
// packer's own form byte for byte, except for the codec data of each sample (the same bytes too
// with the G.711 codecs when there is no gain or cross-fade).
bool unpack_stream(const uint8_t* bytes, size_t size, XmSong* xm, std::string* error);

}  // namespace dravo

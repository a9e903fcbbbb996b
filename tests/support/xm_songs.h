// XM songs for the tests of the XM reader, the packer and dravo-pack: a small song built in code
// that touches every field, the real XM files kept beside the project, and comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/xm.h"

namespace dravo {

// Two channels; patterns of 4, 1 (empty) and 256 rows; instrument 1 with a looped 16-bit and a
// ping-pong 8-bit sample and both envelopes on, instrument 2 without samples, instrument 3 with
// one empty sample.
XmSong small_xm_song();

// A few tones and a chirp, deterministic, peaking near amplitude.
std::vector<int16_t> test_tone(size_t count, double amplitude = 12000.0);

// "" when the two models are equal, otherwise the first difference.
std::string xm_difference(const XmSong& a, const XmSong& b);

// The real XM files saved by trackers, kept outside the project; empty when the folder is absent.
std::vector<std::string> shared_xm_files();
std::vector<uint8_t> read_bytes(const std::string& path);
// An XM file packed with dravo-pack's defaults, or with the behaviour given (BEHAVIOUR_DRAVO or
// BEHAVIOUR_FT2); empty where it cannot be.
std::vector<uint8_t> packed_xm(const std::string& path, int behaviour = -1);

// Signal-to-noise ratio in dB of decoded against reference, over the reference's length.
double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded);

}  // namespace dravo

// The bodies of the fuzz targets, shared by the libFuzzer programs beside them and by the test
// that replays every input kept under tests/fuzz/regressions/. Each takes arbitrary bytes and
// returns "" or the broken promise it found; memory faults and undefined behaviour are the
// sanitizers' to catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A packed stream: the checker; a stream that passes is loaded and its first seconds rendered.
std::string fuzz_packed_stream(const uint8_t* data, size_t size);
// An XM file: the reader; a file that reads is written and read back, packed, checked and
// unpacked.
std::string fuzz_xm_file(const uint8_t* data, size_t size);
// The codec service: byte 0 picks the codec, byte 1 the destination's size (and whether a partial
// block is kept), the rest is codec data for codec_convert.
std::string fuzz_codec(const uint8_t* data, size_t size);
// A saved state (fuzz_state_target.cpp): byte 0 picks the state of the carried song after that
// many hundred frames, byte 1 cuts it short, the rest changes its bytes past the header (the check
// sealed again); dravo_restore takes it or refuses it with a reason, and a state taken plays on.
std::string fuzz_saved_state(const uint8_t* data, size_t size);
// Whether the target's copy of the state's check is the library's.
bool fuzz_state_seal_matches();

// What the song a build carries uses, for the replayer to leave out the rest at compile time. An
// intro build (-DDRAVO_INTRO=ON) defines DRAVO_SONG_USES as the header that dravo-pack analyze
// --header wrote for its song; every other build plays any song, and uses everything.
#pragma once

namespace dravo {

#if defined(DRAVO_SONG_USES)
#include DRAVO_SONG_USES
#else
constexpr bool song_uses_effect[36] = {
    true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true};  // by effect number; Exy in song_uses_extended
constexpr bool song_uses_extended[16] = {true, true, true, true, true, true, true, true,
                                         true, true, true, true, true, true, true, true};
constexpr bool song_uses_volume_column[16] = {
    true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true};  // by the byte's high digit
constexpr bool song_uses_volume_envelope = true;
constexpr bool song_uses_volume_sustain = true;
constexpr bool song_uses_volume_loop = true;
constexpr bool song_uses_panning_envelope = true;
constexpr bool song_uses_panning_sustain = true;
constexpr bool song_uses_panning_loop = true;
constexpr bool song_uses_forward_loop = true;
constexpr bool song_uses_pingpong = true;
constexpr bool song_uses_autovibrato = true;
constexpr bool song_uses_fadeout = true;
constexpr bool song_uses_dravo_behaviour = true;  // a stream without a behaviour mark
constexpr bool song_uses_ft2_behaviour = true;
constexpr bool song_uses_amiga_table = true;
constexpr bool song_uses_pcm = true;  // the lossless codec, which the system's codec service lacks
#endif

}  // namespace dravo

// A host of the library as the tests write one: opening and closing players, pulling their frames,
// taking what the simulated device plays of them, and the environment of a test's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "include/dravo.h"
#include "tests/support/cue_song.h"

namespace dravo {

EventTuple as_tuple(const DravoEvent& e);

// Closes the player when the test leaves, a failed assertion included.
struct CloseAtEnd {
    DravoPlayer*& player;
    ~CloseAtEnd() { dravo_close(player); }
};

// Closes the player now; its handle is gone, and CloseAtEnd then has nothing to close.
void close_now(DravoPlayer*& player);

// A player of the packed bytes at the rate; fails the calling test (and gives null) when it
// cannot be opened.
DravoPlayer* open_or_fail(const std::vector<uint8_t>& stream, uint32_t rate);

// What a player pulls, in chunks of the given size (the last one the rest), to exactly `frames`
// frames; where the song ends sooner, as far as it goes.
std::vector<int16_t> pull(DravoPlayer* player, size_t frames, size_t chunk);

// What the simulated device plays of a player at 44,100, `frames` of it, taken as its callback
// would take them once the render thread has filled the ring; the player stopped after.
std::vector<int16_t> push_capture(DravoPlayer* player, size_t frames);

// Sets environment variables for a test's time, then gives back what they were.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::string>& assignments);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    struct Saved {
        std::string name;
        bool was_set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

}  // namespace dravo

// What an audio device played, as the tests see it: the raw frames a driver or a sink wrote, a
// private PulseAudio server that plays on the system clock into a file, and the check that what
// was played is the song's render, bar stretches of silence where the machine held it up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The 16-bit samples of a file of raw interleaved stereo frames (what SDL's disk driver and a
// pipe sink write); a partly written last frame is left out.
std::vector<int16_t> read_samples(const std::string& path);

// Where the song lies in what a device played, in frames of what it played: where the song's
// first frame played, and the stretches of silence where the machine held the song up.
struct PlayedSong {
    size_t start = 0;
    std::vector<std::pair<size_t, size_t>> held_up;  // each stretch's first frame and length
    // How many of the frames before `frame` were not the song: before its start, or held up.
    size_t silence_before(size_t frame) const;
};

// Compares the audio a device consumed with the offline render: the song, bit for bit, from its
// start; where the machine held up the device or the server, a stretch of silence after which
// the song goes on exactly where it stopped; after the stop, what was rendered, then silence.
// Never anything else, and never a lap of the ring played again. The first must_match frames
// were played before the stop was asked for: they must all be song or such a stretch. Where the
// song lies goes into *where when it is given.
void expect_heard_as_rendered(const std::vector<int16_t>& heard_samples, const std::vector<int16_t>& rendered,
                              size_t must_match, PlayedSong* where = nullptr);
// Where a device that began to play the song late began: the first frame of the render that the
// first sound heard matches, for 256 frames; SIZE_MAX where none does.
size_t render_frame_of_first_sound(const std::vector<int16_t>& heard_samples, const std::vector<int16_t>& rendered);

// A PulseAudio server of the test's own, as a desktop runs one, with no desktop session: its
// runtime folder and home in a scratch folder, sinks (one unless asked for more) that each write
// what they play to a FIFO at the pace of the system clock, and a reader per sink copying its
// FIFO to a file. Clients reach it with env. With one sink, streams play on it; with more, they
// open on a sink that plays nowhere, to be moved each to its own (the server keeps a stream on
// the default sink only until the default changes). Gone with the object, and only it: the server
// is stopped through its own socket, never a user's.
struct PulseServer {
    std::string folder;
    std::string runtime;
    std::string capture;  // the first sink's file
    std::vector<std::string> captures;
    std::vector<std::string> env;
    std::vector<pid_t> readers;
    bool running = false;

    explicit PulseServer(int sinks = 1);
    ~PulseServer();
    // False, with the server's complaint in *error, when it does not start.
    bool start(std::string* error);
    // What a sink has played so far.
    std::vector<int16_t> heard(size_t sink = 0) const;
    // Moves the stream opened last to this sink. False when there is no stream.
    bool move_newest_stream(size_t sink) const;
    void run_to_end_with(const std::vector<std::string>& argv) const;
};

// dravo-render: renders the carried song, or a song file, to a WAV file through the player's own
// segment renderer, with no device and no thread, for as many passes as the library plays with
// dravo_set_loops (the engine's own pass map tells where they end, as it tells dravo_duration).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/standard_output.h"
#include "base/terminal.h"
#include "data/song_data.h"
#include "output/player.h"
#include "output/render.h"
#include "replay/replay.h"
#include "song/song.h"
#include "song/song_file.h"
#include "tools/common/tool_files.h"
#include "tools/common/tool_song.h"

using namespace dravo;

// WAV data is little-endian and the player's samples are written to the file byte for byte, so any
// other byte order is refused at compile time.
static_assert(std::endian::native == std::endian::little, "the ring's samples are written as they lie");

namespace {

// Printed on stdout for --help, and on stderr after any error in the command line.
constexpr const char* usage =
    "usage: dravo-render [--song FILE] [--loops N] [--seconds S] [--fade S] [--rate HZ]\n"
    "                    [--timeline FILE.csv] [--trace FILE.csv] OUTPUT.wav\n"
    "       dravo-render --help | --version\n"
    "Renders the carried song (or FILE) to 16-bit stereo WAV at 44,100 Hz: one pass of it by\n"
    "default, from its start to where it starts over (the end of its order list, or a jump back\n"
    "to a row it has played), as dravo --loops 1 plays it.\n"
    "An output named - (the WAV, the timeline or the trace) goes to standard output.\n"
    "  --song      a packed song, or (on Linux) an XM file, packed as dravo-pack pack --codec pcm\n"
    "              packs it (its warnings on stderr), its samples kept whole\n"
    "  --loops     N passes of the song (default 1); 0: the song played endlessly, for --seconds\n"
    "  --seconds   at most S seconds: alone, S seconds of the song played endlessly; with --loops,\n"
    "              whichever of the two ends first\n"
    "  --fade      the last S seconds faded out: each sample of the fade's n frames scaled by\n"
    "              (n - k) / n at its frame k, rounded to the nearest (the whole render when S is\n"
    "              longer)\n"
    "  --rate      the output's frames per second, 8000 to 192000\n"
    "  --timeline  one line per tick: frame,order,row,tick,speed,bpm\n"
    "  --trace     one line per tick and channel: the channel's state and its voice's\n";

// The defaults are one pass at 44100 Hz, with no fade, no time limit and no CSV outputs.
struct Options {
    std::string song_path;
    int32_t passes = 1;  // 0: endless
    // Records whether --loops was given, so that --seconds alone can switch to endless play.
    bool loops_given = false;
    double seconds = 0;  // 0: not given
    // 0 means no fade: it gives 0 fade frames.
    double fade_seconds = 0;
    std::string timeline_path;
    std::string trace_path;
    std::string output_path;
    // A rate of 0 here marks a --rate that timing_derive refused.
    Timing timing = timing_derive(44100);
};

// A WAV's RIFF size field is 32 bits and holds 36 plus the data bytes, at 4 bytes per stereo
// 16-bit frame: (0xFFFFFFFF - 36) / 4 = 1073741814 frames.
constexpr int64_t wav_frames_max = (int64_t{0xFFFFFFFF} - 36) / 4;

// The outputs while they are written; process-wide so that every way out can abandon them.
ToolOutput wav_output, timeline_output, trace_output;

// Tick lines go only up to the last frame written.
struct TickRecorder {
    ToolOutput* timeline = nullptr;
    ToolOutput* trace = nullptr;
    // Ticks at or past this frame are not recorded, since no sound is written for them.
    int64_t frame_limit = 0;
};

// Installed as the player's tick_handler with a TickRecorder as tick_user. Each tick is stamped
// with the frames rendered so far and the replayer's position at that moment.
void record_tick(Player* player, void* user, const TickReport& report) {
    const TickRecorder& recorder = *static_cast<const TickRecorder*>(user);
    const Replayer* replayer = &player->replayer;
    const auto frame = static_cast<int64_t>(player->render_frames);
    const int32_t tick = report.tick;
    if (frame >= recorder.frame_limit) return;
    char line[512];  // a trace line of 19 numbers takes at most 230
    if (recorder.timeline != nullptr) {
        // Fields are written in the timeline header's column order.
        const int n =
            std::snprintf(line, sizeof line, "%lld,%d,%d,%d,%d,%d\n", static_cast<long long>(frame),
                          replayer->order_position, replayer->row, tick, replayer->speed, replayer->bpm);
        tool_output_write(recorder.timeline, line, static_cast<size_t>(n));
    }
    if (recorder.trace != nullptr) {
        // Only the song's own channels are traced, capped at the CHANNEL_COUNT channels the
        // replayer holds.
        for (int k = 0; k < player->song->channel_count && k < CHANNEL_COUNT; ++k) {
            const Channel& c = replayer->channels[k];
            // Each channel names the mixer voice it plays on; the trace shows both side by side.
            const Voice& v = replayer->mixer.voices[c.voice];
            const int n = std::snprintf(
                line, sizeof line, "%lld,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n",
                static_cast<long long>(frame), replayer->order_position, replayer->row, tick, k, v.index,
                c.note, c.instrument_index, c.period, c.period_offset, c.volume, c.volume_offset, c.panning,
                c.volume_env.value, c.panning_env.value, c.fadeout_volume, v.frequency, v.mix_volume,
                v.mix_panning);
            tool_output_write(recorder.trace, line, static_cast<size_t>(n));
        }
    }
}

// The whole text must be one finite number. strtod also allows leading spaces and forms such as
// "1e3" or "0x10".
bool parse_number(const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(*value);
}

// False with a message on stderr when the command line is wrong.
bool parse_options(int argc, char** argv, Options* options) {
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        // These options take the next argument as their value even when it starts with '-'.
        const bool takes_value = arg == "--song" || arg == "--loops" || arg == "--seconds" ||
                                 arg == "--fade" || arg == "--rate" || arg == "--timeline" ||
                                 arg == "--trace";
        if (takes_value) {
            if (k + 1 >= argc) {
                std::fprintf(stderr, "dravo-render: %s needs a value\n", arg.c_str());
                return false;
            }
            const char* value = argv[++k];
            double number = 0;
            if (arg == "--song") options->song_path = value;
            if (arg == "--timeline") options->timeline_path = value;
            if (arg == "--trace") options->trace_path = value;
            // --loops must be a whole number from 0 to INT32_MAX: "2.5" and "-1" fail, and "3"
            // gives three passes.
            if (arg == "--loops") {
                if (!parse_number(value, &number) || number != std::floor(number) || number < 0 ||
                    number > INT32_MAX) {
                    std::fprintf(
                        stderr, "dravo-render: --loops wants a whole number of passes, 0 or more, not '%s'\n",
                        value);
                    return false;
                }
                options->passes = static_cast<int32_t>(number);
                options->loops_given = true;
            }
            if (arg == "--seconds") {
                if (!parse_number(value, &number) || number <= 0) {
                    std::fprintf(stderr, "dravo-render: --seconds wants a positive number, not '%s'\n",
                                 value);
                    return false;
                }
                options->seconds = number;
            }
            if (arg == "--fade") {
                if (!parse_number(value, &number) || number < 0) {
                    std::fprintf(stderr,
                                 "dravo-render: --fade wants a number of seconds, 0 or more, not '%s'\n",
                                 value);
                    return false;
                }
                options->fade_seconds = number;
            }
            if (arg == "--rate") {
                // whole numbers only, one far too large kept too large within the conversion's reach
                const bool whole = parse_number(value, &number) && number == std::floor(number);
                // A fraction or unparsable text becomes 0, which timing_derive refuses. Clamping
                // keeps the cast to int64 defined, so 1e300 becomes 1e12 and is still refused as
                // out of range.
                options->timing = timing_derive(whole ? static_cast<int64_t>(std::clamp(number, -1.0, 1e12)) : 0);
                if (options->timing.rate == 0) {
                    std::fprintf(stderr, "dravo-render: --rate wants a whole number of Hz from %d to %d, not '%s'\n",
                                 timing_rate_min, timing_rate_max, value);
                    return false;
                }
            }
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            // --help and --version end the process here through stdout_finish; later arguments are
            // not looked at.
            std::exit(stdout_finish("dravo-render", 0));
        } else if (arg == "--version") {
            std::printf("dravo-render %s\n", DRAVO_VERSION);
            std::exit(stdout_finish("dravo-render", 0));
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "dravo-render: unknown option %s\n", arg.c_str());
            return false;
        } else if (options->output_path.empty()) {
            options->output_path = arg;
        } else {
            std::fprintf(stderr, "dravo-render: more than one output file\n");
            return false;
        }
    }
    // --seconds alone renders the endless song
    if (!options->loops_given && options->seconds > 0) options->passes = 0;
    // Endless play with no time limit would never end, so it is refused.
    if (options->passes == 0 && options->seconds == 0) {
        std::fprintf(stderr,
                     "dravo-render: --loops 0 plays the song endlessly: say how long with --seconds\n");
        return false;
    }
    if (options->output_path.empty()) {
        std::fprintf(stderr, "dravo-render: no output file\n");
        return false;
    }
    return true;
}

// The frames to render: the passes asked for, as the library plays them, cut to limit (which is
// at most one more than a WAV file holds). False with a message when there is no memory for the
// song's map.
bool song_frames(Player* player, const Options& options, int64_t limit, int64_t* frames) {
    *frames = limit;
    // Endless play runs until the time limit.
    if (options.passes == 0) return true;
    // Every pass has a row, and no row is shorter than a tick at the fastest tempo: more passes
    // than fit need no walk through them to be refused.
    const int64_t shortest_pass = std::max<int64_t>(1, int64_t{player->timing.rate} * 5 / (2 * 255));
    if (options.passes > limit / shortest_pass) return true;
    uint64_t end = 0;
    // Passes are counted from 0, so the end of pass passes - 1 is the end of the last pass asked
    // for.
    if (!player_pass_end(player, options.passes - 1, &end)) {
        std::fprintf(stderr, "dravo-render: out of memory for the song's map\n");
        return false;
    }
    *frames = static_cast<int64_t>(std::min<uint64_t>(end, static_cast<uint64_t>(limit)));
    return true;
}

// The fade over the last fade_frames of total_frames, on the frames [first, first + count) in
// samples: sample k frames into the fade is scaled by (fade_frames - k) / fade_frames, rounded to
// the nearest, halves away from zero.
void fade_out(int16_t* samples, int64_t first, int64_t count, int64_t total_frames, int64_t fade_frames) {
    // Fade frame k has gain n - k out of n, so the first fade frame keeps full volume and the last
    // has 1/n. Doubling and adding half of 2n rounds to the nearest, and truncation toward zero
    // sends halves away from zero. With n = 4 and gain 1, a sample of 3 gives (6 + 4) / 8 = 1, and
    // -3 gives -1. fade_frames must be positive, since it is a divisor.
    const int64_t fade_start = total_frames - fade_frames;
    for (int64_t f = std::max(first, fade_start); f < first + count; ++f) {
        const int64_t gain = fade_frames - (f - fade_start);
        for (int64_t c = 0; c < 2; ++c) {
            int16_t& sample = samples[2 * (f - first) + c];
            const int64_t scaled = 2 * int64_t{sample} * gain;
            const int64_t half = scaled < 0 ? -fade_frames : fade_frames;
            sample = static_cast<int16_t>((scaled + half) / (2 * fade_frames));
        }
    }
}

// Kept globally because the warning callback receives only the text; it is set before the song
// file is read.
const char* song_path;  // the song file read, for its warnings

void print_warning(const char* text) {
    std::fprintf(stderr, "dravo-render: %s: warning: %s\n", song_path, text);
}

// The song's packed bytes: the carried song's, or a file's (an XM file packed on the way in, with
// the packer's warnings). False with a message.
bool read_song(const Options& options, std::vector<uint8_t>* stream) {
    if (options.song_path.empty()) {
        // With no --song, the carried song's bytes are copied.
        stream->assign(song_packed, song_packed + song_packed_size);
        return true;
    }
    song_path = options.song_path.c_str();
    SongFile file{};
    char error[1024];
    const bool read = tool_read_song(song_path, &file, error, sizeof error, print_warning);
    if (!read) {
        std::fprintf(stderr, "dravo-render: %s: %s\n", options.song_path.c_str(), error);
        return false;
    }
    // The stream is copied out and file.stream is released with mem_free, so the vector holds the
    // only copy.
    stream->assign(file.stream, file.stream + file.size);
    mem_free(file.stream);
    return true;
}

// Little-endian, as the WAV format requires.
void put_u16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(std::vector<uint8_t>* out, uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

// Builds the 44-byte header: a RIFF size of 36 plus the data bytes, a 16-byte PCM format chunk
// with 2 channels at 16 bits (4 bytes per frame), then the data chunk's size. For example, 44100
// Hz gives a byte rate of 176400.
void write_wav_header(ToolOutput* wav, uint32_t rate, uint32_t data_bytes) {
    std::vector<uint8_t> h;
    const auto text = [&h](const char* t) { h.insert(h.end(), t, t + 4); };
    text("RIFF");
    put_u32(&h, 36 + data_bytes);
    text("WAVE");
    text("fmt ");
    put_u32(&h, 16);
    put_u16(&h, 1);  // PCM
    put_u16(&h, 2);
    put_u32(&h, rate);
    put_u32(&h, rate * 4);
    put_u16(&h, 4);
    put_u16(&h, 16);
    text("data");
    put_u32(&h, data_bytes);
    tool_output_write(wav, h.data(), h.size());
}

void show_progress(int64_t done, int64_t total, int* shown) {
    // total is positive here, since this is called only after frames were written. The bar is
    // redrawn only when the whole percent changes, with a '\r' so it stays on one line; 50% fills
    // 20 of the 40 columns.
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == *shown) return;
    *shown = percent;
    char bar[41];
    std::memset(bar, ' ', 40);
    std::memset(bar, '#', static_cast<size_t>(percent * 40 / 100));
    bar[40] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
}

// Called on every failing way out, whichever of the three outputs were begun.
void abandon_outputs() {
    tool_output_abandon(&wav_output);
    tool_output_abandon(&timeline_output);
    tool_output_abandon(&trace_output);
}

// Fails with a message when two of the files given are one file: an output would overwrite the
// song or another output.
bool files_are_distinct(const Options& options) {
    // The song, the two CSV files and the WAV are compared pair by pair; an empty path was not
    // given and is skipped.
    const std::pair<const char*, const std::string*> files[] = {{"--song", &options.song_path},
                                                                {"--timeline", &options.timeline_path},
                                                                {"--trace", &options.trace_path},
                                                                {"the output", &options.output_path}};
    for (size_t a = 0; a < std::size(files); ++a) {
        for (size_t b = a + 1; b < std::size(files); ++b) {
            const std::string& x = *files[a].second;
            const std::string& y = *files[b].second;
            if (x.empty() || y.empty()) continue;
            const bool x_stdout = a > 0 && x == "-";  // a song named - is a file
            const bool y_stdout = y == "-";
            // Standard output can take only one of the outputs.
            if (x_stdout && y_stdout) {
                std::fprintf(stderr, "dravo-render: %s and %s both name standard output, -\n", files[a].first,
                             files[b].first);
                return false;
            }
            // When one side is standard output and the other a file, they cannot clash.
            if (x_stdout || y_stdout) continue;
            // Three tests: the same text, the same file on disk, or the same canonical path. The
            // last one also catches outputs that do not exist yet, such as out.wav and ./out.wav;
            // a path that fails to canonicalize is judged by the first two tests only.
            std::error_code ex, ey;
            const std::filesystem::path cx = std::filesystem::weakly_canonical(x, ex);
            const std::filesystem::path cy = std::filesystem::weakly_canonical(y, ey);
            if (x == y || tool_same_file(x, y) || (!ex && !ey && cx == cy)) {
                std::fprintf(stderr, "dravo-render: %s and %s name the same file, %s\n", files[a].first,
                             files[b].first, y.c_str());
                return false;
            }
        }
    }
    return true;
}

int render(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, &options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (!files_are_distinct(options)) return 2;
    std::vector<uint8_t> stream;
    if (!read_song(options, &stream)) return 1;
    const double rate = static_cast<double>(options.timing.rate);
    // frames in a number of seconds, up to one more than a WAV file holds
    const auto frames_in = [rate](double seconds) {
        // For example, 2.5 s at 44100 Hz gives 110250 frames.
        const double frames = std::round(seconds * rate);
        return frames > static_cast<double>(wav_frames_max) ? wav_frames_max + 1
                                                            : static_cast<int64_t>(frames);
    };
    // With no --seconds, the limit is one past the WAV maximum, so a song too long for a WAV file
    // is caught below rather than silently cut.
    const int64_t limit = options.seconds > 0 ? frames_in(options.seconds) : wav_frames_max + 1;
    // For example, --seconds 0.00001 at 44100 Hz rounds to 0 frames and is refused.
    if (limit < 1) {
        std::fprintf(stderr, "dravo-render: --seconds %g is not one frame at %d Hz\n", options.seconds,
                     options.timing.rate);
        return 2;
    }
    Player player{};
    char reason[song_error_size] = "";
    // The player is closed on this failure too, as on every later way out.
    if (!player_open(&player, stream.data(), options.timing, reason, sizeof reason)) {
        std::fprintf(stderr, "dravo-render: the song cannot be decoded: %s\n", reason);
        player_close(&player);
        return 1;
    }
    int64_t total_frames = 0;
    if (!song_frames(&player, options, limit, &total_frames)) {
        player_close(&player);
        return 1;
    }
    // Only a render cut at one more than the maximum gets here, so the seconds printed are a lower
    // bound.
    if (total_frames > wav_frames_max) {
        std::fprintf(stderr, "dravo-render: the render, %.0f s or more at %d Hz, does not fit a WAV file\n",
                     static_cast<double>(total_frames) / rate, options.timing.rate);
        player_close(&player);
        return 2;
    }
    // the end where the library's player ends, the song's sound up to it the same either way
    if (options.passes > 0) player_set_loops(&player, options.passes - 1);
    // A fade longer than the render covers the whole render.
    const int64_t fade_frames = std::min(frames_in(options.fade_seconds), total_frames);
    std::string error;

    const std::pair<ToolOutput*, const std::string*> outputs[] = {{&wav_output, &options.output_path},
                                                                  {&timeline_output, &options.timeline_path},
                                                                  {&trace_output, &options.trace_path}};
    // standard output first: were it closed, a file begun before it could take its descriptor
    for (const bool on_stdout : {true, false}) {
        for (const auto& [output, path] : outputs) {
            if (path->empty() || (*path == "-") != on_stdout) continue;
            const bool begun = on_stdout ? tool_output_begin_stdout(output, &error)
                                         : tool_output_begin(output, *path, &error);
            if (!begun) {
                std::fprintf(stderr, "dravo-render: %s\n", error.c_str());
                player_close(&player);
                abandon_outputs();
                return 1;
            }
        }
    }
    TickRecorder recorder;
    // The tick recorder uses the same end as the WAV, so the CSV files never describe frames the
    // WAV lacks.
    recorder.frame_limit = total_frames;
    if (!options.timeline_path.empty()) {
        recorder.timeline = &timeline_output;
        const char header[] = "frame,order,row,tick,speed,bpm\n";
        // sizeof includes the terminating NUL, which is not written.
        tool_output_write(&timeline_output, header, sizeof header - 1);
    }
    if (!options.trace_path.empty()) {
        recorder.trace = &trace_output;
        const char header[] =
            "frame,order,row,tick,channel,voice,note,instrument,period,period_offset,volume,"
            "volume_offset,panning,volume_env_value,panning_env_value,fadeout_volume,frequency,"
            "mix_volume,mix_panning\n";
        tool_output_write(&trace_output, header, sizeof header - 1);
    }
    // The tick handler is installed only when a CSV file is asked for.
    if (recorder.timeline != nullptr || recorder.trace != nullptr) {
        player.tick_handler = record_tick;
        player.tick_user = &recorder;
    }

    // total_frames is at most wav_frames_max, so 4 bytes per frame fit the 32-bit size.
    write_wav_header(&wav_output, static_cast<uint32_t>(options.timing.rate),
                     static_cast<uint32_t>(total_frames * 4));
    const bool progress = terminal_on_stderr();
    int shown = -1;

    // Segment by segment, as a device would play them.
    const int64_t segment_frames = player.timing.segment_frames;
    // The copy buffer exists only when there is a fade, and holds one segment of stereo frames.
    std::vector<int16_t> faded(fade_frames > 0 ? static_cast<size_t>(2 * segment_frames) : 0);
    int64_t written = 0;
    // Each render_segment yields segment_frames frames; the last segment is cut to what remains.
    while (written < total_frames) {
        render_segment(&player);
        const int64_t count = std::min<int64_t>(segment_frames, total_frames - written);
        const int16_t* sound = player.pcm;
        // Only segments reaching into the fade are copied and scaled; player.pcm itself is left as
        // rendered.
        if (written + count > total_frames - fade_frames) {
            std::copy(sound, sound + 2 * count, faded.begin());
            fade_out(faded.data(), written, count, total_frames, fade_frames);
            sound = faded.data();
        }
        // Four bytes per frame, written as the samples lie in memory.
        tool_output_write(&wav_output, sound, static_cast<size_t>(count) * 4);
        written += count;
        if (progress) show_progress(written, total_frames, &shown);
    }
    if (progress) std::fputc('\n', stderr);

    // The player is not needed once every frame has been written.
    player_close(&player);
    // Every file is complete before any takes its place: a failure leaves none of them.
    for (const auto& [output, path] : outputs) {
        // Every output is finished first: a failure abandons all of them before any has been
        // committed.
        if (path->empty() || tool_output_finish(output, &error)) continue;
        std::fprintf(stderr, "dravo-render: %s\n", error.c_str());
        abandon_outputs();
        return 1;
    }
    // Outputs are committed only after all have finished.
    for (const auto& [output, path] : outputs) {
        if (path->empty() || tool_output_commit(output, &error)) continue;
        std::fprintf(stderr, "dravo-render: %s\n", error.c_str());
        abandon_outputs();
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return stdout_finish("dravo-render", render(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fputs("dravo-render: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dravo-render: %s\n", e.what());
    }
    // Reached after an exception; the outputs are abandoned so that no partial file takes the
    // place of an output.
    abandon_outputs();
    return 1;
}

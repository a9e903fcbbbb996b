// dravo-render: renders the carried song, or a packed song file, to a WAV file through the
// player's own segment renderer, with no device and no thread.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/song_data.h"
#include "mixer/voice.h"
#include "output/output.h"
#include "output/player.h"
#include "output/render.h"
#include "replay/channel.h"
#include "replay/replay.h"
#include "song/song.h"
#include "song/song_check.h"
#include "song/timing.h"

static_assert(std::endian::native == std::endian::little, "the ring's samples are written as they lie");

namespace {

constexpr const char* usage =
    "usage: dravo-render [--song FILE.pack] [--seconds S] [--rate HZ] [--timeline FILE.csv]\n"
    "                    [--trace FILE.csv] OUTPUT.wav\n"
    "Renders the carried song (or FILE.pack) to 16-bit stereo WAV; 60 s at 44,100 Hz by default.\n"
    "  --timeline  one line per tick: frame,order,row,tick,speed,bpm\n"
    "  --trace     one line per tick and channel: the channel's state and its voice's\n";

struct Options {
    std::string song_path;
    double seconds = 60.0;
    long rate = 44100;
    std::string timeline_path;
    std::string trace_path;
    std::string output_path;
};

// Tick lines go only up to the last frame written.
struct TickRecorder {
    std::FILE* timeline = nullptr;
    std::FILE* trace = nullptr;
    int64_t next_frame = 0;  // where the next tick runs: the renderer reloads the countdown
                             // from frames_per_tick right after each tick
    int64_t frame_limit = 0;
};
TickRecorder recorder;

void record_tick(Song* song) {
    const int64_t frame = recorder.next_frame;
    const int32_t tick = song->tick;
    sequencer_tick(song);
    recorder.next_frame += song->frames_per_tick > 0 ? song->frames_per_tick : 1;
    if (frame >= recorder.frame_limit) return;
    if (recorder.timeline != nullptr) {
        std::fprintf(recorder.timeline, "%lld,%d,%d,%d,%d,%d\n", static_cast<long long>(frame), song->order_position,
                     song->row, tick, song->speed, song->bpm);
    }
    if (recorder.trace != nullptr) {
        for (int k = 0; k < song->channel_count && k < CHANNEL_COUNT; ++k) {
            const Channel& c = channel_table[k];
            const Voice& v = *c.voice;
            std::fprintf(recorder.trace, "%lld,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n",
                         static_cast<long long>(frame), song->order_position, song->row, tick, k, v.index, c.note,
                         c.instrument_index, c.period, c.period_offset, c.volume, c.volume_offset, c.panning,
                         c.volume_env_value, c.panning_env_value, c.fadeout_volume, v.frequency, v.mix_volume,
                         v.mix_panning);
        }
    }
}

bool parse_number(const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(*value);
}

// False with a message on stderr when the command line is wrong.
bool parse_options(int argc, char** argv, Options* options) {
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const bool takes_value =
            arg == "--song" || arg == "--seconds" || arg == "--rate" || arg == "--timeline" || arg == "--trace";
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
            if (arg == "--seconds") {
                if (!parse_number(value, &number) || number <= 0) {
                    std::fprintf(stderr, "dravo-render: --seconds wants a positive number, not '%s'\n", value);
                    return false;
                }
                options->seconds = number;
            }
            if (arg == "--rate") {
                if (!parse_number(value, &number) || number != std::floor(number) || number < 8000 || number > 192000) {
                    std::fprintf(stderr, "dravo-render: --rate wants a whole number of Hz from 8000 to 192000, not '%s'\n",
                                 value);
                    return false;
                }
                options->rate = static_cast<long>(number);
            }
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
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
    if (options->output_path.empty()) {
        std::fprintf(stderr, "dravo-render: no output file\n");
        return false;
    }
    return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t block[65536];
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) bytes->insert(bytes->end(), block, block + count);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

void put_u16(std::FILE* file, uint32_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    std::fwrite(bytes, 1, 2, file);
}

void put_u32(std::FILE* file, uint32_t value) {
    put_u16(file, value & 0xFFFF);
    put_u16(file, value >> 16);
}

void write_wav_header(std::FILE* file, uint32_t rate, uint32_t data_bytes) {
    std::fwrite("RIFF", 1, 4, file);
    put_u32(file, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put_u32(file, 16);
    put_u16(file, 1);  // PCM
    put_u16(file, 2);
    put_u32(file, rate);
    put_u32(file, rate * 4);
    put_u16(file, 4);
    put_u16(file, 16);
    std::fwrite("data", 1, 4, file);
    put_u32(file, data_bytes);
}

void show_progress(int64_t done, int64_t total, int* shown) {
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == *shown) return;
    *shown = percent;
    char bar[41];
    std::memset(bar, ' ', 40);
    std::memset(bar, '#', static_cast<size_t>(percent * 40 / 100));
    bar[40] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
}

std::FILE* open_csv(const std::string& path, const char* header) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "dravo-render: cannot write %s\n", path.c_str());
        return nullptr;
    }
    std::fputs(header, file);
    return file;
}

bool close_file(std::FILE* file, const std::string& path) {
    if (file == nullptr) return true;
    const bool ok = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "dravo-render: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, &options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const int64_t total_frames = std::llround(options.seconds * static_cast<double>(options.rate));
    if (total_frames < 1 || total_frames > (int64_t{0xFFFFFFFF} - 36) / 4) {
        std::fprintf(stderr, "dravo-render: %g s at %ld Hz does not fit a WAV file\n", options.seconds, options.rate);
        return 2;
    }

    std::vector<uint8_t> packed;
    const uint8_t* stream = song_packed;
    if (!options.song_path.empty()) {
        if (!read_file(options.song_path, &packed)) {
            std::fprintf(stderr, "dravo-render: cannot read %s\n", options.song_path.c_str());
            return 1;
        }
        std::string fault;
        if (!song_check(packed.data(), packed.size(), &fault)) {
            std::fprintf(stderr, "dravo-render: %s is not a well-formed packed song: %s\n", options.song_path.c_str(),
                         fault.c_str());
            return 1;
        }
        stream = packed.data();
    }
    Song* song = song_load(stream);
    if (song == nullptr) {
        std::fprintf(stderr, "dravo-render: the song cannot be decoded: %s\n", song_error);
        return 1;
    }

    std::FILE* wav = std::fopen(options.output_path.c_str(), "wb");
    if (wav == nullptr) {
        std::fprintf(stderr, "dravo-render: cannot write %s\n", options.output_path.c_str());
        song_release(song);
        return 1;
    }
    recorder.frame_limit = total_frames;
    if (!options.timeline_path.empty()) {
        recorder.timeline = open_csv(options.timeline_path, "frame,order,row,tick,speed,bpm\n");
        if (recorder.timeline == nullptr) return 1;
    }
    if (!options.trace_path.empty()) {
        recorder.trace = open_csv(options.trace_path,
                                  "frame,order,row,tick,channel,voice,note,instrument,period,period_offset,volume,"
                                  "volume_offset,panning,volume_env_value,panning_env_value,fadeout_volume,frequency,"
                                  "mix_volume,mix_panning\n");
        if (recorder.trace == nullptr) return 1;
    }
    if (recorder.timeline != nullptr || recorder.trace != nullptr) song->tick_handler = record_tick;

    output_derive_timing(static_cast<int32_t>(options.rate));
    mixer_reset_voices();

    write_wav_header(wav, static_cast<uint32_t>(options.rate), static_cast<uint32_t>(total_frames * 4));
    const bool progress = isatty(STDERR_FILENO) != 0;
    int shown = -1;

    // The ring as the device would first play it, then each segment as it is rendered again.
    player_prepare(song, 192);
    int64_t written = 0;
    auto write_segment = [&](int32_t k) {
        const int64_t count = std::min<int64_t>(segment_frames, total_frames - written);
        std::fwrite(ring_buffer + 2 * static_cast<int64_t>(k) * segment_frames, 4, static_cast<size_t>(count), wav);
        written += count;
        if (progress) show_progress(written, total_frames, &shown);
    };
    for (int32_t k = 0; k < segment_count() && written < total_frames; ++k) write_segment(k);
    while (written < total_frames) {
        const int32_t k = segment_index;
        render_segment();
        write_segment(k);
    }
    if (progress) std::fputc('\n', stderr);

    song_release(song);
    output_close();  // no device is open: gives back the ring
    bool ok = close_file(wav, options.output_path);
    ok = close_file(recorder.timeline, options.timeline_path) && ok;
    ok = close_file(recorder.trace, options.trace_path) && ok;
    return ok ? 0 : 1;
}

// dravo-pack: turns a standard XM file into dravo's packed song form and back, and checks packed
// streams.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "authoring/differences.h"
#include "authoring/pack.h"
#include "authoring/song_features.h"
#include "authoring/xm.h"
#include "codec/codec_format.h"
#include "song/song_check.h"
#include "base/standard_output.h"
#include "song/song_file.h"
#include "tools/common/tool_files.h"

using namespace dravo;

namespace {

// Printed on stdout for --help or -h, and on stderr when no argument is given.
constexpr char usage[] =
    "usage: dravo-pack pack INPUT.xm OUTPUT.pack [--behaviour ft2|dravo] [--codec CODEC]\n"
    "                       [--instrument-codec N=CODEC]... [--min-snr DB] [--crossfade PERCENT] [--gain N]\n"
    "       dravo-pack unpack INPUT.pack OUTPUT.xm\n"
    "       dravo-pack check INPUT.pack\n"
    "       dravo-pack analyze [--header FILE.h] [INPUT.pack]\n"
    "       dravo-pack --help | --version\n"
    "\n"
    "pack     Reads a standard XM file (versions 0x0102 to 0x0104) and writes the packed song: names are\n"
    "         dropped, patterns take the shortest cell form, every sample is encoded in whole\n"
    "         codec blocks at its own rate.\n"
    "         --behaviour BEHAVIOUR      how the song plays: ft2, as FastTracker 2 plays it (the\n"
    "                                    default; the packed song is marked with it), or dravo,\n"
    "                                    dravo's own replayer, as the carried song plays (no mark;\n"
    "                                    the default for an XM that unpack wrote from such a song)\n"
    "         --codec CODEC              codec for every sample: alaw, mulaw, ms-adpcm, ima-adpcm,\n"
    "                                    gsm (truespeech cannot be encoded), pcm (the samples kept\n"
    "                                    whole, 8 or 16 bits as the XM holds them), or auto (the\n"
    "                                    default): per sample, the smallest whose round trip keeps\n"
    "                                    --min-snr, pcm where no other keeps it\n"
    "         --instrument-codec N=CODEC codec for the samples of instrument N (1-based, as in\n"
    "                                    the tracker); may be given several times, wins over --codec\n"
    "         --min-snr DB               the signal-to-noise floor of auto, in dB (default 20)\n"
    "         --crossfade PERCENT        loop cross-fade the loader applies to looped samples, in\n"
    "                                    percent of the loop (0..100, default 0)\n"
    "         --gain N                   block gain 0..255: the loader multiplies by (N + 16) / 16;\n"
    "                                    the packer divides first, so the level stays (default 0)\n"
    "         A sample named like \"gsm/g0/x0\" (as unpack names them) keeps that codec, gain and\n"
    "         cross-fade unless an option above says otherwise.\n"
    "         A table on stderr lists every sample's codec, bytes and signal-to-noise ratio.\n"
    "         pack and check warn, once per kind, where the song uses something that the behaviour\n"
    "         it plays with plays differently from FastTracker 2 (with dravo's own: Kxx, arpeggio,\n"
    "         tremolo, panning, ...).\n"
    "unpack   Writes a standard XM with 16-bit samples as the loader decodes them (after gain and\n"
    "         cross-fade), each sample named with its codec tag, so that pack gives the stream back.\n"
    "check    Verifies a packed stream and prints a summary, its behaviour and the sample table\n"
    "         (without the signal-to-noise ratio: the original is not in the stream, but samples kept\n"
    "         whole say lossless); exit status 0 when valid.\n"
    "analyze  Prints its behaviour, then, one a line, the effects, volume-column commands, envelope and\n"
    "         loop kinds, codecs and other features the song uses (by their tracker names). --header FILE.h\n"
    "         writes them as constexpr flags for the intro build; without INPUT.pack the header\n"
    "         says everything is used.\n"
    "\n"
    "Output files are written under a temporary name and renamed into place; an input file is\n"
    "never overwritten.\n";

// Every message goes to stderr with the tool's name in front, apart from what the commands print
// on stdout.
void report_error(const std::string& what) { std::fprintf(stderr, "dravo-pack: %s\n", what.c_str()); }

// Each warning names the file it came from; an empty list prints nothing.
void report_warnings(const std::string& path, const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings)
        std::fprintf(stderr, "dravo-pack: %s: warning: %s\n", path.c_str(), w.c_str());
}

// Reads with song_file_max as the limit and reports any failure here, so callers only need to
// return 1.
bool read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    std::string error;
    if (tool_read_file(path, song_file_max, bytes, &error)) return true;
    report_error(error);
    return false;
}

// Refuses to replace the input; tool_output_commit gives the rest: a temporary name, then the
// rename.
bool write_file(const std::string& input, const std::string& path, const std::vector<uint8_t>& bytes) {
    // This test comes before tool_output_begin, so a refused output never starts a temporary file.
    if (tool_same_file(input, path)) {
        report_error(path + ": is the input file; refusing to overwrite it");
        return false;
    }
    ToolOutput output;
    std::string error;
    if (!tool_output_begin(&output, path, &error)) {
        report_error(error);
        return false;
    }
    tool_output_write(&output, bytes.data(), bytes.size());
    if (tool_output_commit(&output, &error)) return true;
    report_error(error);
    return false;
}

// Accepts only one to four ASCII digits, so no sign, space or overflow reaches atoi. For example,
// "0100" gives 100 and passes a 0..100 range, while "-5" and "10000" fail before the range is
// tested.
bool parse_number(const std::string& text, int low, int high, int* value) {
    if (text.empty() || text.size() > 4) return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    *value = std::atoi(text.c_str());
    return *value >= low && *value <= high;
}

// A codec index, pack_codec_auto, or -1 after a message.
int parse_codec(const std::string& name) {
    // pack_codec_by_name answers -1 for an unknown name; the message lists the names the usage
    // gives.
    const int codec = pack_codec_by_name(name);
    if (codec == -1)
        report_error("unknown codec \"" + name + "\" (auto, alaw, mulaw, ms-adpcm, ima-adpcm, gsm, pcm)");
    return codec;
}

// errno is cleared first so that an out-of-range strtod result can be told apart. The whole text
// must be one finite number from -20 to 120: "20.5" passes, while "20dB" (text left over) and
// "nan" (not finite) fail.
bool parse_decibels(const std::string& text, double* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && *end == '\0' && std::isfinite(*value) && *value >= -20 &&
           *value <= 120;
}

// The sample table: one row per sample with audio, then the total of the codec data.
void print_sample_table(FILE* to, const std::vector<PackSampleReport>& rows) {
    // The column headings are spaced to line up with the widths of the row format below.
    std::fprintf(to, "instrument  sample  codec         bytes      SNR\n");
    uint64_t total = 0;
    for (const PackSampleReport& row : rows) {
        std::fprintf(to, "%10d  %6d  %-10s  %8u", row.instrument, row.sample,
                     codec_name(static_cast<uint32_t>(row.codec)), row.bytes);
        // NaN stands for a ratio that cannot be known (check gives it to coded samples), infinity
        // for a lossless one, and anything else is a measured ratio in dB.
        if (std::isnan(row.snr_db))
            std::fprintf(to, "        -\n");
        else if (std::isinf(row.snr_db))
            std::fprintf(to, "  lossless\n");
        else
            std::fprintf(to, "  %4.1f dB\n", row.snr_db);
        // The total is kept in 64 bits, so summing many samples' byte counts cannot overflow it.
        total += row.bytes;
    }
    std::fprintf(to, "total                           %8llu\n", static_cast<unsigned long long>(total));
}

int command_pack(const std::vector<std::string>& args) {
    // Options and file names may come in any order; every argument not starting with "--" is
    // collected as a file, including a lone "-" or "-x".
    std::vector<std::string> files;
    PackOptions options;
    for (size_t k = 0; k < args.size(); ++k) {
        std::string arg = args[k];
        std::string value;
        // "--name=value" splits at the first '=', and "--name" alone takes the next argument as
        // its value, so every option here needs a value. For example, "--codec=gsm" and "--codec
        // gsm" are the same, and "--instrument-codec=3=gsm" gives the value "3=gsm".
        const size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        } else if (arg.rfind("--", 0) == 0) {
            if (k + 1 >= args.size()) {
                report_error(arg + " needs a value");
                return 2;
            }
            value = args[++k];
        }
        if (arg == "--behaviour") {
            // behaviour_by_name answers -1 for a name it does not know; the -1 is stored, but the
            // command stops at once.
            if ((options.behaviour = behaviour_by_name(value)) == -1) {
                report_error("--behaviour takes ft2 or dravo, not \"" + value + "\"");
                return 2;
            }
        } else if (arg == "--codec") {
            if ((options.codec = parse_codec(value)) == -1) return 2;
        } else if (arg == "--instrument-codec") {
            // N=CODEC splits at its first '='. For example, "3=gsm" gives instrument 3 and codec
            // gsm; N must be digits only, from 1 to 128.
            const size_t split = value.find('=');
            int number = 0;
            if (split == std::string::npos || !parse_number(value.substr(0, split), 1, 128, &number)) {
                report_error("--instrument-codec takes N=CODEC with N an instrument number 1..128, not \"" +
                             value + "\"");
                return 2;
            }
            const int codec = parse_codec(value.substr(split + 1));
            if (codec == -1) return 2;
            // A later --instrument-codec for the same number replaces an earlier one.
            options.instrument_codec[number] = codec;
        } else if (arg == "--crossfade") {
            if (!parse_number(value, 0, 100, &options.crossfade_percent)) {
                report_error("--crossfade takes a percentage 0..100, not \"" + value + "\"");
                return 2;
            }
        } else if (arg == "--min-snr") {
            if (!parse_decibels(value, &options.min_snr_db)) {
                report_error("--min-snr takes a ratio in dB, -20..120, not \"" + value + "\"");
                return 2;
            }
        } else if (arg == "--gain") {
            if (!parse_number(value, 0, 255, &options.gain)) {
                report_error("--gain takes a number 0..255, not \"" + value + "\"");
                return 2;
            }
        } else if (arg.rfind("--", 0) == 0) {
            report_error("unknown option " + arg + " (see dravo-pack --help)");
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    // Exactly one input and one output are needed, whatever options surround them.
    if (files.size() != 2) {
        report_error("pack takes INPUT.xm and OUTPUT.pack (see dravo-pack --help)");
        return 2;
    }
    std::vector<uint8_t> input;
    if (!read_file(files[0], &input)) return 1;
    XmSong xm;
    std::string error;
    std::vector<std::string> warnings;
    // Warnings gathered while reading are printed even when reading fails, just before the error.
    if (!xm_read(input.data(), input.size(), &xm, &error, &warnings)) {
        report_warnings(files[0], warnings);
        report_error(files[0] + ": " + error);
        return 1;
    }
    // The behaviour differences are added to the same list, so they are printed together with the
    // packer's warnings once packing has run.
    song_find_differences(xm, pack_behaviour(xm, options), &warnings);
    std::vector<uint8_t> stream;
    std::vector<PackSampleReport> table;
    const bool packed = pack_xm(xm, options, &stream, &error, &warnings, &table);
    // Warnings are printed whether packing succeeded or not.
    report_warnings(files[0], warnings);
    if (!packed) {
        report_error(files[0] + ": " + error);
        return 1;
    }
    // The table goes to stderr, so stdout carries only the line naming the output and its size.
    print_sample_table(stderr, table);
    // The file is written only after a successful pack; a refused or failed write still returns 1
    // after the table was shown.
    if (!write_file(files[0], files[1], stream)) return 1;
    std::printf("%s: %zu bytes\n", files[1].c_str(), stream.size());
    return 0;
}

int command_unpack(const std::vector<std::string>& args) {
    // unpack takes no options: exactly an input and an output.
    if (args.size() != 2) {
        report_error("unpack takes INPUT.pack and OUTPUT.xm (see dravo-pack --help)");
        return 2;
    }
    std::vector<uint8_t> input;
    if (!read_file(args[0], &input)) return 1;
    XmSong xm;
    std::string error;
    // The packed stream is turned back into an XmSong, which xm_write then turns into XM bytes.
    if (!unpack_stream(input.data(), input.size(), &xm, &error)) {
        report_error(args[0] + ": " + error);
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (!xm_write(xm, &bytes, &error)) {
        report_error(args[0] + ": " + error);
        return 1;
    }
    if (!write_file(args[0], args[1], bytes)) return 1;
    std::printf("%s: %zu bytes\n", args[1].c_str(), bytes.size());
    return 0;
}

// What check prints of the behaviour mark.
std::string behaviour_line(const PackedHeaderLayout& layout) {
    // An unmarked stream plays with dravo's own replayer and a linear table. A marked one reports
    // Amiga or linear from the layout's frequency_table.
    if (!layout.marked) return "behaviour dravo (no mark): dravo's own replayer, linear frequency table";
    return std::string("behaviour ft2 (mark version 1): as FastTracker 2 plays it, ") +
           (layout.frequency_table == FREQUENCY_AMIGA ? "Amiga" : "linear") + " frequency table";
}

// Bit 0 means forward and bit 1 means ping-pong. When both bits are set, forward is named, because
// bit 0 is tested first.
const char* loop_name(uint8_t loop_type) {
    if (loop_type & 1) return "forward loop";
    if (loop_type & 2) return "ping-pong loop";
    return "no loop";
}

int command_check(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        report_error("check takes INPUT.pack (see dravo-pack --help)");
        return 2;
    }
    std::vector<uint8_t> input;
    if (!read_file(args[0], &input)) return 1;
    PackedLayout layout;
    std::string fault;
    // song_check checks the structure and fills layout; everything printed below comes from that
    // layout.
    if (!song_check(input.data(), input.size(), &fault, &layout)) {
        report_error(args[0] + ": " + fault);
        return 1;
    }
    // Decoding every block is the last part of the check.
    auto* song = static_cast<Song*>(mem_alloc_zeroed(sizeof(Song)));
    char reason[song_error_size] = "";
    const bool decoded = song_parse(song, input.data(), nullptr, reason, sizeof reason);
    // The song is freed before its result is looked at, so both outcomes release it.
    song_free(song);
    if (!decoded) {
        report_error(args[0] + ": " + reason);
        return 1;
    }
    XmSong xm;
    std::vector<std::string> warnings;
    // A stream that does not unpack only loses the behaviour warnings; it has already passed both
    // checks and is reported valid.
    if (unpack_stream(input.data(), input.size(), &xm, &fault))
        song_find_differences(xm, layout.behaviour, &warnings);
    report_warnings(args[0], warnings);
    std::printf("%s: %zu bytes, valid\n", args[0].c_str(), input.size());
    std::printf("%s\n", behaviour_line(layout).c_str());
    std::printf(
        "channels %u, patterns %zu, orders %u (restart at %u), instruments %zu, speed %u, tempo %u BPM\n",
        layout.channel_count, layout.patterns.size(), layout.song_length, layout.restart_position,
        layout.instruments.size(), layout.initial_speed, layout.initial_bpm);
    // Patterns are numbered from 0, and instruments from 1 as in the tracker.
    for (size_t i = 0; i < layout.patterns.size(); ++i)
        std::printf("pattern %zu: %d rows, %u bytes of cells\n", i, layout.patterns[i].rows,
                    layout.patterns[i].packed_size);
    for (size_t i = 0; i < layout.instruments.size(); ++i) {
        const PackedInstrumentLayout& in = layout.instruments[i];
        std::printf("instrument %zu: %u sample%s\n", i + 1, in.sample_count, in.sample_count == 1 ? "" : "s");
        for (size_t s = 0; s < in.samples.size(); ++s) {
            const PackedSampleLayout& sample = in.samples[s];
            // A sample whose block_length is 0 has no audio: it is printed as such and left out of
            // the table below.
            if (sample.block_length == 0) {
                std::printf("  sample %zu: no audio\n", s);
                continue;
            }
            // decoded_bytes counts 16-bit decoded audio, so halving gives samples; for example,
            // 2000 decoded bytes print as 1000 samples.
            std::printf("  sample %zu: %s, %u samples from %u bytes, %s", s, codec_name(sample.codec),
                        sample.decoded_bytes / 2, sample.source_bytes, loop_name(sample.loop_type));
            // Loop bounds are printed only when either loop bit is set.
            if (sample.loop_type & 3) std::printf(" %u..%u", sample.loop_start, sample.loop_end);
            std::printf(", gain %u, cross-fade %u%%\n", sample.gain, sample.crossfade_percent);
        }
    }
    // The table is built from the layout in the same form pack prints, with instruments numbered
    // from 1 and samples from 0.
    std::vector<PackSampleReport> table;
    for (size_t i = 0; i < layout.instruments.size(); ++i)
        for (size_t s = 0; s < layout.instruments[i].samples.size(); ++s) {
            const PackedSampleLayout& sample = layout.instruments[i].samples[s];
            if (sample.block_length != 0)
                // the original is gone; samples kept whole are it, without a gain
                table.push_back(PackSampleReport{static_cast<int>(i + 1), static_cast<int>(s), sample.codec,
                                                 sample.source_bytes,
                                                 sample.codec == CODEC_PCM && sample.gain == 0 ? INFINITY : NAN});
        }
    print_sample_table(stdout, table);
    return 0;
}

int command_analyze(const std::vector<std::string>& args) {
    std::string header;
    std::vector<std::string> files;
    for (size_t k = 0; k < args.size(); ++k) {
        // --header takes the next argument. A --header at the very end has no value, falls to the
        // next branch and is an error.
        if (args[k] == "--header" && k + 1 < args.size()) {
            header = args[++k];
        } else if (args[k].rfind("--", 0) == 0) {
            report_error("analyze takes [--header FILE.h] [INPUT.pack] (see dravo-pack --help)");
            return 2;
        } else {
            files.push_back(args[k]);
        }
    }
    // At most one input is allowed. With no input, a header must be asked for, or there is nothing
    // to do.
    if (files.size() > 1 || (files.empty() && header.empty())) {
        report_error("analyze takes [--header FILE.h] [INPUT.pack] (see dravo-pack --help)");
        return 2;
    }
    // Starts from every feature being used, so a header written without an input allows
    // everything. An input replaces this with what the song uses.
    SongFeatures features = song_features_all();
    if (!files.empty()) {
        std::vector<uint8_t> input;
        if (!read_file(files[0], &input)) return 1;
        std::string error;
        if (!song_features_read(input.data(), input.size(), &features, &error)) {
            report_error(files[0] + ": " + error);
            return 1;
        }
        // The feature list is printed only when a song was read.
        std::fputs(song_features_text(features).c_str(), stdout);
    }
    if (!header.empty()) {
        const std::string text = song_features_header(features);
        // The header's path is checked against the input like any output, so it can never replace
        // the song it describes.
        if (!write_file(files.empty() ? std::string() : files[0], header,
                        std::vector<uint8_t>(text.begin(), text.end())))
            return 1;
    }
    return 0;
}

int run(int argc, char** argv) {
    // The program name is dropped, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    // --help, -h or --version anywhere on the line wins over any command; for example, "dravo-pack
    // pack --help" prints the usage and exits with 0.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("dravo-pack %s\n", DRAVO_VERSION);
            return 0;
        }
    }
    // The command word is removed before its arguments are passed on, so each command sees only
    // its own arguments.
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "pack") return command_pack(args);
    if (command == "unpack") return command_unpack(args);
    if (command == "check") return command_check(args);
    if (command == "analyze") return command_analyze(args);
    report_error("unknown command \"" + command + "\" (see dravo-pack --help)");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // An output is committed only when complete; an unfinished one goes with the process.
    try {
        return stdout_finish("dravo-pack", run(argc, argv));
    } catch (const std::bad_alloc&) {
        report_error("out of memory");
    } catch (const std::exception& e) {
        report_error(e.what());
    }
    // Reached only when an exception left a command; the message has been printed, and the status
    // is 1.
    return 1;
}

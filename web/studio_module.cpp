// The packer's WebAssembly module, for dravo.pack and the packing studio: dravo-pack's steps (read
// the XM, look for what dravo plays differently, pack with the options, list the samples) behind
// a few C functions, and each sample's audio as it was and as the loader decodes it back. The
// results stay here until the next call; studio_result says where.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/differences.h"
#include "authoring/pack.h"
#include "authoring/xm.h"

using namespace dravo;

namespace {

struct StudioRow {
    int32_t instrument;  // 1-based
    int32_t sample;
    int32_t codec;
    uint32_t bytes;
    double snr_db;
    int32_t relative_note;
    int32_t finetune;
};

struct StudioResult {
    const uint8_t* bytes;  // the packed song (studio_pack) or the XM file (studio_unpack)
    uint32_t size;
    const char* error;     // empty on success
    const char* warnings;  // one a line
    const StudioRow* rows;
    uint32_t row_count;
};

static_assert(sizeof(StudioRow) == 32 && offsetof(StudioRow, snr_db) == 16 && offsetof(StudioRow, finetune) == 28,
              "dravo-pack-worker.js reads a row as four words, a double, two words");
static_assert(sizeof(void*) != 4 || sizeof(StudioResult) == 24, "dravo-pack-worker.js reads six words");

XmSong original;  // as the XM file holds it
XmSong coded;     // as the loader decodes the packed song
std::vector<uint8_t> output;
std::string error_text;
std::string warning_text;
std::vector<StudioRow> rows;
StudioResult result;

int finish(bool ok) {
    result = StudioResult{output.data(), static_cast<uint32_t>(output.size()), error_text.c_str(),
                          warning_text.c_str(), rows.data(), static_cast<uint32_t>(rows.size())};
    return ok ? 1 : 0;
}

void start() {
    output.clear();
    error_text.clear();
    warning_text.clear();
    rows.clear();
    original = XmSong{};
    coded = XmSong{};
}

void note_warnings(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) warning_text += w + "\n";
}

const XmSample* find_sample(const XmSong& song, int32_t instrument, int32_t sample) {
    if (instrument < 1 || static_cast<size_t>(instrument) > song.instruments.size()) return nullptr;
    const XmInstrument& in = song.instruments[static_cast<size_t>(instrument - 1)];
    if (sample < 0 || static_cast<size_t>(sample) >= in.samples.size()) return nullptr;
    return &in.samples[static_cast<size_t>(sample)];
}

}  // namespace

extern "C" {

// The codec index of a name as dravo-pack takes it ("gsm", "alaw", ...), pack_codec_auto for
// "auto", -1 for any other.
int32_t studio_codec(const char* name) { return pack_codec_by_name(name); }

// Packs the XM file xm[size] as dravo-pack pack does with the same options: codec (-1 for the
// default), the floor of auto, instrument_codecs[pairs] as (1-based instrument, codec) pairs,
// the cross-fade and the gain (-1 for the default). 1 on success, 0 with the reason in
// studio_result; the warnings and the sample rows either way, as far as packing got.
int32_t studio_pack(const uint8_t* xm, uint32_t size, int32_t codec, double min_snr_db,
                    const int32_t* instrument_codecs, int32_t pairs, int32_t crossfade_percent, int32_t gain) {
    start();
    PackOptions options;
    options.codec = codec;
    options.min_snr_db = min_snr_db;
    options.crossfade_percent = crossfade_percent;
    options.gain = gain;
    for (int32_t k = 0; k < pairs; ++k) options.instrument_codec[instrument_codecs[2 * k]] = instrument_codecs[2 * k + 1];
    std::vector<std::string> warnings;
    if (!xm_read(xm, size, &original, &error_text, &warnings)) {
        note_warnings(warnings);
        return finish(false);
    }
    song_find_differences(original, pack_behaviour(original, options), &warnings);
    std::vector<PackSampleReport> table;
    const bool packed = pack_xm(original, options, &output, &error_text, &warnings, &table);
    note_warnings(warnings);
    for (const PackSampleReport& row : table) {
        const XmSample* sample = find_sample(original, row.instrument, row.sample);
        rows.push_back(StudioRow{row.instrument, row.sample, row.codec, row.bytes, row.snr_db,
                                 sample != nullptr ? sample->relative_note : 0, sample != nullptr ? sample->finetune : 0});
    }
    if (!packed) return finish(false);
    std::string reason;
    if (!unpack_stream(output.data(), output.size(), &coded, &reason)) {
        error_text = "the packed song does not unpack: " + reason;
        return finish(false);
    }
    return finish(true);
}

// Turns a packed song into the XM file dravo-pack unpack writes (each sample named with its
// codec tag, so that packing it keeps the codecs); the checker's reason when it refuses the song.
int32_t studio_unpack(const uint8_t* packed, uint32_t size) {
    start();
    XmSong song;
    if (!unpack_stream(packed, size, &song, &error_text)) return finish(false);
    return finish(xm_write(song, &output, &error_text));
}

const StudioResult* studio_result() { return &result; }

// A sample of the last song packed, as the XM holds it (coded 0) or as the loader decodes the
// packed song (coded 1): its 16-bit audio, with its length in *count; null when there is none.
const int16_t* studio_sample(int32_t coded_audio, int32_t instrument, int32_t sample, uint32_t* count) {
    const XmSample* found = find_sample(coded_audio ? coded : original, instrument, sample);
    *count = found != nullptr ? static_cast<uint32_t>(found->pcm.size()) : 0;
    return found != nullptr ? found->pcm.data() : nullptr;
}

}  // extern "C"

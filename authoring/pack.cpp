/*
 * Converts between the XM model and the packed song stream in both directions. pack_xm validates
 * the options and the song, then writes the header and order table, then the patterns as packed
 * cells, then each instrument through pack_instrument. pack_instrument picks each sample's codec
 * with choose, then encodes it with encode_block, or with encode_smallest for auto, and writes all
 * sample headers before all blocks. The finished stream goes through song_check. unpack_stream
 * checks and parses a stream with the loader and converts it with xm_from_song, then reads back
 * from the raw bytes what the loader altered, and tags sample names so repacking keeps each codec
 * setting.
 */
#include "authoring/pack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "authoring/codec_encode.h"
#include "base/bytes.h"
#include "codec/codec_format.h"
#include "song/packed_layout.h"
#include "song/sample_decode.h"
#include "song/song_check.h"

namespace dravo {

namespace {

constexpr int fill_pattern_rows = 64;  // what an order naming a missing pattern plays

// Stores the message only when error is given and always returns false, so callers can fail and
// report in one return statement.
bool fail(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
}

// The cell as the loader will read it (instrument bytes above 128 mean none), in its shortest
// packed form.
void append_packed_cell(std::vector<uint8_t>* out, const Cell& c) {
    uint8_t bytes[packed_cell_size_max];
    // packed_cell_encode returns how many of the bytes it filled, and that count is exactly what
    // gets appended.
    ByteWriter{out}.raw(bytes, packed_cell_encode(packed_cell_as_loaded(c), bytes));
}

// codec holds an index or pack_codec_auto; gain and crossfade_percent go into the block head as
// they are.
struct SampleChoice {
    int codec;
    uint8_t gain;
    uint8_t crossfade_percent;
};

// Codec precedence is the instrument's own map entry, then options.codec unless it is -1, then the
// name tag, else auto. An explicit auto (-2) counts as given and so overrides a tag.
SampleChoice choose(const PackOptions& options, int number, const XmSample& sample) {
    uint8_t tag_codec = 0, tag_gain = 0, tag_crossfade = 0;
    const bool tagged = pack_parse_sample_tag(sample.name, &tag_codec, &tag_gain, &tag_crossfade);
    SampleChoice choice{pack_codec_auto, 0, 0};
    const auto named = options.instrument_codec.find(number);
    if (named != options.instrument_codec.end())
        choice.codec = named->second;
    else if (options.codec != -1)
        choice.codec = options.codec;
    else if (tagged)
        choice.codec = tag_codec;
    // A negative gain option means not given: the tag's gain is used, else 0.
    if (options.gain >= 0)
        choice.gain = static_cast<uint8_t>(options.gain);
    else if (tagged)
        choice.gain = tag_gain;
    // Unlooped samples always keep cross-fade 0, whatever the options or tag say.
    if (sample.loop_type != 0) {
        if (options.crossfade_percent >= 0)
            choice.crossfade_percent = static_cast<uint8_t>(options.crossfade_percent);
        else if (tagged)
            choice.crossfade_percent = tag_crossfade;
    }
    return choice;
}

// Encodes one sample's audio into a block, the head then the codec data, and measures what the
// loader will give back against the original (cross-fade aside, which changes the loop on purpose).
bool encode_block(const XmSample& sample, const SampleChoice& choice, std::vector<uint8_t>* block,
                  double* snr_db, std::string* error) {
    // A copy, because sample.pcm must stay unscaled for the SNR comparison below.
    std::vector<int16_t> pcm = sample.pcm;
    if (choice.gain != 0) {
        // The loader multiplies by (gain + 16) / 16; dividing first keeps the level.
        const double factor = 16.0 / (choice.gain + 16);
        // The factor is at most 1, so the scaled value never leaves the int16 range.
        for (int16_t& v : pcm) v = static_cast<int16_t>(std::nearbyint(v * factor));
    }
    std::vector<uint8_t> data;
    uint32_t decoded_bytes = 0;
    std::string reason;
    const auto count = static_cast<uint32_t>(pcm.size());
    if (choice.codec == CODEC_PCM) {
        // in the width the XM holds it, where 8 bits still hold every value
        pcm_encode(pcm.data(), count, !sample.sixteen_bit && pcm_fits_eight_bits(pcm.data(), count), &data,
                   &decoded_bytes);
    } else if (!codec_encode(static_cast<uint32_t>(choice.codec), pcm.data(), count, &data, &decoded_bytes,
                             &reason)) {
        return fail(error, reason);
    }
    // The head space is zeroed and filled in place first, and the codec data is then appended
    // behind it.
    block->assign(packed_block_head_size, 0);
    packed_block_head_write(
        PackedBlockHead{decoded_bytes, static_cast<uint32_t>(data.size()), static_cast<uint8_t>(choice.codec),
                        choice.crossfade_percent, choice.gain},
        block->data());
    ByteWriter{block}.raw(data);

    // The request carries no loop fields, so the loader's cross-fade is left out of the measured
    // SNR.
    SampleDecodeRequest request{};
    request.source = data.data();
    request.decoded_bytes = decoded_bytes;
    request.source_bytes = static_cast<uint32_t>(data.size());
    request.codec = static_cast<uint32_t>(choice.codec);
    request.gain = choice.gain;
    char fault[song_error_size] = "";
    const bool decoded = sample_decode(&request, fault, sizeof fault);
    // Compared only over the samples both sides have, since the decoded count can differ from the
    // original length.
    if (decoded)
        *snr_db = pack_snr_db(sample.pcm.data(), request.data,
                              std::min<size_t>(sample.pcm.size(), request.sample_count));
    // Freed on both paths, before a decode failure is reported.
    mem_free(request.data);
    if (!decoded) return fail(error, fault);
    return true;
}

// The smallest block whose round trip keeps min_snr_db (on a tie, the better-sounding one), the
// samples kept whole among them, so that where no telephony codec keeps the floor they do; or,
// when none does (a floor above what even pcm reaches: a gain), the best-sounding one (false then,
// for a warning). Codecs that cannot encode the sample are passed over.
bool encode_smallest(const XmSample& sample, SampleChoice* choice, double min_snr_db,
                     std::vector<uint8_t>* block, double* snr_db, std::string* error) {
    // kept tracks the smallest block that meets the floor, and best tracks the highest SNR of all;
    // -1 means none yet.
    int kept = -1, best = -1;
    double kept_snr = 0, best_snr = 0;
    std::vector<uint8_t> kept_block, best_block;
    for (int codec = 0; codec < CODEC_BLOCK_KINDS; ++codec) {
        SampleChoice trial = *choice;
        trial.codec = codec;
        std::vector<uint8_t> trial_block;
        double snr = 0;
        std::string reason;
        // A codec that cannot encode the sample is skipped, and its reason is dropped.
        if (!encode_block(sample, trial, &trial_block, &snr, &reason)) continue;
        // Example: blocks of 300 and 500 bytes that both meet the floor keep the 300; two equal
        // sizes keep the higher SNR.
        if (snr >= min_snr_db && (kept < 0 || trial_block.size() < kept_block.size() ||
                                  (trial_block.size() == kept_block.size() && snr > kept_snr))) {
            kept = codec;
            kept_snr = snr;
            kept_block = trial_block;
        }
        // Strictly greater, so on equal SNR (two lossless infinities, say) the lower codec index
        // stays.
        if (best < 0 || snr > best_snr) {
            best = codec;
            best_snr = snr;
            // kept_block already took its copy above, so the trial can be moved here.
            best_block = std::move(trial_block);
        }
    }
    // Only reached when every codec failed; the block stays empty, which pack_instrument treats as
    // an error.
    if (best < 0) return fail(error, "no codec can encode the sample");
    const bool met = kept >= 0;
    choice->codec = met ? kept : best;
    *snr_db = met ? kept_snr : best_snr;
    *block = met ? std::move(kept_block) : std::move(best_block);
    // When the floor is missed, the block is still filled and the message goes out through error
    // for a warning.
    if (!met)
        *error = format_message("no codec keeps %.1f dB; the best, %s, keeps %.1f dB", min_snr_db,
                                codec_name(static_cast<uint32_t>(choice->codec)), *snr_db);
    return met;
}

bool pack_instrument(const XmInstrument& in, int number, const PackOptions& options, ByteWriter& w,
                     std::string* error, std::vector<std::string>* warnings,
                     std::vector<PackSampleReport>* report) {
    const uint16_t sample_count = static_cast<uint16_t>(in.samples.size());
    uint8_t head[packed_instrument_settings_at];
    // The first u32 gives the header size: an empty instrument is just its head, with nothing
    // after it.
    write_u32(head, sample_count == 0 ? packed_instrument_head_size : packed_instrument_header_size);
    write_u16(head + packed_instrument_sample_count_at, sample_count);
    write_u32(head + packed_instrument_reserved_at, packed_instrument_reserved_value);
    if (sample_count == 0) {
        w.raw(head, packed_instrument_head_size);
        return true;
    }
    // Only the bytes up to the settings are written from head; the settings follow.
    w.raw(head, sizeof head);
    // A key-map entry naming an empty slot plays nothing; the stream says so with 16.
    uint8_t key_map[packed_key_map_size];
    // Example: in a 3-sample instrument, a key naming slot 5 is written as packed_sample_max.
    for (size_t k = 0; k < packed_key_map_size; ++k)
        key_map[k] = in.note_to_sample[k] < sample_count ? in.note_to_sample[k] : packed_sample_max;
    xm_write_instrument_settings(w, in, key_map);
    // Pads the header from the end of its fields up to its fixed size.
    w.zeros(packed_instrument_header_size - packed_instrument_fields_end);

    // Blocks are collected first because every sample header comes before all blocks and needs its
    // block's size.
    std::vector<std::vector<uint8_t>> blocks(sample_count);
    for (int s = 0; s < sample_count; ++s) {
        const XmSample& sample = in.samples[s];
        // A sample without audio keeps an empty block: size 0 and no loop in its header.
        if (!sample.pcm.empty()) {
            SampleChoice choice = choose(options, number, sample);
            double snr = 0;
            if (choice.codec == pack_codec_auto) {
                std::string shortfall;
                // False with a block means the floor was missed, so a warning; false with no block
                // means nothing could encode, so an error.
                if (!encode_smallest(sample, &choice, options.min_snr_db, &blocks[s], &snr, &shortfall)) {
                    const std::string where = format_message("instrument %d, sample %d: ", number, s);
                    if (blocks[s].empty()) return fail(error, where + shortfall);
                    if (warnings != nullptr) warnings->push_back(where + shortfall);
                }
            } else if (!encode_block(sample, choice, &blocks[s], &snr, error)) {
                std::string what = format_message("instrument %d, sample %d: ", number, s) + *error;
                if (choice.codec == CODEC_TRUESPEECH)
                    what += "; choose another codec with --codec or --instrument-codec";
                return fail(error, what);
            }
            if (report != nullptr)
                report->push_back(
                    PackSampleReport{number, s, choice.codec,
                                     static_cast<uint32_t>(blocks[s].size() - packed_block_head_size), snr});
        }
        // A loop is written only when there is a block; its end is stored as start plus length.
        const bool looped = sample.loop_type != 0 && !blocks[s].empty();
        uint8_t header[packed_sample_header_size];
        packed_sample_header_write(
            PackedSampleHeader{static_cast<uint32_t>(blocks[s].size()), looped ? sample.loop_start : 0,
                               looped ? sample.loop_start + sample.loop_length : 0, sample.volume,
                               sample.finetune, looped ? sample.loop_type : uint8_t{0}, sample.panning,
                               sample.relative_note},
            header);
        w.raw(header, sizeof header);
    }
    // Blocks follow all the sample headers, in sample order.
    for (const std::vector<uint8_t>& block : blocks) w.raw(block);
    return true;
}

// The loader writes the loop seam sample over the first sample after the loop; a second decoding
// gives that sample back.
// False, with the reason in error, when there is no memory for it.
bool restore_after_loop(const uint8_t* stream, const PackedSampleLayout& layout, XmSample* sample, char* error,
                        size_t error_size) {
    SampleDecodeRequest request = sample_decode_request(stream + layout.block_offset, layout.loop_start,
                                                        layout.loop_end, layout.loop_type);
    const bool decoded = sample_decode(&request, error, error_size);
    // Only the one entry at loop_end is taken over; the caller checks that loop_end is below the
    // decoded sample count.
    if (decoded) sample->pcm[layout.loop_end] = request.data[layout.loop_end];
    mem_free(request.data);
    return decoded;
}

}  // namespace

std::string pack_sample_tag(uint8_t codec, uint8_t gain, uint8_t crossfade_percent) {
    // Gain and percent print as plain decimals with no padding, which the parser's exact
    // comparison depends on.
    return format_message("%s/g%u/x%u", codec_name(codec), gain, crossfade_percent);
}

bool pack_parse_sample_tag(const std::string& name, uint8_t* codec, uint8_t* gain,
                           uint8_t* crossfade_percent) {
    // The codec name is everything before the first slash.
    const size_t first = name.find('/');
    if (first == std::string::npos) return false;
    const int index = pack_codec_by_name(name.substr(0, first));
    unsigned g = 0, x = 0;
    char rest = 0;
    // A return of exactly 2 means no character follows the x digits; "auto" maps to a negative
    // index and is refused too.
    if (index < 0 || std::sscanf(name.c_str() + first, "/g%3u/x%3u%c", &g, &x, &rest) != 2) return false;
    // Re-formatting and comparing refuses forms sscanf accepts, e.g. "gsm/g007/x0" reads as gain 7
    // but formats as "gsm/g7/x0".
    if (g > 255 || x > 255 ||
        name !=
            pack_sample_tag(static_cast<uint8_t>(index), static_cast<uint8_t>(g), static_cast<uint8_t>(x)))
        return false;
    *codec = static_cast<uint8_t>(index);
    *gain = static_cast<uint8_t>(g);
    *crossfade_percent = static_cast<uint8_t>(x);
    return true;
}

int pack_codec_by_name(const std::string& name) {
    if (name == "auto") return pack_codec_auto;
    for (uint32_t codec = 0; codec < CODEC_BLOCK_KINDS; ++codec)
        if (name == codec_name(codec)) return static_cast<int>(codec);
    // Any name that is neither "auto" nor a codec name gives -1.
    return -1;
}

uint8_t pack_behaviour(const XmSong& xm, const PackOptions& options) {
    // Only 0 and 1 pass through; -1 (not given) falls back to the tracker name, and pack_xm
    // refuses other values earlier.
    if (options.behaviour == BEHAVIOUR_DRAVO || options.behaviour == BEHAVIOUR_FT2)
        return static_cast<uint8_t>(options.behaviour);
    // a stream without a mark, unpacked: it keeps the behaviour it was made for
    return xm.tracker == unpacked_dravo_tracker ? BEHAVIOUR_DRAVO : BEHAVIOUR_FT2;
}

// Every value except BEHAVIOUR_FT2 is named "dravo".
const char* behaviour_name(uint8_t behaviour) { return behaviour == BEHAVIOUR_FT2 ? "ft2" : "dravo"; }

int behaviour_by_name(const std::string& name) {
    if (name == "dravo") return BEHAVIOUR_DRAVO;
    if (name == "ft2") return BEHAVIOUR_FT2;
    return -1;
}

namespace {

// 10 log10(ratio) for a finite ratio > 0, from frexp and + - * / alone, so that every build gives
// the same bits and so the same auto choices and table: the C libraries' log10 differ in the last
// bit (glibc's and the musl of the browser build do). ln m by the atanh series on m in
// [sqrt(1/2), sqrt(2)), where |s| < 0.172 and the terms past s^25 are below 1e-20 of the sum;
// ln 2 in two parts, as fdlibm keeps it, so that the exponent's share is exact.
double decibels(double ratio) {
    int exponent = 0;
    // frexp splits ratio into m in [0.5, 1) times 2 to the power exponent.
    double m = std::frexp(ratio, &exponent);
    // Moves m into [sqrt(1/2), sqrt(2)). Example: ratio 100 gives m 0.78125 and exponent 7,
    // already in range, so ln = 7 ln 2 + ln 0.78125 = 4.6052 and the result is 20.0 dB.
    if (m < 0.70710678118654752440) {
        m *= 2;
        --exponent;
    }
    // ln m = 2 atanh s, with s = (m - 1) / (m + 1).
    const double s = (m - 1) / (m + 1);
    const double s2 = s * s;
    double series = 0;
    // Horner's form, from the highest term down, leaves series = s^2/3 + s^4/5 + ... + s^24/25, so
    // ln_m = 2s(1 + series).
    for (int k = 25; k >= 3; k -= 2) series = (series + 1.0 / k) * s2;
    const double ln_m = 2 * s + 2 * s * series;
    constexpr double ln2_high = 6.93147180369123816490e-01;
    constexpr double ln2_low = 1.90821492927058770002e-10;
    // The small parts are summed before the large high part is added, so the rounding stays small.
    const double ln_ratio = exponent * ln2_high + (exponent * ln2_low + ln_m);
    return ln_ratio * (10 / 2.30258509299404568402);  // 10 / ln 10
}

}  // namespace

double pack_snr_db(const int16_t* reference, const int16_t* decoded, size_t count) {
    double signal = 0, noise = 0;
    for (size_t k = 0; k < count; ++k) {
        const double difference = static_cast<double>(reference[k]) - decoded[k];
        signal += static_cast<double>(reference[k]) * reference[k];
        noise += difference * difference;
    }
    // Checked before signal, so identical data gives infinity, and so do an all-zero reference and
    // a count of 0; a zero reference with any error gives minus infinity.
    if (noise == 0) return INFINITY;
    if (signal == 0) return -INFINITY;
    return decibels(signal / noise);
}

bool pack_xm(const XmSong& xm, const PackOptions& options, std::vector<uint8_t>* stream, std::string* error,
             std::vector<std::string>* warnings, std::vector<PackSampleReport>* report) {
    auto warn = [&](const std::string& what) {
        if (warnings != nullptr) warnings->push_back(what);
    };
    // Accepts pack_codec_auto, -1 (not given) and every codec index.
    if (options.codec >= CODEC_BLOCK_KINDS || options.codec < pack_codec_auto)
        return fail(error,
                    format_message("codec index %d is not 0 to %d", options.codec, CODEC_BLOCK_KINDS - 1));
    for (const auto& [number, codec] : options.instrument_codec) {
        if (number < 1 || static_cast<size_t>(number) > xm.instruments.size())
            return fail(error, format_message("there is no instrument %d to give a codec (the song has %zu)",
                                              number, xm.instruments.size()));
        // A map entry has to name a codec or auto, so -1 is refused here.
        if (codec < pack_codec_auto || codec == -1 || codec >= CODEC_BLOCK_KINDS)
            return fail(error, format_message("codec index %d is not 0 to %d", codec, CODEC_BLOCK_KINDS - 1));
    }
    // Only the upper bound is checked, because negative values mean not given.
    if (options.gain > 255 || options.crossfade_percent > 255)
        return fail(error, "gain and cross-fade are 0 to 255");
    if (options.behaviour < -1 || options.behaviour > BEHAVIOUR_FT2)
        return fail(error, format_message("behaviour %d is not dravo (0) or ft2 (1)", options.behaviour));
    // Every other limit of the packed form is left to xm_check_model.
    if (!xm_check_model(xm, MODEL_FOR_PACKING, error)) return false;

    // (the Amiga table under dravo's own behaviour is among the differences song_find_differences names)
    const uint8_t behaviour = pack_behaviour(xm, options);
    // XM flags bit 0 clear means the Amiga frequency table.
    const bool amiga = !(xm.flags & 1);
    if (xm.restart_position >= xm.song_length)
        warn(format_message("restart position %u is at or beyond the %u orders", xm.restart_position,
                            xm.song_length));

    // Orders that name a pattern the file does not hold play an empty 64-row pattern, as in the
    // trackers; the packed form needs it stored.
    size_t pattern_count = xm.patterns.size();
    // Orders beyond song_length stay 0.
    uint8_t orders[packed_order_table_size] = {};
    bool fill_needed = false;
    for (int k = 0; k < xm.song_length; ++k) {
        orders[k] = xm.order_table[k];
        if (orders[k] >= xm.patterns.size()) {
            warn(
                format_message("order %d names pattern %u, which the song does not have: it plays as an "
                               "empty 64-row pattern",
                               k, orders[k]));
            // Redirected to the fill pattern at index patterns.size(). Example: 10 patterns and an
            // order naming 12 give 10, and pattern_count becomes 11.
            orders[k] = static_cast<uint8_t>(std::min<size_t>(xm.patterns.size(), packed_pattern_max));
            fill_needed = true;
        }
    }
    if (fill_needed) ++pattern_count;
    if (pattern_count > packed_pattern_max)
        return fail(error, format_message("%zu patterns: the packed form holds at most %u", pattern_count,
                                          packed_pattern_max));

    // Cleared only after validation; on a later instrument failure the stream holds what was
    // written so far.
    stream->clear();
    if (report != nullptr) report->clear();
    ByteWriter w{stream};
    uint8_t header[packed_marked_header_size] = {};
    // Only FT2 behaviour uses the longer marked header; for dravo's own, the tail of the zeroed
    // buffer is never written.
    const uint32_t header_size = behaviour == BEHAVIOUR_FT2 ? packed_marked_header_size : packed_song_header_size;
    write_u32(header, header_size);
    header[packed_song_length_at] = static_cast<uint8_t>(xm.song_length);
    header[packed_restart_position_at] = static_cast<uint8_t>(xm.restart_position);
    header[packed_channel_count_at] = static_cast<uint8_t>(xm.channel_count);
    header[packed_pattern_count_at] = static_cast<uint8_t>(pattern_count);
    header[packed_instrument_count_at] = static_cast<uint8_t>(xm.instruments.size());
    header[packed_initial_speed_at] = static_cast<uint8_t>(xm.speed);
    header[packed_initial_bpm_at] = static_cast<uint8_t>(xm.bpm);
    std::memcpy(header + packed_order_table_at, orders, sizeof orders);
    if (behaviour == BEHAVIOUR_FT2) {
        header[packed_mark_version_at] = packed_mark_version;
        header[packed_mark_behaviour_at] = BEHAVIOUR_FT2;
        header[packed_mark_flags_at] = amiga ? packed_mark_amiga_table : 0;
    }
    w.raw(header, header_size);

    for (size_t i = 0; i < pattern_count; ++i) {
        // The fill pattern is always the last one and has no cells.
        const bool fill = i == xm.patterns.size();
        const int rows = fill ? fill_pattern_rows : xm.patterns[i].rows;
        std::vector<uint8_t> cells;
        bool any = false;
        if (!fill) {
            for (const Cell& c : xm.patterns[i].cells) {
                const size_t before = cells.size();
                append_packed_cell(&cells, c);
                // An empty cell packs to one byte, so any records whether any cell carried data.
                any = any || cells.size() - before > 1;
            }
        }
        uint8_t pattern_header[packed_pattern_header_size];
        write_u32(pattern_header, packed_pattern_header_size);
        // A byte holds the row count minus one, e.g. 63 for 64 rows.
        pattern_header[packed_pattern_last_row_at] = static_cast<uint8_t>(rows - 1);
        write_u16(pattern_header + packed_pattern_packed_size_at,
                  any ? static_cast<uint16_t>(cells.size()) : 0);
        w.raw(pattern_header, sizeof pattern_header);
        if (any) w.raw(cells);
    }

    for (size_t i = 0; i < xm.instruments.size(); ++i)
        if (!pack_instrument(xm.instruments[i], static_cast<int>(i + 1), options, w, error, warnings, report))
            return false;

    std::string fault;
    // The whole stream is verified with the same check the unpacker uses.
    if (!song_check(stream->data(), stream->size(), &fault))
        return fail(error, "the packed stream fails its own check: " + fault);
    return true;
}

void xm_from_song(const Song* song, XmSong* xm) {
    *xm = XmSong{};
    // The tracker name carries the behaviour, so pack_behaviour picks it up again on repacking.
    xm->tracker = song->behaviour == BEHAVIOUR_FT2 ? unpacked_ft2_tracker : unpacked_dravo_tracker;
    xm->song_length = song->song_length;
    xm->restart_position = song->restart_position;
    xm->channel_count = song->channel_count;
    // The reverse of the flag test in pack_xm: Amiga gives 0, any other table gives 1.
    xm->flags = song->frequency_table == FREQUENCY_AMIGA ? 0 : 1;
    xm->speed = song->initial_speed;
    xm->bpm = song->initial_bpm;
    std::memcpy(xm->order_table, song->order_table, packed_order_table_size);
    xm->patterns.resize(song->pattern_count);
    for (int i = 0; i < song->pattern_count; ++i) {
        const Pattern& pattern = song->patterns[i];
        xm->patterns[i].rows = pattern.row_count;
        // Cells are row by row, channel_count per row.
        xm->patterns[i].cells.assign(pattern.cells, pattern.cells + pattern.row_count * song->channel_count);
    }
    xm->instruments.resize(song->instrument_count);
    for (int i = 0; i < song->instrument_count; ++i) {
        const Instrument& in = song->instruments[i];
        XmInstrument& out = xm->instruments[i];
        // Instruments without samples stay default, which packs back to the bare head.
        if (in.sample_count == 0) continue;
        // A tracker may not accept slots above 15: the first empty slot plays the same nothing.
        for (int k = 0; k < 96; ++k) {
            const uint8_t slot = in.note_to_sample[k];
            // Example: 3 samples and slot 7 give 3. With packed_sample_max samples there is no
            // empty slot to point at, so slots stay as they are.
            out.note_to_sample[k] = slot < in.sample_count || in.sample_count == packed_sample_max
                                        ? slot
                                        : static_cast<uint8_t>(in.sample_count);
        }
        std::memcpy(out.volume_envelope, in.volume_envelope, sizeof out.volume_envelope);
        std::memcpy(out.panning_envelope, in.panning_envelope, sizeof out.panning_envelope);
        out.volume_point_count = in.volume_point_count;
        out.panning_point_count = in.panning_point_count;
        out.volume_sustain_point = in.volume_sustain_point;
        out.volume_loop_start = in.volume_loop_start;
        out.volume_loop_end = in.volume_loop_end;
        out.panning_sustain_point = in.panning_sustain_point;
        out.panning_loop_start = in.panning_loop_start;
        out.panning_loop_end = in.panning_loop_end;
        out.volume_envelope_flags = in.volume_envelope_flags;
        out.panning_envelope_flags = in.panning_envelope_flags;
        out.vibrato_type = in.vibrato_type;
        out.vibrato_sweep = in.vibrato_sweep;
        out.vibrato_depth = in.vibrato_depth;
        out.vibrato_rate = in.vibrato_rate;
        // unpack_stream replaces this with the value stored in the stream.
        out.fadeout = static_cast<uint16_t>(in.fadeout / 2);
        out.samples.resize(in.sample_count);
        for (int s = 0; s < in.sample_count; ++s) {
            const Sample* sample = in.samples[s];
            XmSample& x = out.samples[s];
            x.volume = sample->volume;
            x.finetune = sample->finetune;
            x.panning = static_cast<uint8_t>(sample->panning);
            x.relative_note = sample->relative_note;
            // Every sample starts 16-bit; unpack_stream may mark whole 8-bit ones again.
            x.sixteen_bit = true;
            if (sample->data == nullptr) continue;  // no block: no audio and no loop
            x.pcm.assign(sample->data, sample->data + sample->length);
            // Any other loop mode leaves loop type 0 and no loop.
            if (sample->loop_mode == LOOP_FORWARD || sample->loop_mode == LOOP_PINGPONG) {
                x.loop_type = sample->loop_mode == LOOP_FORWARD ? 1 : 2;
                x.loop_start = sample->loop_start;
                x.loop_length = sample->loop_length;
            }
        }
    }
}

bool unpack_stream(const uint8_t* bytes, size_t size, XmSong* xm, std::string* error) {
    PackedLayout layout;
    std::string fault;
    if (!song_check(bytes, size, &fault, &layout)) return fail(error, fault);
    // The Song is freed both after a parse failure and after the conversion.
    auto* song = static_cast<Song*>(mem_alloc_zeroed(sizeof(Song)));
    char reason[song_error_size] = "";
    if (!song_parse(song, bytes, nullptr, reason, sizeof reason)) {
        song_free(song);
        return fail(error, reason);
    }
    xm_from_song(song, xm);
    song_free(song);
    // What the loader changes on the way in is taken from the stream itself.
    for (size_t i = 0; i < layout.instruments.size(); ++i) {
        const PackedInstrumentLayout& in = layout.instruments[i];
        if (in.sample_count == 0) continue;
        XmInstrument& out = xm->instruments[i];
        const uint8_t* h = bytes + in.offset;
        // Taken from the raw header because the loader can drop flags (envelopes under 2 points),
        // and the fade-out is kept exactly rather than halved back.
        out.volume_envelope_flags = h[packed_volume_envelope_flags_at];
        out.panning_envelope_flags = h[packed_panning_envelope_flags_at];
        out.fadeout = read_u16(h + packed_fadeout_at);
        for (size_t s = 0; s < in.samples.size(); ++s) {
            const PackedSampleLayout& sample = in.samples[s];
            // A block offset of 0 means the sample has no block.
            if (sample.block_offset == 0) continue;
            out.samples[s].name = pack_sample_tag(sample.codec, sample.gain, sample.crossfade_percent);
            // kept whole in 8 bits: an 8-bit sample again, so that packing it keeps the width
            if (sample.codec == CODEC_PCM && sample.decoded_bytes == 2 * uint64_t{sample.source_bytes} &&
                pcm_fits_eight_bits(out.samples[s].pcm.data(), static_cast<uint32_t>(out.samples[s].pcm.size())))
                out.samples[s].sixteen_bit = false;
            // decoded_bytes / 2 is the sample count; only a loop that ends before the last sample
            // has a seam sample to undo.
            if ((sample.loop_type & packed_loop_bits) != 0 && sample.loop_end < sample.decoded_bytes / 2 &&
                !restore_after_loop(bytes, sample, &out.samples[s], reason, sizeof reason))
                return fail(error, format_message("instrument %zu, sample %zu: %s", i + 1, s, reason));
        }
    }
    return true;
}

}  // namespace dravo

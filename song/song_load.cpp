/*
 * Builds a Song from a packed stream without checking it, relying on song_check having passed it:
 * every offset, count and size is used as read. song_parse copies the header's fields into the
 * Song, then walks the patterns and the instruments in stream order, each parser returning the
 * position just after what it read. Each instrument's sample headers are read first, then its
 * codec blocks are decoded in the same order. song_load allocates the Song and, outside an intro
 * build, frees a half-built one when a sample fails to decode.
 */
#include <cstdio>
#include <cstring>

#include "base/build.h"
#include "base/bytes.h"
#include "song/packed_layout.h"
#include "song/sample_decode.h"
#include "song/song.h"
#include "song/song_uses.h"

namespace dravo {

const Instrument empty_instrument{};
const Sample stand_in_sample{nullptr, 0, 0, 0, 0, 0, 0, stand_in_sample_number, 0, 0};

namespace {

const uint8_t* parse_patterns(Song* song, const uint8_t* p) {
    song->patterns = static_cast<Pattern*>(mem_alloc_zeroed(song->pattern_count * sizeof(Pattern)));
    for (int i = 0; i < song->pattern_count; ++i) {
        Pattern* pattern = &song->patterns[i];
        const uint8_t last_row = p[packed_pattern_last_row_at];
        const uint16_t packed_size = read_u16(p + packed_pattern_packed_size_at);
        p += packed_pattern_header_size;
        // last_row 255 gives 256 rows, so one byte holds 1..256 rows; 64 rows of 8 channels make
        // 512 cells.
        pattern->row_count = last_row + 1;
        const uint32_t cell_count = pattern->row_count * song->channel_count;
        pattern->cells = static_cast<Cell*>(mem_alloc_zeroed(cell_count * sizeof(Cell)));
        // A packed size of 0 means no cell bytes follow: the pattern stays all empty cells from
        // the zeroed block.
        if (packed_size != 0)
            for (uint32_t c = 0; c < cell_count; ++c) {
                Cell cell;
                p += packed_cell_decode(p, &cell);
                pattern->cells[c] = packed_cell_as_loaded(cell);
            }
    }
    return p;
}

void convert_loop(Sample* sample) {
    const uint8_t loop_type = sample->loop_mode;
    // The forward bit is tested first, so a byte with both bits set loops forward.
    if (loop_type & packed_loop_forward) {
        sample->loop_mode = LOOP_FORWARD;
    } else if (loop_type & packed_loop_pingpong) {
        sample->loop_mode = LOOP_PINGPONG;
    } else {
        // Without a loop, the loop spans the whole sample from 0.
        sample->loop_mode = LOOP_NONE;
        sample->loop_start = 0;
        sample->loop_length = sample->length;
    }
}

// The sample just after the loop, read by the interpolation while the loop's last sample plays.
void write_loop_seam(Sample* sample) {
    // One past the loop's last sample: loop_start 10 and loop_length 20 give e = 30, written with
    // data[10] for a forward loop, which wraps there, or with data[29] for ping-pong, which turns
    // back; a sample without a loop gets nothing.
    const uint32_t e = sample->loop_start + sample->loop_length;
    if (song_uses_forward_loop && sample->loop_mode == LOOP_FORWARD)
        sample->data[e] = sample->data[sample->loop_start];
    else if (song_uses_pingpong && sample->loop_mode == LOOP_PINGPONG)
        sample->data[e] = sample->data[e - 1];
}

// Returns the position after the instrument, or null when a sample cannot be decoded.
const uint8_t* parse_instrument(Instrument* instrument, int number, const uint8_t* p, char* error,
                                size_t error_size) {
    const uint8_t* const start = p;
    const uint32_t header_size = read_u32(p);
    const uint16_t sample_count = read_u16(p + packed_instrument_sample_count_at);
    // An instrument without samples is skipped whole and keeps the zeroed fields of its block.
    if (sample_count == 0) return start + header_size;
    instrument->sample_count = sample_count;
    // The stored settings lie in the stream as the Instrument's fields lie from note_to_sample on,
    // so one copy fills them.
    std::memcpy(instrument->note_to_sample, p + packed_instrument_settings_at,
                packed_instrument_settings_size);
    instrument->fadeout = static_cast<uint16_t>(instrument->fadeout * 2);
    // An envelope of fewer than 2 points has its flags cleared, which switches it off.
    if (instrument->volume_point_count < 2) instrument->volume_envelope_flags = 0;
    if (instrument->panning_point_count < 2) instrument->panning_envelope_flags = 0;

    // The sample headers begin after header_size bytes, however many of them the fields above
    // used.
    p = start + header_size;
    // Holds at most packed_sample_max ends, one per sample; a checked stream keeps sample_count
    // within it.
    uint32_t stored_loop_end[packed_sample_max];
    for (int s = 0; s < sample_count; ++s) {
        auto* sample = static_cast<Sample*>(mem_alloc_zeroed(sizeof(Sample)));
        instrument->samples[s] = sample;
        sample->number = static_cast<uint16_t>(number * sample_slots + s);
        // Until the second pass, length holds the block's byte length, loop_length the stored loop
        // end and loop_mode the stored loop byte.
        const PackedSampleHeader stored = packed_sample_header_read(p);
        sample->length = stored.block_length;
        sample->loop_start = stored.loop_start;
        stored_loop_end[s] = stored.loop_end;
        sample->loop_length = stored_loop_end[s];
        sample->volume = stored.volume;
        sample->finetune = stored.finetune;
        sample->loop_mode = stored.loop_type;
        sample->panning = stored.panning;
        sample->relative_note = stored.relative_note;
        p += packed_sample_header_size;
    }
    for (int s = 0; s < sample_count; ++s) {
        Sample* sample = instrument->samples[s];
        const uint32_t block_length = sample->length;
        // No block: the sample keeps null data, length 0 and its stored loop fields as read.
        if (block_length == 0) continue;
        SampleDecodeRequest request =
            sample_decode_request(p, sample->loop_start, stored_loop_end[s], sample->loop_mode);
        char reason[song_error_size] = "";
        const bool decoded = sample_decode(&request, reason, sizeof reason);
        // Taken before the result is tested, so song_free releases what the decoder left even when
        // it failed.
        sample->data = request.data;
        if (!decoded) {
            // Instruments count from 1 in the message, samples from 0; the reason is cut at 200
            // characters.
            std::snprintf(error, error_size, "instrument %d, sample %d: %.200s", number + 1, s, reason);
            return nullptr;
        }
        // The stream moves on by the stored block size, not by what it decoded to.
        p += block_length;
        // Two bytes per decoded sample: 2000 bytes give length 1000.
        sample->length = request.decoded_bytes / 2;
        // Stored end minus start: start 100 and end 400 give 300.
        sample->loop_length = stored_loop_end[s] - sample->loop_start;
        convert_loop(sample);
        write_loop_seam(sample);
    }
    return p;
}

}  // namespace

bool song_parse(Song* song, const uint8_t* stream, size_t* consumed, char* error, size_t error_size) {
    const uint32_t header_size = read_u32(stream);
    // A shorter header copies only the fields it holds; the fields after them keep the Song's
    // values.
    const uint32_t fields_end = header_size < packed_song_header_size ? header_size : packed_song_header_size;
    std::memcpy(&song->song_length, stream + packed_song_fields_at, fields_end - packed_song_fields_at);
    // an intro build whose song has no mark leaves the reading of one out
    if (song_uses_ft2_behaviour && header_size >= packed_marked_header_size) {
        // Read only when the header is long enough to hold the mark; otherwise behaviour and
        // frequency_table stay as they were.
        song->behaviour = stream[packed_mark_behaviour_at];
        // The Amiga table only when the build uses it and the flag bit is set; linear otherwise.
        song->frequency_table =
            song_uses_amiga_table && (stream[packed_mark_flags_at] & packed_mark_amiga_table) ? FREQUENCY_AMIGA
                                                                                               : FREQUENCY_LINEAR;
    }
    // Patterns begin right after the header, at its stored size.
    const uint8_t* p = parse_patterns(song, stream + header_size);
    if (song->instrument_count != 0) {
        song->instruments =
            static_cast<Instrument*>(mem_alloc_zeroed(song->instrument_count * sizeof(Instrument)));
        for (int i = 0; i < song->instrument_count; ++i) {
            p = parse_instrument(&song->instruments[i], i, p, error, error_size);
            // The instruments built so far stay for the caller to free; later ones stay zeroed,
            // with no samples.
            if (p == nullptr) return false;
        }
    }
    // The bytes walked, from the header to the end of the last sample block.
    if (consumed != nullptr) *consumed = static_cast<size_t>(p - stream);
    return true;
}

Song* song_load(const uint8_t* stream, char* error, size_t error_size) {
    auto* song = static_cast<Song*>(mem_alloc_zeroed(sizeof(Song)));
    if (!song_parse(song, stream, nullptr, error, error_size)) {
        if constexpr (!intro_build) song_free(song);  // the intro exits at once
        return nullptr;
    }
    return song;
}

void song_free(Song* song) {
    if (song == nullptr) return;
    if (song->instruments != nullptr) {
        for (int i = 0; i < song->instrument_count; ++i) {
            Instrument* instrument = &song->instruments[i];
            for (int s = 0; s < instrument->sample_count; ++s) {
                Sample* sample = instrument->samples[s];
                if (sample == nullptr) continue;
                mem_free(sample->data);
                mem_free(sample);
            }
        }
        mem_free(song->instruments);
    }
    if (song->patterns != nullptr) {
        for (int i = 0; i < song->pattern_count; ++i) mem_free(song->patterns[i].cells);
        mem_free(song->patterns);
    }
    mem_free(song);
}

}  // namespace dravo

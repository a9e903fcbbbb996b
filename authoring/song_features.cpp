/*
 * Collects which replayer and loader features a packed song uses, and renders them as text or as a
 * header of constexpr flags. song_features_read first validates the stream with song_check. The
 * packed layout it fills gives the sample codecs, the loop kinds, and the behaviour and
 * frequency-table marks. The song is then loaded with song_load so that every pattern cell and
 * instrument passes through note_cell and note_instrument, which only ever raise flags and never
 * clear them. song_features_all gives the set with every flag raised, and song_features_text and
 * song_features_header turn any set into named lines or flag declarations using the three name
 * tables.
 */
#include "authoring/song_features.h"

#include "song/packed_layout.h"
#include "song/song.h"
#include "song/song_check.h"

namespace dravo {

namespace {

// By effect number; empty for the letters that do nothing and for Exy, named by sub-effect.
constexpr const char* effect_names[EFFECT_COUNT] = {"0xy arpeggio",
                                                    "1xx portamento up",
                                                    "2xx portamento down",
                                                    "3xx tone portamento",
                                                    "4xy vibrato",
                                                    "5xy tone portamento and volume slide",
                                                    "6xy vibrato and volume slide",
                                                    "7xy tremolo",
                                                    "8xx set panning",
                                                    "9xx sample offset",
                                                    "Axy volume slide",
                                                    "Bxx position jump",
                                                    "Cxx set volume",
                                                    "Dxx pattern break",
                                                    "",
                                                    "Fxx set speed or tempo",
                                                    "Gxx set global volume",
                                                    "Hxy global volume slide",
                                                    "",
                                                    "",
                                                    "Kxx key off",
                                                    "Lxx set envelope position",
                                                    "",
                                                    "",
                                                    "",
                                                    "Pxy panning slide",
                                                    "",
                                                    "Rxy multi retrigger",
                                                    "",
                                                    "Txy tremor",
                                                    "",
                                                    "",
                                                    "",
                                                    "Xxy extra fine portamento",
                                                    "",
                                                    ""};

// Indexed by the x of Exy, the parameter's high nibble. Empty entries print no line in
// song_features_text, so a flag set there appears only in the generated header.
constexpr const char* extended_names[16] = {"",
                                            "E1y fine portamento up",
                                            "E2y fine portamento down",
                                            "",
                                            "E4y vibrato control",
                                            "E5y set finetune",
                                            "E6y pattern loop",
                                            "E7y tremolo control",
                                            "E8y set panning",
                                            "E9y retrigger",
                                            "EAy fine volume slide up",
                                            "EBy fine volume slide down",
                                            "ECy note cut",
                                            "EDy note delay",
                                            "EEy pattern delay",
                                            ""};

// Indexed by the volume byte's high nibble. Entries 0 to 5 stay empty: nibble 0 is no command, and
// 1 to 5 are reported together as set volume, so song_features_text starts its loop over this
// table at 6.
constexpr const char* volume_column_names[16] = {"",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "6x volume slide down",
                                                 "7x volume slide up",
                                                 "8x fine volume slide down",
                                                 "9x fine volume slide up",
                                                 "Ax set vibrato speed",
                                                 "Bx vibrato",
                                                 "Cx set panning",
                                                 "Dx panning slide left",
                                                 "Ex panning slide right",
                                                 "Fx tone portamento"};

// Marks one cell's volume-column command and effect. Volume bytes below 0x10 carry no command;
// 0x35 sets volume_column[3] and 0xC8 sets volume_column[12], Cx set panning. An Exy effect is
// recorded by its sub-effect, so parameter 0x9A sets extended[9] and never touches effect[].
void note_cell(const Cell& cell, SongFeatures* features) {
    if (cell.volume >= 0x10) features->volume_column[cell.volume >> 4] = true;
    if (cell.effect == EFFECT_EXTENDED)
        features->extended[cell.parameter >> 4] = true;
    else if (cell.effect != EFFECT_ARPEGGIO || cell.parameter != 0)  // 000 is an empty cell
        features->effect[cell.effect] = true;
}

// Records envelope, auto-vibrato and fade-out use for one instrument. An instrument with no
// samples is skipped entirely, so its envelope and vibrato settings never count.
void note_instrument(const Instrument& instrument, SongFeatures* features) {
    if (instrument.sample_count == 0) return;
    // the loader turns an envelope of fewer than two points off
    const uint8_t volume = instrument.volume_point_count < 2 ? 0 : instrument.volume_envelope_flags;
    const uint8_t panning = instrument.panning_point_count < 2 ? 0 : instrument.panning_envelope_flags;
    // Sustain and loop bits count only when the ON bit survives the point-count test. A volume
    // envelope flagged ON and LOOP but holding one point adds neither flag. The |= keeps flags
    // raised by earlier instruments.
    if (volume & ENVELOPE_ON) {
        features->volume_envelope = true;
        features->volume_sustain |= (volume & ENVELOPE_SUSTAIN) != 0;
        features->volume_loop |= (volume & ENVELOPE_LOOP) != 0;
    }
    if (panning & ENVELOPE_ON) {
        features->panning_envelope = true;
        features->panning_sustain |= (panning & ENVELOPE_SUSTAIN) != 0;
        features->panning_loop |= (panning & ENVELOPE_LOOP) != 0;
    }
    // Any nonzero depth counts, whatever the vibrato type, sweep or rate.
    features->autovibrato |= instrument.vibrato_depth != 0;
    features->fadeout |= instrument.fadeout != 0;
}

// Renders a bool array as one constexpr array declaration. Name x with values {true, false} and
// count 2 gives "constexpr bool x[2] = {true, false};" and a newline. count must not exceed the
// array's length.
std::string flags(const char* name, const bool* values, size_t count) {
    std::string text = "constexpr bool " + std::string(name) + "[" + std::to_string(count) + "] = {";
    for (size_t k = 0; k < count; ++k)
        text += std::string(k == 0 ? "" : ", ") + (values[k] ? "true" : "false");
    return text + "};\n";
}

// Renders a single bool as one constexpr declaration ending in a newline.
std::string flag(const char* name, bool value) {
    return "constexpr bool " + std::string(name) + " = " + (value ? "true" : "false") + ";\n";
}

}  // namespace

// Resets *features first, so flags from an earlier call never carry over. The stream must pass
// song_check before song_load sees it. A failure in either step puts its message in *error and
// returns false, and flags already raised from the layout may remain.
bool song_features_read(const uint8_t* bytes, size_t size, SongFeatures* features, std::string* error) {
    *features = SongFeatures{};
    PackedLayout layout;
    // Besides validating, song_check fills layout with each sample's codec and loop bits and the
    // song's behaviour and frequency-table marks, which the loop below reads instead of the loaded
    // Song.
    if (!song_check(bytes, size, error, &layout)) return false;
    for (const PackedInstrumentLayout& instrument : layout.instruments) {
        for (const PackedSampleLayout& sample : instrument.samples) {
            // A sample whose block offset is 0 adds no codec or loop flag.
            if (sample.block_offset == 0) continue;
            features->codec[sample.codec] = true;
            // forward wins where both bits are set, as in the loader
            if (sample.loop_type & packed_loop_forward)
                features->loop_forward = true;
            else if (sample.loop_type & packed_loop_pingpong)
                features->loop_pingpong = true;
        }
    }
    // Each mark is tested for equality, so a single song raises at most one of the two behaviour
    // flags; only song_features_all raises both.
    features->dravo_behaviour = layout.behaviour == BEHAVIOUR_DRAVO;
    features->ft2_behaviour = layout.behaviour == BEHAVIOUR_FT2;
    features->amiga_table = layout.frequency_table == FREQUENCY_AMIGA;
    // song_load writes its failure reason into this fixed buffer, which is copied into *error only
    // when loading fails.
    char reason[song_error_size] = "";
    Song* song = song_load(bytes, reason, sizeof reason);
    if (song == nullptr) {
        *error = reason;
        return false;
    }
    // Each pattern holds row_count * channel_count cells and each is visited once. Visiting order
    // does not matter, because flags only accumulate.
    for (int p = 0; p < song->pattern_count; ++p) {
        const Pattern& pattern = song->patterns[p];
        for (int c = 0; c < pattern.row_count * song->channel_count; ++c)
            note_cell(pattern.cells[c], features);
    }
    for (int i = 0; i < song->instrument_count; ++i) note_instrument(song->instruments[i], features);
    // Freed only on the success path, after every cell and instrument has been read.
    song_free(song);
    return true;
}

SongFeatures song_features_all() {
    // Declared without an initialiser, so every field must be assigned below; a field added to
    // SongFeatures has to be set here too, or it stays indeterminate.
    SongFeatures all;
    for (bool& used : all.effect) used = true;
    for (bool& used : all.extended) used = true;
    for (bool& used : all.volume_column) used = true;
    for (bool& used : all.codec) used = true;
    all.volume_envelope = all.volume_sustain = all.volume_loop = true;
    all.panning_envelope = all.panning_sustain = all.panning_loop = true;
    all.loop_forward = all.loop_pingpong = all.autovibrato = all.fadeout = true;
    all.dravo_behaviour = all.ft2_behaviour = all.amiga_table = true;
    return all;
}

// Lines come in a fixed order: behaviour and frequency marks, then named effects, Exy sub-effects,
// volume-column commands, the remaining instrument and sample features, and finally codecs. A flag
// whose name entry is empty prints nothing. effect[14], the Exy slot, never produces a line, since
// sub-effects are listed from extended.
std::string song_features_text(const SongFeatures& features) {
    std::string text;
    if (features.dravo_behaviour) text += "behaviour dravo\n";
    if (features.ft2_behaviour) text += "behaviour ft2\n";
    if (features.amiga_table) text += "amiga frequency table\n";
    for (int k = 0; k < EFFECT_COUNT; ++k)
        if (features.effect[k] && effect_names[k][0] != '\0')
            text += std::string("effect ") + effect_names[k] + "\n";
    for (int k = 0; k < 16; ++k)
        if (features.extended[k] && extended_names[k][0] != '\0')
            text += std::string("effect ") + extended_names[k] + "\n";
    // 10..50 are one command, set volume
    bool set_volume = false;
    // Volume bytes 0x10 to 0x5F fall under high nibbles 1 to 5 and yield a single line however
    // many of those flags are set.
    for (int k = 1; k <= 5; ++k) set_volume |= features.volume_column[k];
    if (set_volume) text += "volume column set volume\n";
    // Nibbles 6 to 15 each have a non-empty name, so no empty-name test is needed here.
    for (int k = 6; k < 16; ++k)
        if (features.volume_column[k]) text += std::string("volume column ") + volume_column_names[k] + "\n";
    // Pairs the remaining booleans with their printed names, in the order their lines appear.
    const struct {
        bool used;
        const char* name;
    } others[] = {
        {features.volume_envelope, "volume envelope"},
        {features.volume_sustain, "volume envelope sustain"},
        {features.volume_loop, "volume envelope loop"},
        {features.panning_envelope, "panning envelope"},
        {features.panning_sustain, "panning envelope sustain"},
        {features.panning_loop, "panning envelope loop"},
        {features.loop_forward, "forward loop"},
        {features.loop_pingpong, "ping-pong loop"},
        {features.autovibrato, "auto-vibrato"},
        {features.fadeout, "fade-out"},
    };
    for (const auto& other : others)
        if (other.used) text += std::string(other.name) + "\n";
    // Each codec kind in use gets one line, named by codec_name.
    for (uint32_t k = 0; k < CODEC_BLOCK_KINDS; ++k)
        if (features.codec[k]) text += std::string("codec ") + codec_name(k) + "\n";
    return text;
}

// Emits the effect, extended and volume-column arrays sized EFFECT_COUNT, 16 and 16, then one flag
// per boolean feature. Of the codec array only the PCM entry is written, as song_uses_pcm; the
// other codec flags do not appear.
std::string song_features_header(const SongFeatures& features) {
    return "// What the carried song uses, written by dravo-pack analyze --header.\n#pragma once\n\n" +
           flags("song_uses_effect", features.effect, EFFECT_COUNT) +
           flags("song_uses_extended", features.extended, 16) +
           flags("song_uses_volume_column", features.volume_column, 16) +
           flag("song_uses_volume_envelope", features.volume_envelope) +
           flag("song_uses_volume_sustain", features.volume_sustain) +
           flag("song_uses_volume_loop", features.volume_loop) +
           flag("song_uses_panning_envelope", features.panning_envelope) +
           flag("song_uses_panning_sustain", features.panning_sustain) +
           flag("song_uses_panning_loop", features.panning_loop) +
           flag("song_uses_forward_loop", features.loop_forward) +
           flag("song_uses_pingpong", features.loop_pingpong) +
           flag("song_uses_autovibrato", features.autovibrato) + flag("song_uses_fadeout", features.fadeout) +
           flag("song_uses_dravo_behaviour", features.dravo_behaviour) +
           flag("song_uses_ft2_behaviour", features.ft2_behaviour) +
           flag("song_uses_amiga_table", features.amiga_table) + flag("song_uses_pcm", features.codec[CODEC_PCM]);
}

}  // namespace dravo

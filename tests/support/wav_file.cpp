/*
 * Reads and writes RIFF/WAVE files as a WavFile that holds the fmt chunk's fields, its extra bytes
 * and the raw data chunk, and converts between that data and 16-bit samples. wav_read walks the
 * chunk list from byte 12. A later fmt or data chunk overwrites an earlier one, and chunks with
 * any other tag are skipped. wav_write builds the whole file in memory and patches the RIFF size
 * once every chunk is appended. wav_pcm16 relies on WavFile's defaults for mono 16-bit PCM, and
 * wav_samples16 and wav_extra_word read the stored bytes back as little-endian words.
 */
#include "tests/support/wav_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/bytes.h"

using namespace dravo;

bool wav_read(const std::string& path, WavFile* wav, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    // The whole file is read into memory, so every chunk bound below is checked against its real
    // length.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 12-byte header is the RIFF tag, a 32-bit size and the WAVE tag. The size at bytes 4..7
    // is not used; the chunk walk is bounded by the file's length instead.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        *error = path + " is not a RIFF/WAVE file";
        return false;
    }
    bool have_format = false, have_data = false;
    size_t at = 12;
    // Each chunk starts with an 8-byte header: a 4-byte tag and a 32-bit body size. A trailing
    // fragment shorter than 8 bytes ends the loop.
    while (at + 8 <= file.size()) {
        const uint8_t* head = file.data() + at;
        size_t size = read_u32(head + 4);
        const size_t body = at + 8;
        // a writer that could not seek back may leave the data size unset: take the rest
        if (size > file.size() - body) size = file.size() - body;
        const uint8_t* p = file.data() + body;
        // A fmt chunk shorter than 16 bytes falls through as an unknown chunk and leaves
        // have_format false.
        if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16) {
            wav->format_tag = read_u16(p);
            wav->channels = read_u16(p + 2);
            wav->samples_per_second = read_u32(p + 4);
            wav->average_bytes_per_second = read_u32(p + 8);
            wav->block_align = read_u16(p + 12);
            wav->bits_per_sample = read_u16(p + 14);
            wav->extra.clear();
            if (size >= 18) {
                // The cbSize word at offset 16 is clamped to the bytes the chunk holds. For
                // example, cbSize 32 in a 38-byte chunk copies 20 bytes.
                const size_t extra = std::min<size_t>(read_u16(p + 16), size - 18);
                wav->extra.assign(p + 18, p + 18 + extra);
            }
            have_format = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            wav->data.assign(p, p + size);
            have_data = true;
        }
        // For example, a 7-byte body puts the next chunk at body + 8.
        at = body + size + (size & 1);  // chunks are padded to an even length
    }
    if (!have_format || !have_data) {
        *error = path + (have_format ? " has no data chunk" : " has no fmt chunk");
        return false;
    }
    return true;
}

bool wav_write(const std::string& path, const WavFile& wav) {
    std::vector<uint8_t> format;
    ByteWriter f{&format};
    f.u16(wav.format_tag);
    f.u16(wav.channels);
    f.u32(wav.samples_per_second);
    f.u32(wav.average_bytes_per_second);
    f.u16(wav.block_align);
    f.u16(wav.bits_per_sample);
    // Plain PCM (tag 1) gets the 16-byte form with no count word. Every other tag writes the count
    // and the extra bytes, even when there are none.
    if (wav.format_tag != 1) {
        f.u16(static_cast<uint16_t>(wav.extra.size()));
        f.raw(wav.extra);
    }
    // An odd fmt body gets a zero byte so that the data chunk starts at an even offset.
    if (format.size() & 1) format.push_back(0);

    // The four zero bytes are the RIFF size, patched once the file is complete.
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    ByteWriter{&file}.u32(static_cast<uint32_t>(format.size()));
    file.insert(file.end(), format.begin(), format.end());
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    ByteWriter{&file}.u32(static_cast<uint32_t>(wav.data.size()));
    file.insert(file.end(), wav.data.begin(), wav.data.end());
    // The data pad byte is not counted in the data chunk's size, but it is counted in the RIFF
    // size below.
    if (wav.data.size() & 1) file.push_back(0);
    // The RIFF size covers everything after its own tag and size field.
    write_u32(file.data() + 4, static_cast<uint32_t>(file.size() - 8));

    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // The stream's state reports both a failure to open the file and a failed write.
    return static_cast<bool>(out);
}

// The other fields keep WavFile's defaults (mono, 16-bit, block align 2), so only the rates
// change. For example, 22050 Hz gives 44100 bytes a second.
WavFile wav_pcm16(const std::vector<int16_t>& samples, uint32_t samples_per_second) {
    WavFile wav;
    wav.samples_per_second = samples_per_second;
    wav.average_bytes_per_second = samples_per_second * 2;
    ByteWriter w{&wav.data};
    for (int16_t s : samples) w.u16(static_cast<uint16_t>(s));
    return wav;
}

std::vector<int16_t> wav_samples16(const WavFile& wav) {
    // An odd trailing byte in the data is dropped.
    std::vector<int16_t> samples(wav.data.size() / 2);
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<int16_t>(read_u16(wav.data.data() + 2 * k));
    return samples;
}

uint16_t wav_extra_word(const WavFile& wav, size_t k) {
    // Word k needs bytes 2k and 2k+1. With 3 extra bytes, k = 1 needs byte 3, so it returns 0.
    return 2 * k + 1 < wav.extra.size() ? read_u16(wav.extra.data() + 2 * k) : 0;
}

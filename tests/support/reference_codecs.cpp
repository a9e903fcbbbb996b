/*
 * Test-side codec helpers. coded_wav wraps raw codec bytes in a WAV record copied field by field
 * from a codec_formats entry. sox_decode writes such a file to a scratch folder and has the sox
 * tool turn it into 16-bit signed PCM. pseudo_random_bytes gives repeatable filler bytes from a
 * seed.
 */
#include "tests/support/reference_codecs.h"

#include "codec/codec_format.h"
#include "tests/support/shell.h"

using namespace dravo;

WavFile coded_wav(uint32_t codec, const std::vector<uint8_t>& data) {
    const CodecFormat& format = codec_formats[codec];
    WavFile wav;
    wav.format_tag = format.wave.format_tag;
    wav.channels = format.wave.channels;
    wav.samples_per_second = format.wave.samples_per_second;
    wav.average_bytes_per_second = format.wave.average_bytes_per_second;
    wav.block_align = format.wave.block_align;
    wav.bits_per_sample = format.wave.bits_per_sample;
    // The extra bytes after the format fields are copied from format.extra, extra_size of them;
    // there are none when extra_size is 0.
    wav.extra.assign(format.extra, format.extra + format.wave.extra_size);
    wav.data = data;
    return wav;
}

bool sox_decode(const WavFile& coded, std::vector<int16_t>* pcm, std::string* error) {
    TempDir dir;
    if (dir.path.empty() || !wav_write(dir.file("in.wav"), coded)) {
        *error = "cannot write the WAV file";
        return false;
    }
    // run replaces *error with sox's combined output, so a failing decode reports sox's own
    // message.
    if (!run("sox -D " + dir.file("in.wav") + " -e signed-integer -b 16 " + dir.file("out.wav"), error))
        return false;
    WavFile decoded;
    if (!wav_read(dir.file("out.wav"), &decoded, error)) return false;
    *pcm = wav_samples16(decoded);
    return true;
}

std::vector<uint8_t> pseudo_random_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        // Each byte takes one linear congruential step, wrapping mod 2^32, and keeps bits 16 to 23
        // of the new state. The same seed always gives the same bytes.
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

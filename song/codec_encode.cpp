// Encoders for the packed song's codecs: libavcodec's for G.711, Microsoft ADPCM and GSM 6.10,
// our own for IMA ADPCM so that its predictor is the decoder's, step for step.
#include "song/codec_encode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "song/codec_adpcm.h"
#include "song/codec_format.h"
#include "song/codec_libav.h"

namespace {

// Each sample takes the code whose decoded value lies nearest to it (the lowest code on a tie);
// the step index carries over from block to block.
void encode_ima_adpcm(const int16_t* pcm, uint32_t blocks, uint32_t block_bytes,
                      uint32_t block_samples, std::vector<uint8_t>* out) {
    // The first block starts at step index 0; each later block starts from the index the previous
    // block ended with, which its header carries.
    int32_t step_index = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const int16_t* samples = pcm + static_cast<size_t>(b) * block_samples;
        uint8_t* block = out->data() + static_cast<size_t>(b) * block_bytes;
        // The header holds the first sample as little-endian 16 bits, then the step index and a
        // zero byte; that sample is stored exactly rather than coded.
        block[0] = static_cast<uint8_t>(samples[0]);
        block[1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[0]) >> 8);
        block[2] = static_cast<uint8_t>(step_index);
        block[3] = 0;
        // Prediction starts from the stored sample and the header's step index, as the decoder's
        // does.
        ImaState state{samples[0], step_index};
        for (uint32_t k = 1; k < block_samples; ++k) {
            uint8_t best_code = 0;
            ImaState best_state{};
            int32_t best_error = INT32_MAX;
            // All 16 codes are tried on a copy of the state; the strict comparison keeps the
            // lowest code among equal errors, and the winning trial's state becomes the predictor
            // for the next sample.
            for (uint8_t code = 0; code < 16; ++code) {
                ImaState trial = state;
                const int32_t error = std::abs(ima_adpcm_step(&trial, code) - samples[k]);
                if (error < best_error) {
                    best_error = error;
                    best_code = code;
                    best_state = trial;
                }
            }
            state = best_state;
            // sample k sits in byte 4 + (k - 1) / 2, the odd ones in the low nibble
            block[4 + (k - 1) / 2] |= static_cast<uint8_t>(k & 1 ? best_code : best_code << 4);
        }
        step_index = state.step_index;
    }
}

// Formats a libavcodec error code as the caller's text followed by av_strerror's message.
std::string av_message(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Moves every packet the encoder has ready to the end of out.
bool take_packets(LibavCoder* encoder, std::vector<uint8_t>* out, std::string* error) {
    for (;;) {
        const int result = avcodec_receive_packet(encoder->context, encoder->packet);
        // EAGAIN means the encoder needs more input and EOF that it is drained; both end the loop
        // successfully, while any other negative code fails.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            *error = av_message("encoding failed", result);
            return false;
        }
        out->insert(out->end(), encoder->packet->data, encoder->packet->data + encoder->packet->size);
        // Released after its bytes are copied, so the same packet can receive the next one.
        av_packet_unref(encoder->packet);
    }
}

// Runs the whole padded signal through a libavcodec encoder whose frames must be whole blocks of
// the format; block_option names the encoder option that sets the block size, if it has one.
bool encode_libav(const char* name, const CodecFormat* format, const char* block_option,
                  const std::vector<int16_t>& pcm, std::vector<uint8_t>* out, std::string* error) {
    libav_quiet();
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        *error = std::string("libavcodec has no encoder ") + name;
        return false;
    }
    LibavCoder encoder;
    if (!encoder.allocate(codec)) {
        *error = "out of memory";
        return false;
    }
    AVCodecContext* context = encoder.context;
    // the codecs run at 8,000 samples per second; a sample's own rate is only a playback matter
    context->sample_rate = static_cast<int>(format->wave.samples_per_second);
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    // The bit rate is the format's bytes per second in bits.
    context->bit_rate = static_cast<int64_t>(format->wave.average_bytes_per_second) * 8;
    context->block_align = format->wave.block_align;
    av_channel_layout_default(&context->ch_layout, 1);
    AVDictionary* options = nullptr;
    // The block size goes through the options dictionary; avcodec_open2 removes from it the
    // options the encoder takes.
    if (block_option != nullptr) av_dict_set_int(&options, block_option, format->wave.block_align, 0);
    const int opened = avcodec_open2(context, codec, &options);
    // the options the encoder did not take are left in the dictionary
    const bool options_taken = av_dict_count(options) == 0;
    av_dict_free(&options);
    if (opened < 0) {
        *error = av_message((std::string("cannot open encoder ") + name).c_str(), opened);
        return false;
    }
    const uint32_t block_samples = codec_samples_per_block(format);
    // A frame_size of 0 means the encoder accepts frames of any length.
    const bool framed = context->frame_size != 0;
    // A leftover option, or a framed encoder whose frame or block size differs from the format's,
    // would give output that is not the format's blocks, so the encoder is refused.
    if (!options_taken ||
        (framed && (context->frame_size != static_cast<int>(block_samples) ||
                    context->block_align != format->wave.block_align))) {
        *error = std::string("encoder ") + name + " does not make blocks of " +
                 std::to_string(format->wave.block_align) + " bytes and " +
                 std::to_string(block_samples) + " samples";
        return false;
    }

    // Framed encoders get one block per frame, and since the padded signal is a whole number of
    // blocks, no frame is short; unframed ones take 4096-sample chunks, the last possibly shorter.
    const size_t chunk = framed ? block_samples : 4096;
    for (size_t at = 0; at < pcm.size(); at += chunk) {
        const int count = static_cast<int>(std::min(chunk, pcm.size() - at));
        AVFrame* frame = encoder.frame;
        frame->nb_samples = count;
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = context->sample_rate;
        // Timestamps count samples from the signal's start.
        frame->pts = static_cast<int64_t>(at);
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        // Each chunk gets a fresh buffer, which av_frame_unref releases after sending.
        const int allocated = av_frame_get_buffer(frame, 0);
        if (allocated < 0) {
            *error = av_message("cannot allocate a frame", allocated);
            return false;
        }
        std::memcpy(frame->data[0], pcm.data() + at, static_cast<size_t>(count) * 2);
        const int sent = avcodec_send_frame(context, frame);
        av_frame_unref(frame);
        if (sent < 0) {
            *error = av_message("encoding failed", sent);
            return false;
        }
        // Packets are drained after every frame so that finished output does not pile up inside
        // the encoder.
        if (!take_packets(&encoder, out, error)) return false;
    }
    // A null frame starts the flush; the last take_packets collects whatever the encoder still
    // held.
    const int flushed = avcodec_send_frame(context, nullptr);
    if (flushed < 0) {
        *error = av_message("encoding failed", flushed);
        return false;
    }
    return take_packets(&encoder, out, error);
}

}  // namespace

bool codec_encode(uint32_t codec, const int16_t* pcm, uint32_t count, std::vector<uint8_t>* out,
                  uint32_t* decoded_bytes, std::string* error) {
    // Cleared first so that every failing return leaves out empty and decoded_bytes 0.
    out->clear();
    *decoded_bytes = 0;
    if (codec >= CODEC_COUNT) {
        *error = "codec index " + std::to_string(codec) + " is not one of 0..5";
        return false;
    }
    if (codec == CODEC_TRUESPEECH) {
        *error = "TrueSpeech has no encoder: its samples can only be carried over from existing data";
        return false;
    }
    const CodecFormat* format = &codec_formats[codec];
    const uint32_t block_bytes = format->wave.block_align;
    const uint32_t block_samples = codec_samples_per_block(format);
    // Rounds up to whole blocks, with the sum in 64 bits so a count near UINT32_MAX cannot wrap;
    // 1000 samples in 505-sample blocks give 2 blocks of 1010 samples, the last 10 zeros.
    const uint32_t blocks = static_cast<uint32_t>((static_cast<uint64_t>(count) + block_samples - 1) / block_samples);
    std::vector<int16_t> padded(static_cast<size_t>(blocks) * block_samples, 0);
    std::copy(pcm, pcm + count, padded.begin());
    // No samples means no blocks: success with nothing encoded.
    if (blocks == 0) return true;

    bool encoded = true;
    switch (codec) {
    case CODEC_ALAW:
        encoded = encode_libav("pcm_alaw", format, nullptr, padded, out, error);
        break;
    case CODEC_MULAW:
        encoded = encode_libav("pcm_mulaw", format, nullptr, padded, out, error);
        break;
    case CODEC_MS_ADPCM:
        encoded = encode_libav("adpcm_ms", format, "block_size", padded, out, error);
        break;
    case CODEC_IMA_ADPCM:
        // Sized and zero-filled here because encode_ima_adpcm writes the blocks in place and ORs
        // their nibbles in.
        out->assign(static_cast<size_t>(blocks) * block_bytes, 0);
        encode_ima_adpcm(padded.data(), blocks, block_bytes, block_samples, out);
        break;
    case CODEC_GSM610:
        encoded = encode_libav("libgsm_ms", format, nullptr, padded, out, error);
        break;
    }
    // Every encoder must give exactly block_bytes per block; any other size is reported as an
    // error and the output is discarded.
    if (encoded && out->size() != static_cast<size_t>(blocks) * block_bytes) {
        *error = std::string(codec_name(codec)) + " encoder gave " + std::to_string(out->size()) +
                 " bytes for " + std::to_string(blocks) + " blocks of " + std::to_string(block_bytes);
        encoded = false;
    }
    if (!encoded) {
        out->clear();
        return false;
    }
    *decoded_bytes = blocks * block_samples * 2;
    return true;
}

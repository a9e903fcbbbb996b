/*
 * Decodes GSM 6.10 wave blocks to 16-bit PCM through libavcodec. libav_decode_gsm610 picks a
 * decoder. decode_blocks opens it once in a LibavCoder and sends each block as its own packet.
 * After each block, drain pulls every ready frame and takes channel 0 of each sample through
 * libav_frame_sample. A block must yield exactly codec_samples_per_block samples, or the whole
 * decode fails.
 */
#include "song/codec_libav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace {

// Scales and clips before rounding: 0.5 gives 16384, while 1.0 gives 32768, which is clipped to
// 32767.
int16_t float_to_pcm16(double v) {
    return static_cast<int16_t>(std::nearbyint(std::clamp(v * 32768.0, -32768.0, 32767.0)));
}

// Moves every frame the decoder has ready into destination. Returns the samples taken from the
// decoder (written or not), or -1 on a decoder error.
int64_t drain(LibavCoder* decoder, int16_t* destination, uint32_t destination_samples,
              uint32_t* written) {
    int64_t produced = 0;
    for (;;) {
        const int result = avcodec_receive_frame(decoder->context, decoder->frame);
        // EAGAIN means the decoder wants the next packet; either code ends the drain with the
        // count so far.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return produced;
        if (result < 0) return -1;
        // Samples beyond destination_samples are skipped but still counted below, so the per-block
        // count check holds once the destination fills.
        for (int k = 0; k < decoder->frame->nb_samples; ++k) {
            if (*written < destination_samples)
                destination[(*written)++] = libav_frame_sample(decoder->frame, k);
        }
        produced += decoder->frame->nb_samples;
        // Releases the frame's buffers so the next receive can fill it again.
        av_frame_unref(decoder->frame);
    }
}

int64_t decode_blocks(const AVCodec* codec, const CodecFormat* format, const uint8_t* source,
                      uint32_t source_bytes, int16_t* destination, uint32_t destination_samples) {
    libav_quiet();
    const uint32_t block_bytes = format->wave.block_align;
    const uint32_t block_samples = codec_samples_per_block(format);
    // With block_align 65, 130 bytes are two blocks and 131 bytes fail.
    if (block_bytes == 0 || source_bytes % block_bytes != 0) return -1;
    if (codec == nullptr) return -1;
    LibavCoder decoder;
    if (!decoder.allocate(codec)) return -1;
    decoder.context->sample_rate = static_cast<int>(format->wave.samples_per_second);
    decoder.context->block_align = block_bytes;
    av_channel_layout_default(&decoder.context->ch_layout, format->wave.channels);
    // Every early return from here lets ~LibavCoder free what allocate obtained.
    if (avcodec_open2(decoder.context, codec, nullptr) < 0) return -1;

    uint32_t written = 0;
    // Stops once the destination is full, leaving the remaining blocks undecoded.
    for (uint32_t offset = 0; offset < source_bytes && written < destination_samples;
         offset += block_bytes) {
        // a fresh packet per block keeps the zero padding libav's readers may look into
        if (av_new_packet(decoder.packet, static_cast<int>(block_bytes)) < 0) return -1;
        std::memcpy(decoder.packet->data, source + offset, block_bytes);
        const int sent = avcodec_send_packet(decoder.context, decoder.packet);
        av_packet_unref(decoder.packet);
        if (sent < 0) return -1;
        // drain's -1 on error also differs from block_samples, so a decoder error fails here too.
        if (drain(&decoder, destination, destination_samples, &written) != block_samples) return -1;
    }
    return written;
}

}  // namespace

void libav_quiet() {
    av_log_set_level(AV_LOG_QUIET);
}

LibavCoder::~LibavCoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

// All three allocations are tried even when one fails; the destructor frees whichever succeeded.
bool LibavCoder::allocate(const AVCodec* codec) {
    context = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return context != nullptr && packet != nullptr && frame != nullptr;
}

int16_t libav_frame_sample(const AVFrame* frame, int k) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    // planar data has channel 0 alone in plane 0; interleaved data steps over the other channels
    const int index = av_sample_fmt_is_planar(format) ? k : k * frame->ch_layout.nb_channels;
    // In interleaved stereo, sample 3 of channel 0 sits at index 6.
    const uint8_t* plane = frame->extended_data[0];
    // Planar formats map to their packed counterpart, so one case reads both layouts.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit is recentred: 255 becomes 127, then 32512.
        return static_cast<int16_t>((plane[index] - 128) << 8);
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(plane)[index];
    case AV_SAMPLE_FMT_S32:
        return static_cast<int16_t>(reinterpret_cast<const int32_t*>(plane)[index] >> 16);
    case AV_SAMPLE_FMT_S64:
        return static_cast<int16_t>(reinterpret_cast<const int64_t*>(plane)[index] >> 48);
    case AV_SAMPLE_FMT_FLT:
        return float_to_pcm16(reinterpret_cast<const float*>(plane)[index]);
    case AV_SAMPLE_FMT_DBL:
        return float_to_pcm16(reinterpret_cast<const double*>(plane)[index]);
    default:
        // An unknown sample format reads as silence.
        return 0;
    }
}

int64_t libav_decode_gsm610(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                            int16_t* destination, uint32_t destination_samples) {
    // libgsm is the reference decoder; libav's own one departs from it on overloaded frames
    // (a full-scale peak comes out with the opposite sign)
    const AVCodec* codec = avcodec_find_decoder_by_name("libgsm_ms");
    // Falls back to libav's own decoder when no decoder named libgsm_ms is found.
    if (codec == nullptr) codec = avcodec_find_decoder(AV_CODEC_ID_GSM_MS);
    return decode_blocks(codec, format, source, source_bytes, destination,
                         destination_samples);
}

// The check as the tools and the packer call it: the fault as a string, the layout gathered into
// vectors. Apart from the walk, so that the player's check links nothing of the C++ library.
#include "song/song_check.h"

namespace dravo {

namespace {

void keep_header(void* context, const PackedHeaderLayout& header) {
    static_cast<PackedHeaderLayout&>(*static_cast<PackedLayout*>(context)) = header;
}

void keep_pattern(void* context, const PackedPatternLayout& pattern) {
    static_cast<PackedLayout*>(context)->patterns.push_back(pattern);
}

void keep_instrument(void* context, const PackedInstrumentHead& head, const PackedSampleLayout* samples) {
    PackedInstrumentLayout instrument;
    static_cast<PackedInstrumentHead&>(instrument) = head;
    instrument.samples.assign(samples, samples + head.sample_count);
    static_cast<PackedLayout*>(context)->instruments.push_back(std::move(instrument));
}

}  // namespace

bool song_check(const uint8_t* bytes, size_t size, std::string* fault, PackedLayout* layout) {
    if (layout != nullptr) *layout = PackedLayout{};
    const PackedLayoutHooks hooks =
        layout != nullptr ? PackedLayoutHooks{layout, keep_header, keep_pattern, keep_instrument}
                          : PackedLayoutHooks{};
    char text[song_check_fault_size];
    if (song_check_walk(bytes, size, text, sizeof text, hooks)) return true;
    if (fault != nullptr) *fault = text;
    return false;
}

}  // namespace dravo

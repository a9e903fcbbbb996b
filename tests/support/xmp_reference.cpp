/*
 * Uses libxmp, opened with dlopen when first needed, as a reference XM reader and player for
 * tests. library() resolves the shared object and its ten entry points once. reference_load and
 * reference_play each create a context, load the module bytes, copy what the tests compare into
 * plain structs, and release the context before returning. When xmp.h is absent at build time, the
 * same three functions report the library as absent. reference_hz needs no library.
 */
#include "tests/support/xmp_reference.h"

#if __has_include(<xmp.h>)
#include <dlfcn.h>
#include <xmp.h>

namespace {

// A null handle marks the library as unusable, whatever the pointers hold.
struct Library {
    void* handle = nullptr;
    xmp_context (*create_context)() = nullptr;
    void (*free_context)(xmp_context) = nullptr;
    int (*load_module_from_memory)(xmp_context, const void*, long) = nullptr;
    void (*get_module_info)(xmp_context, xmp_module_info*) = nullptr;
    void (*release_module)(xmp_context) = nullptr;
    int (*start_player)(xmp_context, int, int) = nullptr;
    int (*set_player)(xmp_context, int, int) = nullptr;
    int (*play_frame)(xmp_context) = nullptr;
    void (*get_frame_info)(xmp_context, xmp_frame_info*) = nullptr;
    void (*end_player)(xmp_context) = nullptr;
};

const Library& library() {
    // The static local is set up once, on the first call, and the language makes that first
    // initialisation thread-safe.
    static const Library lib = [] {
        Library l;
        // RTLD_NOW resolves the library's symbols at load, and RTLD_LOCAL keeps them out of the
        // global symbol table.
        l.handle = dlopen("libxmp.so.4", RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr) return l;
        l.create_context =
            reinterpret_cast<decltype(l.create_context)>(dlsym(l.handle, "xmp_create_context"));
        l.free_context = reinterpret_cast<decltype(l.free_context)>(dlsym(l.handle, "xmp_free_context"));
        l.load_module_from_memory = reinterpret_cast<decltype(l.load_module_from_memory)>(
            dlsym(l.handle, "xmp_load_module_from_memory"));
        l.get_module_info =
            reinterpret_cast<decltype(l.get_module_info)>(dlsym(l.handle, "xmp_get_module_info"));
        l.release_module =
            reinterpret_cast<decltype(l.release_module)>(dlsym(l.handle, "xmp_release_module"));
        l.start_player = reinterpret_cast<decltype(l.start_player)>(dlsym(l.handle, "xmp_start_player"));
        l.set_player = reinterpret_cast<decltype(l.set_player)>(dlsym(l.handle, "xmp_set_player"));
        l.play_frame = reinterpret_cast<decltype(l.play_frame)>(dlsym(l.handle, "xmp_play_frame"));
        l.get_frame_info = reinterpret_cast<decltype(l.get_frame_info)>(dlsym(l.handle, "xmp_get_frame_info"));
        l.end_player = reinterpret_cast<decltype(l.end_player)>(dlsym(l.handle, "xmp_end_player"));
        // If any one entry point is missing, clearing the handle makes every caller treat the
        // library as absent, so no null pointer is called.
        if (!l.create_context || !l.free_context || !l.load_module_from_memory || !l.get_module_info ||
            !l.release_module || !l.start_player || !l.set_player || !l.play_frame || !l.get_frame_info ||
            !l.end_player)
            l.handle = nullptr;
        return l;
    }();
    return lib;
}

std::array<int, 7> envelope(const xmp_envelope& e) {
    // The data holds pairs per point, so the last point's second value sits at data[2 * (npt - 1)
    // + 1]. For example, 3 points read data[5]. With no points, both data values are 0.
    const int last = e.npt > 0 ? e.data[2 * (e.npt - 1) + 1] : 0;
    return {e.flg, e.npt, e.sus, e.lps, e.lpe, e.npt > 0 ? e.data[0] : 0, last};
}

}  // namespace

bool reference_available() { return library().handle != nullptr; }

bool reference_load(const std::vector<uint8_t>& bytes, ReferenceModule* out, std::string* error) {
    const Library& lib = library();
    if (lib.handle == nullptr) {
        *error = "libxmp is not installed";
        return false;
    }
    xmp_context context = lib.create_context();
    // A nonzero result is libxmp's error code. The context is freed before returning, since no
    // module is loaded to release.
    const int result = lib.load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size()));
    if (result != 0) {
        lib.free_context(context);
        *error = "libxmp refuses the module (error " + std::to_string(result) + ")";
        return false;
    }
    xmp_module_info info;
    lib.get_module_info(context, &info);
    const xmp_module* m = info.mod;
    *out = ReferenceModule{};
    out->channels = m->chn;
    out->patterns = m->pat;
    out->instruments = m->ins;
    out->length = m->len;
    out->restart = m->rst;
    out->speed = m->spd;
    out->bpm = m->bpm;
    // Only the first len entries of the order list are copied.
    out->orders.assign(m->xxo, m->xxo + m->len);
    for (int p = 0; p < m->pat; ++p) {
        const xmp_pattern* pattern = m->xxp[p];
        std::vector<std::array<uint8_t, 7>> events;
        for (int r = 0; r < pattern->rows; ++r) {
            for (int c = 0; c < m->chn; ++c) {
                // Each channel's track is found through the pattern's index table. The events are
                // stored row by row, so row r, channel c lands at r * chn + c.
                const xmp_event& e = m->xxt[pattern->index[c]]->event[r];
                events.push_back({e.note, e.ins, e.vol, e.fxt, e.fxp, e.f2t, e.f2p});
            }
        }
        out->events.push_back(events);
    }
    for (int i = 0; i < m->ins; ++i) {
        const xmp_instrument& in = m->xxi[i];
        ReferenceInstrument r;
        r.sample_count = in.nsm;
        r.fadeout = in.rls;
        r.volume_envelope = envelope(in.aei);
        r.panning_envelope = envelope(in.pei);
        for (int s = 0; s < in.nsm; ++s) r.sample_ids.push_back(in.sub[s].sid);
        out->instrument_list.push_back(r);
    }
    for (int s = 0; s < m->smp; ++s) {
        const xmp_sample& sample = m->xxs[s];
        // Only the two loop bits of the sample flags are kept.
        out->samples.push_back(ReferenceSample{sample.len, sample.lps, sample.lpe,
                                               sample.flg & (XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR)});
    }
    // The module is released before its context is freed.
    lib.release_module(context);
    lib.free_context(context);
    return true;
}

bool reference_play(const std::vector<uint8_t>& bytes, int ticks, bool first_pass,
                    std::vector<ReferenceTick>* trace, std::string* error) {
    const Library& lib = library();
    if (lib.handle == nullptr) {
        *error = "libxmp is not installed";
        return false;
    }
    xmp_context context = lib.create_context();
    const int result = lib.load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size()));
    if (result != 0) {
        lib.free_context(context);
        *error = "libxmp refuses the module (error " + std::to_string(result) + ")";
        return false;
    }
    xmp_module_info info;
    lib.get_module_info(context, &info);
    const int channels = info.mod->chn;
    // The player is started at 44,100 Hz and then switched to FT2 mode before the first frame is
    // played.
    lib.start_player(context, 44100, 0);
    lib.set_player(context, XMP_PLAYER_MODE, XMP_MODE_FT2);
    trace->clear();
    // Playback stops after `ticks` frames, or as soon as play_frame returns nonzero.
    for (int t = 0; t < ticks && lib.play_frame(context) == 0; ++t) {
        xmp_frame_info frame;
        lib.get_frame_info(context, &frame);
        // A loop count above zero means playback has come back round; with first_pass, that tick
        // is not recorded.
        if (first_pass && frame.loop_count > 0) break;
        ReferenceTick tick;
        tick.order = frame.pos;
        tick.row = frame.row;
        tick.frame = frame.frame;
        tick.speed = frame.speed;
        tick.bpm = frame.bpm;
        tick.time_ms = frame.time;
        // channel_info holds at most XMP_MAX_CHANNELS entries, so a module with more channels is
        // cut to that many.
        for (int c = 0; c < channels && c < XMP_MAX_CHANNELS; ++c) {
            const xmp_channel_info& ci = frame.channel_info[c];
            tick.channels.push_back(ReferenceChannel{ci.period, ci.volume, ci.pan, ci.position});
        }
        trace->push_back(tick);
    }
    lib.end_player(context);
    lib.release_module(context);
    lib.free_context(context);
    return true;
}

#else  // without libxmp's header the reference is simply absent

// Without the header, these stubs keep the same interface, so tests compile and skip.
bool reference_available() { return false; }

bool reference_load(const std::vector<uint8_t>&, ReferenceModule*, std::string* error) {
    *error = "libxmp is not installed";
    return false;
}

bool reference_play(const std::vector<uint8_t>&, int, bool, std::vector<ReferenceTick>*, std::string* error) {
    *error = "libxmp is not installed";
    return false;
}

#endif

// A period of 0 means no note and gives 0 Hz. A period of 428 * 4096 = 1753088 gives 8363 Hz, and
// halving the period doubles the frequency.
double reference_hz(unsigned period) { return period == 0 ? 0.0 : 8363.0 * 428.0 * 4096.0 / period; }

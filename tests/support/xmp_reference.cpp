#include "tests/support/xmp_reference.h"

#if __has_include(<xmp.h>)
#include <dlfcn.h>
#include <xmp.h>

namespace {

struct Library {
    void* handle = nullptr;
    xmp_context (*create_context)() = nullptr;
    void (*free_context)(xmp_context) = nullptr;
    int (*load_module_from_memory)(xmp_context, const void*, long) = nullptr;
    void (*get_module_info)(xmp_context, xmp_module_info*) = nullptr;
    void (*release_module)(xmp_context) = nullptr;
};

const Library& library() {
    static const Library lib = [] {
        Library l;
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
        if (!l.create_context || !l.free_context || !l.load_module_from_memory || !l.get_module_info ||
            !l.release_module)
            l.handle = nullptr;
        return l;
    }();
    return lib;
}

std::array<int, 7> envelope(const xmp_envelope& e) {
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
    out->orders.assign(m->xxo, m->xxo + m->len);
    for (int p = 0; p < m->pat; ++p) {
        const xmp_pattern* pattern = m->xxp[p];
        std::vector<std::array<uint8_t, 7>> events;
        for (int r = 0; r < pattern->rows; ++r) {
            for (int c = 0; c < m->chn; ++c) {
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
        out->samples.push_back(ReferenceSample{sample.len, sample.lps, sample.lpe,
                                               sample.flg & (XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR)});
    }
    lib.release_module(context);
    lib.free_context(context);
    return true;
}

#else  // without libxmp's header the reference is simply absent

bool reference_available() { return false; }

bool reference_load(const std::vector<uint8_t>&, ReferenceModule*, std::string* error) {
    *error = "libxmp is not installed";
    return false;
}

#endif

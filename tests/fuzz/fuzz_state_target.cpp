// The body of fuzz_state (fuzz_targets.h): a saved state of the carried song, changed by the
// input, given to dravo_restore; a state it takes is played on for a second.
#include <cstring>
#include <map>
#include <vector>

#include "base/bytes.h"
#include "data/song_data.h"
#include "include/dravo.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {

constexpr uint32_t state_rate = 8000;
constexpr size_t header_size = 64, check_at = 32;

DravoPlayer* open_carried() {
    DravoPlayer* player = dravo_open(song_packed, song_packed_size, state_rate, nullptr, 0);
    dravo_events(player, nullptr, 0);
    return player;
}

// The state of the carried song after `hundreds` hundred frames, pulled.
const std::vector<uint8_t>& saved_state(uint8_t hundreds) {
    static std::map<uint8_t, std::vector<uint8_t>> states;
    std::vector<uint8_t>& state = states[hundreds];
    if (!state.empty()) return state;
    DravoPlayer* player = open_carried();
    std::vector<int16_t> out(2 * 100);
    for (int k = 0; k < hundreds; ++k) dravo_render(player, out.data(), 100);
    state.resize(dravo_save(player, nullptr, 0));
    state.resize(dravo_save(player, state.data(), state.size()));
    dravo_close(player);
    return state;
}

}  // namespace

// The library's check of a state's bytes after its header, seeded with the song's fingerprint (for
// the fuzzer to reach past it; fuzz_state_seal_matches keeps the header's layout the library's).
uint64_t fuzz_state_check(const uint8_t* bytes, size_t size, uint64_t seed) {
    return dravo::bytes_hash(bytes, size, seed);
}

bool fuzz_state_seal_matches() {
    const std::vector<uint8_t>& state = saved_state(3);
    uint64_t song, check;
    std::memcpy(&song, state.data() + 24, 8);
    std::memcpy(&check, state.data() + check_at, 8);
    return fuzz_state_check(state.data() + header_size, state.size() - header_size, song) == check;
}

std::string fuzz_saved_state(const uint8_t* data, size_t size) {
    static DravoPlayer* player = open_carried();
    std::vector<uint8_t> state = saved_state(size > 0 ? data[0] : 0);
    // byte 1 cuts the state short (0: whole), the rest is laid over it with exclusive or, past the
    // header; the check sealed again, so that the state's own checks meet the changes
    if (size > 1 && data[1] != 0) state.resize(state.size() * data[1] / 256);
    for (size_t k = 2; k < size && state.size() > header_size; ++k)
        state[header_size + (k - 2) % (state.size() - header_size)] ^= data[k];
    if (state.size() > header_size) {
        uint64_t song;
        std::memcpy(&song, state.data() + 24, 8);
        const uint64_t check = fuzz_state_check(state.data() + header_size, state.size() - header_size, song);
        std::memcpy(state.data() + check_at, &check, 8);
    }
    // a state refused leaves the player as it was: its own state, saved before and after, agrees
    std::vector<uint8_t> before(dravo_save(player, nullptr, 0));
    before.resize(dravo_save(player, before.data(), before.size()));
    char error[256];
    if (dravo_restore(player, state.data(), state.size(), error, sizeof error) == 0) {
        std::vector<int16_t> out(2 * 1000);
        DravoEvent events[64];
        DravoPosition position;
        for (int k = 0; k < 8; ++k) {
            dravo_render(player, out.data(), 1000);
            dravo_position(player, &position);
            while (dravo_events(player, events, 64) == 64) {}
        }
    } else if (error[0] == 0 || std::strchr(error, '\n') != nullptr) {
        return "a refusal without a one-line reason";
    } else {
        std::vector<uint8_t> after(dravo_save(player, nullptr, 0));
        after.resize(dravo_save(player, after.data(), after.size()));
        if (after != before) return std::string("a refused state changed the player: ") + error;
    }
    return "";
}

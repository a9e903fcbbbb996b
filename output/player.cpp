#include "output/player.h"

#include <cstring>

#include "mixer/voice.h"
#include "output/timing.h"
#include "replay/channel.h"
#include "replay/replay.h"

Song* playing_song;
int32_t segment_index;
int16_t* ring_buffer;
float* mix_buffer;
SyncEntry* sync_table;

std::atomic<uint8_t> stop_requested{0};
std::atomic<uint8_t> render_busy{0};
std::atomic<uint8_t> thread_exited{1};

void player_reset(Song* song, int32_t global_volume) {
    song->next_order = -1;
    song->next_row = -1;
    song->row = 0;
    song->order_position = 0;
    song->tick_frames_left = 0;
    song->tick = 0;
    song->pattern_delay_ticks = 0;
    song->elapsed_ms = 0;
    song->global_volume = global_volume;
    song->speed = song->initial_speed;
    song_set_bpm(song, song->initial_bpm);
    for (int i = 0; i < song->channel_count && i < CHANNEL_COUNT; ++i) {
        std::memset(&channel_table[i], 0, sizeof(Channel));
        channel_table[i].voice = &voice_table[i];
    }
}

void player_stop() {
    stop_requested.store(1, std::memory_order_release);
    playing_song = nullptr;
}

// The replayer, for the program around it: the tick-driven sequencer, row (tick 0) and
// later-tick processing, envelopes, fade-out, auto-vibrato and the hand-over of each channel to
// its mixer voice. Each part declares its procedures in the header beside its source.
#pragma once

#include "replay/channel.h"
#include "replay/replayer.h"
#include "replay/envelope.h"
#include "replay/row.h"
#include "replay/sequencer.h"
#include "replay/tick.h"
#include "replay/voice_update.h"

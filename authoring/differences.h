// Where dravo plays a tracker song differently from FastTracker 2: the replayer keeps these
// behaviours as its own, and the tools tell the musician when a song leans on one of them.
#pragma once

#include <string>
#include <vector>

#include "authoring/xm.h"

// Walks the patterns in order-list order (each pattern once, at its first order) and appends one
// warning per kind of difference the song meets, with the number of cells (or samples) and where
// the first one is: order, row and channel. Patterns no order plays are not looked at.
void song_find_differences(const XmSong& song, std::vector<std::string>* warnings);

// The device a library player plays on: the system's own unless something else is chosen for it
// before dravo_play (the tests' simulated device). Not part of the public header.
#pragma once

#include "include/dravo.h"
#include "output/device.h"

extern "C" void dravo_use_device(DravoPlayer* player, const dravo::AudioDevice* device);

// The PC speaker's beep as sound samples: a square wave of the beep's
// pitch, as the timer's output drives the speaker.
#pragma once

#include <cstdint>
#include <vector>

namespace pc::sdl {

// Appends `durationMs` of a square wave at `frequencyHz` sampled at
// `sampleRate`, swinging between +amplitude and -amplitude. A pitch
// outside what can be heard or sampled appends silence of that length.
void AppendSquareWave(int frequencyHz, int durationMs, int sampleRate, int16_t amplitude,
                      std::vector<int16_t>& out);

}  // namespace pc::sdl

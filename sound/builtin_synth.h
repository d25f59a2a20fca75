// The built-in synthesizer as a MIDI output: the engine sounding through an audio driver.
#pragma once

#include <string>
#include <vector>

#include "sound/midi_output.h"

namespace tavik::sound {

struct BuiltInSynthOptions {
  // Tried in order; the first that starts plays the sound.
  std::vector<std::string> audio_drivers{"pulseaudio", "alsa", "sdl2"};
  // Empty: DefaultSoundFonts().
  std::vector<std::string> soundfonts;
};

OpenAttempt OpenBuiltInSynth(const BuiltInSynthOptions& options = {});

}  // namespace tavik::sound

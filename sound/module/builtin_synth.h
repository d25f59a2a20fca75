// The built-in synthesizer as a MIDI output: the engine sounding through the sound server or an
// audio driver, which stops while everything is silent and starts again with the next message.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "sound/midi_output.h"
#include "sound/module/pulse_playback.h"

namespace tavik::sound {

struct BuiltInSynthOptions {
  // Tried in order; the first that starts plays the sound. "pulseaudio" is our own stream to
  // the sound server; "alsa" and "sdl2" are FluidSynth's drivers. No other name is played.
  std::vector<std::string> audio_drivers{"pulseaudio", "alsa", "sdl2"};
  // Empty: DefaultSoundFonts().
  std::vector<std::string> soundfonts;
  // Silence after the last voice before the audio stops.
  std::chrono::milliseconds quiet_tail{500};
  std::chrono::milliseconds answer_bound = kSoundServerAnswerBound;
};

class BuiltInSynthOutput : public MidiOutput {
 public:
  // No audio is being rendered or written: the synthesizer waits for the next message.
  virtual bool AudioStopped() const = 0;
};

// The output is a BuiltInSynthOutput.
OpenedOutput OpenBuiltInSynth(const BuiltInSynthOptions& options = {});

}  // namespace tavik::sound

// The built-in General MIDI synthesizer without any audio device: FluidSynth and a SoundFont.
// An audio driver plays it live; tests render it offline.
#pragma once

#include <fluidsynth.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound/result.h"

namespace tavik::sound {

inline constexpr double kSampleRate = 44100.0;

class SynthEngine {
 public:
  // Loads the first of `soundfonts` that loads (DefaultSoundFonts() when empty), or says why
  // none does. Only its Distortion Guitar is read at first; the rest of it when a program change
  // asks for another instrument.
  static Result<std::unique_ptr<SynthEngine>> Create(const std::vector<std::string>& soundfonts);
  static Result<std::unique_ptr<SynthEngine>> Create();

  ~SynthEngine();
  SynthEngine(const SynthEngine&) = delete;
  SynthEngine& operator=(const SynthEngine&) = delete;

  // One framed MIDI message.
  void Send(std::span<const std::uint8_t> message);

  // Renders left.size() frames; both spans are the same size.
  void Render(std::span<float> left, std::span<float> right);
  // Renders interleaved stereo frames. True while a voice sounds or a sample is above -100 dBFS;
  // false means what was rendered, and all that follows until the next message, is silence.
  bool RenderInterleaved(std::span<float> interleaved);
  // Voices still sounding, their releases included.
  int ActiveVoices() const;

  fluid_settings_t* settings() const { return settings_; }
  fluid_synth_t* synth() const { return synth_; }
  const std::string& soundfont() const { return soundfont_; }

 private:
  SynthEngine(fluid_settings_t* settings, fluid_synth_t* synth);
  // Before a program change to an instrument the drill's preset alone does not have.
  void LoadWholeFontFor(int channel, int program);

  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
  std::string soundfont_;
  bool whole_font_ = false;  // only the Distortion Guitar is loaded until another is asked for
};

// Debian's General MIDI SoundFont, then FluidSynth's synth.default-soundfont, without repeats.
std::vector<std::string> DefaultSoundFonts();

}  // namespace tavik::sound

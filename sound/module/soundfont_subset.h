// A SoundFont seen with one preset only. FluidSynth keeps a few kilobytes for every zone of every
// preset it loads: for the General MIDI SoundFont that is 12 MB and 25 ms of parsing, all for
// the one instrument the drill plays.
#pragma once

#include <fluidsynth.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavik::sound {

// The preset data (the SoundFont's "pdta" list, header included) holding only bank/program, with
// the instruments and sample headers it uses renumbered. Null when `pdta` is not well-formed or
// has no such preset.
std::optional<std::vector<std::uint8_t>> PresetDataWithOnly(std::span<const std::uint8_t> pdta,
                                                            int bank, int program);

// Adds to the synthesizer a loader that reads files through the view above while
// ScopedPresetSubset is alive on the loading thread, and reads them whole otherwise. A file it
// cannot view so is read whole, so FluidSynth's own checks and messages apply.
void AddPresetSubsetLoader(fluid_synth_t* synth, fluid_settings_t* settings);

class ScopedPresetSubset {
 public:
  ScopedPresetSubset(int bank, int program);
  ~ScopedPresetSubset();
  ScopedPresetSubset(const ScopedPresetSubset&) = delete;
  ScopedPresetSubset& operator=(const ScopedPresetSubset&) = delete;
};

}  // namespace tavik::sound

// Which outputs each device name can open, in the order they are tried: what the sound module
// hands the program.
#include "sound/builtin_synth.h"
#include "sound/midi_output.h"
#include "sound/sequencer_ports.h"
#include "sound/sound_module.h"

namespace tavik::sound {

std::vector<Opener> BackendOpeners() {
  return {
      [](std::string_view name) { return OpenPortNamed(name); },
      [](std::string_view name) {
        return name == kGsWavetableSynth ? OpenBuiltInSynth() : OpenAttempt{};
      },
      [](std::string_view name) {
        return name == kGsWavetableSwSynth ? OpenSoftwareSynthPort() : OpenAttempt{};
      },
  };
}

}  // namespace tavik::sound

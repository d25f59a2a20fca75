// Which outputs each device name can open, in the order they are tried.
#include "sound/builtin_synth.h"
#include "sound/midi_output.h"
#include "sound/sequencer_ports.h"

namespace tavik::sound {

std::vector<Opener> DefaultOpeners() {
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

// What the sound module hands the program: which outputs each device name can open, in the order
// they are tried.
#include "sound/module/builtin_synth.h"
#include "sound/module/entry.h"
#include "sound/module/library_setup.h"
#include "sound/module/sequencer_ports.h"

namespace tavik::sound {

ModuleOpeners SoundModuleOpeners() {
  PrepareAudioLibraries();
  ModuleOpeners openers;
  openers.outputs = {
      [](std::string_view name) { return OpenPortNamed(name); },
      [](std::string_view name) {
        return name == kGsWavetableSynth ? OpenBuiltInSynth() : NotServed();
      },
      [](std::string_view name) {
        return name == kGsWavetableSwSynth ? OpenSoftwareSynthPort() : NotServed();
      },
  };
  return openers;
}

}  // namespace tavik::sound

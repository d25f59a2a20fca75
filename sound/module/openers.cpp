// What the sound module hands the program: which outputs each device name can open, and the ways
// to capture the sound input, each in the order they are tried.
#include <utility>

#include "sound/module/alsa_capture.h"
#include "sound/module/builtin_synth.h"
#include "sound/module/entry.h"
#include "sound/module/library_setup.h"
#include "sound/module/pulse_capture.h"
#include "sound/module/sequencer_ports.h"

namespace tavik::sound {
namespace {

// The outputs that serve one device name each, after the system's MIDI port of that name.
struct NamedOutput {
  std::string_view name;
  OpenedOutput (*open)();
};
constexpr NamedOutput kNamedOutputs[] = {
    {kGsWavetableSynth, [] { return OpenBuiltInSynth(); }},
    {kGsWavetableSwSynth, OpenSoftwareSynthPort},
};

}  // namespace

ModuleOpeners SoundModuleOpeners() {
  PrepareAudioLibraries();
  ModuleOpeners openers;
  openers.outputs = {[](std::string_view name) { return OpenPortNamed(name); }};
  for (const NamedOutput& output : kNamedOutputs) {
    openers.outputs.push_back([output](std::string_view name) {
      return name == output.name ? output.open() : NotServed();
    });
  }
  openers.captures = {
      [](CaptureBlock block, CaptureLost lost) {
        return OpenPulseCapture(std::move(block), std::move(lost));
      },
      [](CaptureBlock block, CaptureLost lost) {
        return OpenAlsaCapture(std::move(block), std::move(lost));
      },
  };
  return openers;
}

}  // namespace tavik::sound

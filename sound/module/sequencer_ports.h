// MIDI output ports of the ALSA sequencer: which one a device name means, and opening it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sound/midi_output.h"

namespace tavik::sound {

// A port another program or a device offers for writing MIDI to.
struct SequencerPort {
  int client = 0;
  int port = 0;
  std::string client_name;
  std::string port_name;
  bool kernel_client = false;  // hardware ports and Midi Through
  bool synthesizer = false;    // says it is a synthesizer or plays a General MIDI sound set
};

// The first port whose client name, port name or "client:port" is, or begins with, `requested`.
std::optional<std::size_t> FindPortNamed(std::span<const SequencerPort> ports,
                                         std::string_view requested);

// The first port of a running software synthesizer: a program's (not the kernel's) port that
// says it is a synthesizer or whose client name says so (FluidSynth, TiMidity, "Synth"). Never
// Midi Through.
std::optional<std::size_t> FindSoftwareSynth(std::span<const SequencerPort> ports);

// Ports that can be written to and subscribed; fails without an ALSA sequencer.
Result<std::vector<SequencerPort>> ListSequencerPorts();

// A client of our own, its port connected to `port`; each message is sent as one event, at once.
OpenedOutput OpenSequencerPort(const SequencerPort& port);

// Openers for the layer: a port named as the device, and a software synthesizer's port.
OpenedOutput OpenPortNamed(std::string_view device_name);
OpenedOutput OpenSoftwareSynthPort();

}  // namespace tavik::sound

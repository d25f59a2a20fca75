// Which ALSA sequencer port a device name picks, on port lists as a desktop might show them.
#include "sound/module/sequencer_ports.h"

#include <gtest/gtest.h>

namespace tavik::sound {
namespace {

// Hand-built port lists go into FindPortNamed and FindSoftwareSynth, and the index each returns is
// checked, so no running sequencer is needed. KernelPort and ProgramPort fill the records, the
// constants share a few typical ports between rows, and the two parameter tables combine them. An
// expected value is a position in that row's own list, not a client number, so reordering a row's
// ports changes its answer; nullopt means no match.
SequencerPort KernelPort(int client, std::string client_name, std::string port_name) {
  return {client, 0, std::move(client_name), std::move(port_name), true, false};
}

// The fifth field is false here and true in KernelPort, which marks the port as a program's. The
// caller chooses the synthesizer flag, while KernelPort fixes it at false.
SequencerPort ProgramPort(int client, std::string client_name, std::string port_name,
                          bool synthesizer) {
  return {client, 0, std::move(client_name), std::move(port_name), false, synthesizer};
}

const SequencerPort kThrough = KernelPort(14, "Midi Through", "Midi Through Port-0");
const SequencerPort kUsbKeyboard = KernelPort(20, "USB Keyboard", "USB Keyboard MIDI 1");
const SequencerPort kDaw = ProgramPort(128, "Ardour", "MIDI in", false);
const SequencerPort kFluid =
    ProgramPort(129, "FLUID Synth (4242)", "Synth input port (4242:0)", true);
// Not flagged as a synthesizer, so the rows that expect it as a software synth rest on its name.
// kTypedSynth below carries the flag instead.
const SequencerPort kTimidity = ProgramPort(130, "TiMidity", "TiMidity port 0", false);
const SequencerPort kTypedSynth = ProgramPort(131, "Yoshimi", "input", true);
const SequencerPort kGsBridge = ProgramPort(132, "Microsoft GS Wavetable Synth", "out", false);

struct NamedCase {
  const char* what;
  std::vector<SequencerPort> ports;
  std::string requested;
  std::optional<std::size_t> expected;
};

class PortNamedTest : public ::testing::TestWithParam<NamedCase> {};

TEST_P(PortNamedTest, PicksThePortWhoseNameIsOrBeginsWithTheRequest) {
  EXPECT_EQ(FindPortNamed(GetParam().ports, GetParam().requested), GetParam().expected)
      << GetParam().what;
}

// "USB Keyboard MIDI" is longer than the client name, so only the port name can match it.
// "TiMidity:TiMidity port" spans client name, colon and the start of the port name. An empty
// string begins every name, so it needs a rule of its own to give nullopt.
INSTANTIATE_TEST_SUITE_P(
    Ports, PortNamedTest,
    ::testing::Values(
        NamedCase{"client of that name", {kThrough, kGsBridge}, "Microsoft GS Wavetable Synth", 1},
        NamedCase{"the SW name is not a prefix of it",
                  {kGsBridge},
                  "Microsoft GS Wavetable SW Synth",
                  std::nullopt},
        NamedCase{"client name begins with the request", {kThrough, kFluid}, "FLUID Synth", 1},
        NamedCase{"port name", {kUsbKeyboard}, "USB Keyboard MIDI", 0},
        NamedCase{"client:port", {kDaw, kTimidity}, "TiMidity:TiMidity port", 1},
        NamedCase{"first of several", {kFluid, kTypedSynth, kFluid}, "FLUID", 0},
        NamedCase{"middle of a name is no match", {kFluid}, "input port", std::nullopt},
        NamedCase{"empty request matches nothing", {kFluid}, "", std::nullopt},
        NamedCase{"no ports", {}, "FLUID", std::nullopt}));

struct SynthCase {
  const char* what;
  std::vector<SequencerPort> ports;
  std::optional<std::size_t> expected;
};

class SoftwareSynthTest : public ::testing::TestWithParam<SynthCase> {};

TEST_P(SoftwareSynthTest, PicksARunningSoftwareSynthesizerNeverMidiThrough) {
  EXPECT_EQ(FindSoftwareSynth(GetParam().ports), GetParam().expected) << GetParam().what;
}

// List order beats the flag: in "the first of two", unflagged TiMidity at 1 wins over flagged
// FluidSynth at 2. The Midi Through run by a program has both flags in its favour, so only its
// name can rule it out. "SB Live! Synth" shows that the word in a kernel port's name is not
// enough.
INSTANTIATE_TEST_SUITE_P(
    Ports, SoftwareSynthTest,
    ::testing::Values(SynthCase{"FluidSynth server after Midi Through", {kThrough, kFluid}, 1},
                      SynthCase{"TiMidity by its name", {kThrough, kDaw, kTimidity}, 2},
                      SynthCase{"a program that says it is a synthesizer", {kDaw, kTypedSynth}, 1},
                      SynthCase{"the first of two", {kThrough, kTimidity, kFluid}, 1},
                      SynthCase{"only Midi Through", {kThrough}, std::nullopt},
                      SynthCase{"Midi Through run by a program",
                                {ProgramPort(140, "Midi Through", "port", true)},
                                std::nullopt},
                      SynthCase{
                          "hardware and a sequencer program", {kUsbKeyboard, kDaw}, std::nullopt},
                      SynthCase{"hardware synthesizer is not software",
                                {KernelPort(24, "SB Live! Synth", "Synth")},
                                std::nullopt}));

}  // namespace
}  // namespace tavik::sound

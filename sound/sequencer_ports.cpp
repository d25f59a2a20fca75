/*
 * Finds ALSA sequencer ports that other clients may write to, chooses one by requested name or by
 * its looking like a software synthesizer, and opens it through RtMidi as a MidiOutput. The
 * listing comes from ALSA itself, which tells a port's type and whether its client is a kernel
 * one. The chosen port is then looked up again in RtMidi's own list by its client and port
 * numbers. What RtMidi reports goes into the shared library error record, from which a failed open
 * takes its reason.
 */
#include "sound/sequencer_ports.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <sstream>

#include "sound/library_setup.h"

namespace tavik::sound {
namespace {

constexpr const char* kClientName = "Guitar Tavik";

bool StartsWith(std::string_view text, std::string_view prefix) {
  // Every text starts with an empty prefix, so without this check an empty request would match the
  // first port listed.
  return !prefix.empty() && text.starts_with(prefix);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  // std::tolower is undefined for negative values other than EOF, and a plain char may be negative
  // for bytes above 127, as in UTF-8 names; hence the unsigned char.
  const auto lower = [](unsigned char c) { return std::tolower(c); };
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [&](char a, char b) {
           return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
         }) != text.end();
}

// The kernel's loopback port only passes on what it is sent and makes no sound, so it must not be
// taken for a synthesizer.
bool IsMidiThrough(const SequencerPort& port) {
  return ContainsIgnoringCase(port.client_name, "Midi Through") ||
         ContainsIgnoringCase(port.port_name, "Midi Through");
}

void RtMidiLog(RtMidiError::Type /*type*/, const std::string& text, void* /*data*/) {
  RecordLibraryError("rtmidi", text);
}

// RtMidi reports a failing constructor on std::cerr before it throws; the throw is enough.
class QuietCerr {
 public:
  // The swap affects the whole process: whatever any thread writes to std::cerr meanwhile is
  // dropped, so keep the object's scope short. sink_ must stay declared before saved_, because its
  // buffer is used while saved_ is being initialized.
  QuietCerr() : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}
  ~QuietCerr() { std::cerr.rdbuf(saved_); }
  QuietCerr(const QuietCerr&) = delete;
  QuietCerr& operator=(const QuietCerr&) = delete;

 private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

class SequencerOutput final : public MidiOutput {
 public:
  SequencerOutput(std::unique_ptr<RtMidiOut> out, std::string label)
      : out_(std::move(out)), label_(std::move(label)) {
    // Replaces the callback set while opening. RtMidi keeps this raw pointer, so the object must
    // stay at one address for as long as out_ may report.
    out_->setErrorCallback(OnError, this);
  }

  // A port that has gone (its program ended, its device was unplugged) fails every send; the
  // layer then stops sending.
  bool Send(std::span<const std::uint8_t> message) override {
    // With a callback set, RtMidi reports through it instead of throwing; a throw is led to the
    // same place. Either way error_ is filled and never cleared, so after one failure every later
    // Send returns false too.
    try {
      out_->sendMessage(message.data(), message.size());
    } catch (const RtMidiError& error) {
      OnError(error.getType(), error.getMessage(), this);
    }
    return error_.empty();
  }

  std::string WhyLost() const override {
    return "the MIDI port " + label_ + " can no longer be reached (" + error_ + ")";
  }

 private:
  static void OnError(RtMidiError::Type /*type*/, const std::string& text, void* data) {
    RecordLibraryError("rtmidi", text);
    auto* self = static_cast<SequencerOutput*>(data);
    if (self->error_.empty()) self->error_ = text.empty() ? "no reason given" : text;
  }

  std::unique_ptr<RtMidiOut> out_;
  std::string label_;
  std::string error_;  // the first send error; the layer sends nothing after it
};

// RtMidi names an ALSA port "client:port C:P".
bool RtMidiNameIs(const std::string& name, const SequencerPort& port) {
  const std::string address = std::to_string(port.client) + ":" + std::to_string(port.port);
  // The space before the address keeps port 14:0 from matching a name that ends in "114:0", where
  // the character before "14:0" is a '1'.
  return name.size() > address.size() && name.ends_with(address) &&
         name[name.size() - address.size() - 1] == ' ';
}

}  // namespace

std::optional<std::size_t> FindPortNamed(std::span<const SequencerPort> ports,
                                         std::string_view requested) {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const SequencerPort& port = ports[i];
    // Case matters here, and the first match in listing order wins. The joined form lets a request
    // such as "Synth:Out" name both client and port.
    if (StartsWith(port.client_name, requested) || StartsWith(port.port_name, requested) ||
        StartsWith(port.client_name + ":" + port.port_name, requested)) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> FindSoftwareSynth(std::span<const SequencerPort> ports) {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const SequencerPort& port = ports[i];
    // Kernel clients are skipped even if their port type says synthesizer, as only synthesizers
    // running as programs are wanted.
    if (port.kernel_client || IsMidiThrough(port)) continue;
    if (port.synthesizer || ContainsIgnoringCase(port.client_name, "synth") ||
        ContainsIgnoringCase(port.client_name, "fluid") ||
        ContainsIgnoringCase(port.client_name, "timidity")) {
      return i;
    }
  }
  return std::nullopt;
}

// Sets `reason` only on failure. An empty list is a success: the sequencer is there but offers no
// usable port.
std::optional<std::vector<SequencerPort>> ListSequencerPorts(std::string& reason) {
  PrepareAudioLibraries();
  snd_seq_t* seq = nullptr;
  if (const int error = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0); error < 0) {
    reason = std::string("the ALSA sequencer is not available (") + snd_strerror(error) + ")";
    return std::nullopt;
  }
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* info;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&info);

  constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  constexpr unsigned kSynthTypes = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER |
                                   SND_SEQ_PORT_TYPE_MIDI_GM | SND_SEQ_PORT_TYPE_MIDI_GM2 |
                                   SND_SEQ_PORT_TYPE_MIDI_GS | SND_SEQ_PORT_TYPE_MIDI_XG;
  const int self = snd_seq_client_id(seq);
  std::vector<SequencerPort> ports;
  // Queries return the next number above the one set, so -1 starts at the first client. The port
  // number is likewise reset to -1 for each client, or the search would begin past its first
  // ports.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM || id == self) continue;
    snd_seq_port_info_set_client(info, id);
    snd_seq_port_info_set_port(info, -1);
    while (snd_seq_query_next_port(seq, info) >= 0) {
      // Both bits are required: the port must accept events and also let others subscribe to write
      // to it. A plain nonzero test would pass a port with only one of them.
      if ((snd_seq_port_info_get_capability(info) & kWritable) != kWritable) continue;
      if (snd_seq_port_info_get_capability(info) & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
      SequencerPort port;
      port.client = id;
      port.port = snd_seq_port_info_get_port(info);
      port.client_name = snd_seq_client_info_get_name(client);
      port.port_name = snd_seq_port_info_get_name(info);
      port.kernel_client = snd_seq_client_info_get_type(client) == SND_SEQ_KERNEL_CLIENT;
      port.synthesizer = (snd_seq_port_info_get_type(info) & kSynthTypes) != 0;
      ports.push_back(std::move(port));
    }
  }
  snd_seq_close(seq);
  return ports;
}

OpenAttempt OpenSequencerPort(const SequencerPort& port) {
  const std::string label = port.client_name + ":" + port.port_name;
  // Taken before RtMidi is touched, so that the reason given below can only come from errors
  // recorded since this attempt began.
  const std::uint64_t mark = LibraryErrorMark();
  try {
    std::unique_ptr<RtMidiOut> out;
    {
      QuietCerr quiet;
      out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
    }
    // From here RtMidi records its errors instead of throwing them, which is why openPort's
    // success has to be checked with isPortOpen.
    out->setErrorCallback(RtMidiLog);
    for (unsigned int i = 0; i < out->getPortCount(); ++i) {
      if (!RtMidiNameIs(out->getPortName(i), port)) continue;
      out->openPort(i, kClientName);
      if (!out->isPortOpen()) break;
      DebugNote("MIDI output is the sequencer port " + label);
      return {std::make_unique<SequencerOutput>(std::move(out), label), ""};
    }
  } catch (const RtMidiError& error) {
    RecordLibraryError("rtmidi", error.getMessage());
  }
  const std::string why = LastLibraryErrorSince(mark);
  return {nullptr, "the MIDI port " + label + " could not be opened" +
                       (why.empty() ? std::string() : " (" + why + ")")};
}

// An empty attempt without a reason means no port has that name; a port that was found but would
// not open comes back with its reason.
OpenAttempt OpenPortNamed(std::string_view device_name) {
  std::string unused;
  const auto ports = ListSequencerPorts(unused);
  // Without a sequencer there is no such port, and the name's other outputs still apply.
  if (!ports) return {};
  const auto found = FindPortNamed(*ports, device_name);
  if (!found) return {};
  return OpenSequencerPort((*ports)[*found]);
}

OpenAttempt OpenSoftwareSynthPort() {
  std::string reason;
  const auto ports = ListSequencerPorts(reason);
  if (!ports) {
    return {nullptr, reason + ", so no software synthesizer can be reached"};
  }
  const auto found = FindSoftwareSynth(*ports);
  if (!found) {
    return {nullptr,
            "no software synthesizer (such as a FluidSynth or TiMidity server) is running"};
  }
  return OpenSequencerPort((*ports)[*found]);
}

}  // namespace tavik::sound

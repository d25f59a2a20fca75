/*
 * Finds the ALSA sequencer port to play through and turns it into a MidiOutput. Both openers at
 * the end take a fresh listing, let one of the two Find functions choose an index in it, and hand
 * that entry to the port opener. The listing uses a short-lived sequencer handle of its own, so an
 * entry is only a snapshot and its port may be gone by the time it is connected. The opener makes
 * a second handle, subscribes the chosen port to it and gives handle and encoder to the output
 * object, which sends until its first error.
 */
#include "sound/module/sequencer_ports.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "sound/module/library_setup.h"

namespace tavik::sound {
namespace {

constexpr const char* kClientName = "Guitar Tavik";

// An empty prefix matches nothing here. By starts_with alone it would match any text, and an empty
// device name would pick the first port listed.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.starts_with(prefix);
}

// The casts to unsigned char matter: std::tolower is undefined for a negative char, which a byte
// of a non-ASCII name can be.
bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  const auto lower = [](unsigned char c) { return std::tolower(c); };
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [&](char a, char b) {
           return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
         }) != text.end();
}

bool IsMidiThrough(const SequencerPort& port) {
  return ContainsIgnoringCase(port.client_name, "Midi Through") ||
         ContainsIgnoringCase(port.port_name, "Midi Through");
}

// Our own client, connected to one port; events go straight to it, not through a queue.
class SequencerOutput final : public MidiOutput {
 public:
  // Takes ownership of `seq` and `encoder`; `source_port` is the port on our own client, not the
  // destination.
  SequencerOutput(snd_seq_t* seq, snd_midi_event_t* encoder, int source_port, std::string label)
      : seq_(seq), encoder_(encoder), source_port_(source_port), label_(std::move(label)) {}
  ~SequencerOutput() override {
    snd_midi_event_free(encoder_);
    snd_seq_close(seq_);
  }
  // A copy would free the encoder and close the handle a second time.
  SequencerOutput(const SequencerOutput&) = delete;
  SequencerOutput& operator=(const SequencerOutput&) = delete;

  // A port that has gone (its program ended, its device was unplugged) fails every send; the
  // layer then stops sending.
  bool Send(std::span<const std::uint8_t> message) override {
    // The first error is final: a filled error_ blocks further sends, so WhyLost() keeps naming
    // the original cause.
    if (!error_.empty()) return false;
    // Drops bytes an earlier incomplete message may have left, which would otherwise be joined to
    // this one.
    snd_midi_event_reset_encode(encoder_);
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // One call yields at most one event, so `message` must hold a single MIDI message: 0x90 60 100
    // becomes one note-on.
    const long used =
        snd_midi_event_encode(encoder_, message.data(), static_cast<long>(message.size()), &event);
    // A message the encoder takes no event from (a lone real-time byte it ignores) is not an
    // error of the port's.
    if (used < 0) return Failed(static_cast<int>(used));
    if (event.type == SND_SEQ_EVENT_NONE) return true;
    // The event names no destination port. Addressed to subscribers, it reaches whatever
    // OpenSequencerPort connected to the source port.
    snd_seq_ev_set_source(&event, source_port_);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    if (const int sent = snd_seq_event_output_direct(seq_, &event); sent < 0) return Failed(sent);
    return true;
  }

  std::string WhyLost() const override {
    return "the MIDI port " + label_ + " can no longer be reached (" + error_ + ")";
  }

 private:
  // Returns false in each case, so that Send can record the error and fail in one statement.
  bool Failed(int error) {
    error_ = snd_strerror(error);
    RecordLibraryError("alsa", error_);
    return false;
  }

  snd_seq_t* seq_;
  snd_midi_event_t* encoder_;
  int source_port_;
  std::string label_;
  std::string error_;  // the first send error; the layer sends nothing after it
};

}  // namespace

std::optional<std::size_t> FindPortNamed(std::span<const SequencerPort> ports,
                                         std::string_view requested) {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const SequencerPort& port = ports[i];
    // The joined form singles out one port of a client. With ports "A:out 1" and "A:out 2", "A"
    // gives index 0 and "A:out 2" gives index 1. Case matters here, unlike in FindSoftwareSynth.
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
    // Midi Through is also tested by name, so it is passed over even if its client is not marked
    // as a kernel one.
    if (port.kernel_client || IsMidiThrough(port)) continue;
    if (port.synthesizer || ContainsIgnoringCase(port.client_name, "synth") ||
        ContainsIgnoringCase(port.client_name, "fluid") ||
        ContainsIgnoringCase(port.client_name, "timidity")) {
      return i;
    }
  }
  return std::nullopt;
}

Result<std::vector<SequencerPort>> ListSequencerPorts() {
  PrepareAudioLibraries();
  snd_seq_t* seq = nullptr;
  if (const int error = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0); error < 0) {
    return Result<std::vector<SequencerPort>>::Failure(
        std::string("the ALSA sequencer is not available (") + snd_strerror(error) + ")");
  }
  // The alloca macros put both records on this function's stack: they need no free, and no pointer
  // into them may outlive the call.
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* info;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&info);

  // Both bits are required below, because OpenSequencerPort reaches the port by subscribing it,
  // not by writing to it alone.
  constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  constexpr unsigned kSynthTypes = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER |
                                   SND_SEQ_PORT_TYPE_MIDI_GM | SND_SEQ_PORT_TYPE_MIDI_GM2 |
                                   SND_SEQ_PORT_TYPE_MIDI_GS | SND_SEQ_PORT_TYPE_MIDI_XG;
  const int self = snd_seq_client_id(seq);
  std::vector<SequencerPort> ports;
  // The queries return the next id above the one stored, so -1 starts before client 0, and
  // likewise before port 0 for each client.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    // Our own handle is a client too and would turn up in the list.
    if (id == SND_SEQ_CLIENT_SYSTEM || id == self) continue;
    snd_seq_port_info_set_client(info, id);
    snd_seq_port_info_set_port(info, -1);
    while (snd_seq_query_next_port(seq, info) >= 0) {
      if ((snd_seq_port_info_get_capability(info) & kWritable) != kWritable) continue;
      if (snd_seq_port_info_get_capability(info) & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
      SequencerPort port;
      port.client = id;
      port.port = snd_seq_port_info_get_port(info);
      // The names are copied into strings, since the next query overwrites both records.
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

OpenedOutput OpenSequencerPort(const SequencerPort& port) {
  PrepareAudioLibraries();
  const std::string label = port.client_name + ":" + port.port_name;
  // Only words the failure; each caller below closes `seq` itself, as no SequencerOutput owns it
  // yet.
  const auto failed = [&](int error) {
    return OpenedOutput::Failure("the MIDI port " + label + " could not be opened (" +
                                 snd_strerror(error) + ")");
  };
  snd_seq_t* seq = nullptr;
  if (const int error = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0); error < 0) {
    return failed(error);
  }
  snd_seq_set_client_name(seq, kClientName);
  // The capabilities are seen from the other side: our port is one that others read from, hence
  // READ and not WRITE.
  const int source = snd_seq_create_simple_port(
      seq, kClientName, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (source < 0) {
    snd_seq_close(seq);
    return failed(source);
  }
  // This is where a port that vanished after the listing shows up, as a failed subscription.
  if (const int error = snd_seq_connect_to(seq, source, port.client, port.port); error < 0) {
    snd_seq_close(seq);
    return failed(error);
  }
  // The longest message the layer frames is a three-byte channel message; system exclusive is
  // never framed whole, so a small buffer is enough.
  snd_midi_event_t* encoder = nullptr;
  if (const int error = snd_midi_event_new(16, &encoder); error < 0) {
    snd_seq_close(seq);
    return failed(error);
  }
  // Each message is whole: no running status carried from one to the next.
  snd_midi_event_no_status(encoder, 1);
  DebugNote("MIDI output is the sequencer port " + label);
  return std::make_unique<SequencerOutput>(seq, encoder, source, label);
}

OpenedOutput OpenPortNamed(std::string_view device_name) {
  const Result<std::vector<SequencerPort>> ports = ListSequencerPorts();
  // Without a sequencer there is no such port, and the name's other outputs still apply.
  if (!ports) return NotServed();
  const auto found = FindPortNamed(*ports, device_name);
  // Not a failure: the name may belong to another kind of output.
  if (!found) return NotServed();
  return OpenSequencerPort((*ports)[*found]);
}

OpenedOutput OpenSoftwareSynthPort() {
  const Result<std::vector<SequencerPort>> ports = ListSequencerPorts();
  // Here a missing sequencer or synthesizer is a failure with a reason, not NotServed() as in
  // OpenPortNamed.
  if (!ports) {
    return OpenedOutput::Failure(ports.reason() + ", so no software synthesizer can be reached");
  }
  const auto found = FindSoftwareSynth(*ports);
  if (!found) {
    return OpenedOutput::Failure(
        "no software synthesizer (such as a FluidSynth or TiMidity server) is running");
  }
  return OpenSequencerPort((*ports)[*found]);
}

}  // namespace tavik::sound

#include "sound/module/synth_engine.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "sound/midi_output.h"
#include "sound/midi_status.h"
#include "sound/module/library_setup.h"
#include "sound/module/soundfont_subset.h"

namespace tavik::sound {
namespace {

constexpr const char* kDebianSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr const char* kSoundFontPackage = "fluid-soundfont-gm";
constexpr double kSynthGain = 0.53;

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ", ";
    text += item;
  }
  return text;
}

// FluidSynth hands a file its own loader refuses to libinstpatch, which complains about some
// files on GLib's default log domain, that is on stderr. While loading, those go to debug output.
class GlibLogCapture {
 public:
  GlibLogCapture()
      : id_(g_log_set_handler(
            nullptr,
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                        G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
            Note, nullptr)) {}
  ~GlibLogCapture() { g_log_remove_handler(nullptr, id_); }
  GlibLogCapture(const GlibLogCapture&) = delete;
  GlibLogCapture& operator=(const GlibLogCapture&) = delete;

 private:
  static void Note(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message,
                   gpointer /*data*/) {
    // Its assertions say nothing a user could act on; FluidSynth's own errors follow them.
    DebugNote(std::string("libinstpatch: ") + (message != nullptr ? message : ""));
  }

  guint id_;
};

// The package's own SoundFont first: the synthesizer's gain is set for it. FluidSynth's default on
// Debian is the default-GM.sf3 alternative, which MuseScore's SoundFont also offers at the same
// priority; played from there, the chord came 8 dB quieter and rang 11 ms longer.
std::vector<std::string> SoundFontsOf(fluid_settings_t* settings) {
  std::vector<std::string> paths{kDebianSoundFont};
  char* configured = nullptr;
  if (settings != nullptr &&
      fluid_settings_dupstr(settings, "synth.default-soundfont", &configured) == FLUID_OK &&
      configured != nullptr && *configured != '\0' && paths.front() != configured) {
    paths.emplace_back(configured);
  }
  fluid_free(configured);
  return paths;
}

int DataByte(std::span<const std::uint8_t> message, std::size_t index) {
  return index < message.size() ? message[index] : 0;
}

}  // namespace

std::vector<std::string> DefaultSoundFonts() {
  PrepareAudioLibraries();
  fluid_settings_t* settings = new_fluid_settings();
  std::vector<std::string> paths = SoundFontsOf(settings);
  delete_fluid_settings(settings);
  return paths;
}

Result<std::unique_ptr<SynthEngine>> SynthEngine::Create() { return Create({}); }

Result<std::unique_ptr<SynthEngine>> SynthEngine::Create(
    const std::vector<std::string>& requested) {
  using Created = Result<std::unique_ptr<SynthEngine>>;
  PrepareAudioLibraries();
  const std::uint64_t start = LibraryErrorMark();
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) {
    return Created::Failure("the built-in synthesizer could not start (out of memory)");
  }
  fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
  // Only the samples of the presets in use are read, not the whole 140 MB SoundFont.
  fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  // A chord is two notes of one or two voices each, and the previous chord's release may still
  // ring: 16 voices is room to spare, where the default 256 costs memory for nothing.
  fluid_settings_setint(settings, "synth.polyphony", 16);
  // The guitar sounds dry. Without effects an ended voice means silence, so the audio output can
  // pause as soon as the last voice has ended, and no effect unit is kept in memory or computed.
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_settings_setint(settings, "synth.chorus.active", 0);
  fluid_settings_setint(settings, "synth.cpu-cores", 1);
  // FluidSynth's default gain of 0.2 leaves the chords at -25.5 to -23.3 LUFS, well below other
  // desktop sound. Raised by 8.4 dB they sit at -17.1 to -14.9 LUFS around -16, and the loudest
  // peak is still near -9 dBTP: no chord clips. The messages keep their velocity.
  fluid_settings_setnum(settings, "synth.gain", kSynthGain);
  // For FluidSynth's own drivers (ALSA, SDL2): 256 frames twice over is 11.6 ms at 44.1 kHz, so
  // the note is heard as the key is pressed.
  fluid_settings_setint(settings, "audio.period-size", 256);
  fluid_settings_setint(settings, "audio.periods", 2);

  fluid_synth_t* synth = new_fluid_synth(settings);
  if (synth == nullptr) {
    delete_fluid_settings(settings);
    return Created::Failure("the built-in synthesizer could not start: " +
                            LastLibraryErrorSince(start));
  }
  AddPresetSubsetLoader(synth, settings);
  std::unique_ptr<SynthEngine> engine(new SynthEngine(settings, synth));
  const std::vector<std::string> soundfonts =
      requested.empty() ? SoundFontsOf(settings) : requested;

  std::vector<std::string> failures;
  for (const std::string& path : soundfonts) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
      // Only a path that is there but holds no file is worth naming as broken.
      if (std::filesystem::exists(path, error)) failures.push_back(path + " (it is not a file)");
      continue;
    }
    const std::uint64_t mark = LibraryErrorMark();
    // No presets are put on the channels: with dynamic loading each would read its samples,
    // a piano on fifteen channels and the drum kit on the tenth, none of which the drill plays.
    const int id = [&] {
      GlibLogCapture capture;
      ScopedPresetSubset subset(0, kDistortionGuitar);
      return fluid_synth_sfload(synth, path.c_str(), 0);
    }();
    if (id == FLUID_FAILED) {
      // FluidSynth says what is wrong first, then that loading failed.
      const std::string why = FirstLibraryErrorSince(mark);
      std::string failure = path;
      if (!why.empty()) failure += " (" + why + ")";
      failures.push_back(std::move(failure));
      continue;
    }
    // The drill's sound is bank 0 program 30; a SoundFont without it would play something else.
    fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth, id);
    if (font == nullptr || fluid_sfont_get_preset(font, 0, kDistortionGuitar) == nullptr) {
      failures.push_back(path + " (it has no Distortion Guitar, bank 0 program 30)");
      fluid_synth_sfunload(synth, id, 1);
      continue;
    }
    // Loads the preset's samples now rather than at the first chord; a file whose samples
    // cannot be read would otherwise play silence.
    const std::uint64_t sample_mark = LibraryErrorMark();
    if (fluid_synth_program_select(synth, 0, id, 0, kDistortionGuitar) != FLUID_OK ||
        fluid_synth_pin_preset(synth, id, 0, kDistortionGuitar) != FLUID_OK) {
      const std::string why = FirstLibraryErrorSince(sample_mark);
      failures.push_back(path + " (its Distortion Guitar samples could not be read" +
                         (why.empty() ? "" : ": " + why) + ")");
      fluid_synth_sfunload(synth, id, 1);
      continue;
    }
    engine->soundfont_ = path;
    return engine;
  }

  if (failures.empty()) {
    return Created::Failure("no General MIDI SoundFont was found (tried " + Joined(soundfonts) +
                            "); install the Debian package " + kSoundFontPackage);
  }
  return Created::Failure("the SoundFont " + Joined(failures) +
                          " could not be used; reinstall the Debian package " + kSoundFontPackage);
}

SynthEngine::SynthEngine(fluid_settings_t* settings, fluid_synth_t* synth)
    : settings_(settings), synth_(synth) {}

SynthEngine::~SynthEngine() {
  delete_fluid_synth(synth_);
  delete_fluid_settings(settings_);
}

void SynthEngine::Send(std::span<const std::uint8_t> message) {
  if (message.empty()) return;
  const std::uint8_t status = message[0];
  const int channel = status & midi::kChannelBits;
  const int first = DataByte(message, 1);
  const int second = DataByte(message, 2);
  switch (status & midi::kKindBits) {
    case midi::kNoteOff:
      fluid_synth_noteoff(synth_, channel, first);
      return;
    case midi::kNoteOn:
      // Velocity 0 is a note-off; FluidSynth takes it so.
      fluid_synth_noteon(synth_, channel, first, second);
      return;
    case midi::kKeyPressure:
      fluid_synth_key_pressure(synth_, channel, first, second);
      return;
    case midi::kControlChange:
      fluid_synth_cc(synth_, channel, first, second);
      return;
    case midi::kProgramChange:
      LoadWholeFontFor(channel, first);
      fluid_synth_program_change(synth_, channel, first);
      return;
    case midi::kChannelPressure:
      fluid_synth_channel_pressure(synth_, channel, first);
      return;
    case midi::kPitchBend:
      fluid_synth_pitch_bend(synth_, channel, first | (second << 7));
      return;
    default:
      break;
  }
  if (status == midi::kSysexStart && message.size() >= 2) {
    const auto* data = reinterpret_cast<const char*>(message.data() + 1);
    fluid_synth_sysex(synth_, data, static_cast<int>(message.size() - 2), nullptr, nullptr, nullptr,
                      0);
  } else if (status == midi::kSystemReset) {
    fluid_synth_system_reset(synth_);
  }
}

void SynthEngine::LoadWholeFontFor(int channel, int program) {
  if (whole_font_) return;
  int font = 0, bank = 0, current = 0;
  fluid_synth_get_program(synth_, channel, &font, &bank, &current);
  // The tenth channel plays drums, from their own bank.
  if (channel == 9 || bank != 0 || program != kDistortionGuitar) {
    whole_font_ = true;
    GlibLogCapture capture;
    if (fluid_synth_sfload(synth_, soundfont_.c_str(), 0) == FLUID_FAILED) {
      DebugNote("the rest of " + soundfont_ + " could not be loaded");
    }
  }
}

void SynthEngine::Render(std::span<float> left, std::span<float> right) {
  const auto frames = static_cast<int>(std::min(left.size(), right.size()));
  fluid_synth_write_float(synth_, frames, left.data(), 0, 1, right.data(), 0, 1);
}

bool SynthEngine::RenderInterleaved(std::span<float> interleaved) {
  const auto frames = static_cast<int>(interleaved.size() / 2);
  fluid_synth_write_float(synth_, frames, interleaved.data(), 0, 2, interleaved.data(), 1, 2);
  if (ActiveVoices() > 0) return true;
  constexpr float kInaudible = 1e-5f;
  return std::any_of(interleaved.begin(), interleaved.end(),
                     [](float sample) { return std::fabs(sample) > kInaudible; });
}

int SynthEngine::ActiveVoices() const { return fluid_synth_get_active_voice_count(synth_); }

}  // namespace tavik::sound

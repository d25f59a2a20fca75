#include "bench/corpus/corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>

#include "bench/corpus/dice.h"
#include "listen/biquad.h"

namespace tavik::corpus {
namespace {

using listen::Biquad;

// The rates guitarix's chains run at: a case below the lowest is played into them at kLv2Rate.
constexpr int kLv2LowestRate = 44100;
constexpr int kLv2Rate = 48000;

constexpr std::size_t kFluidBlock = 64;  // samples FluidSynth renders at a time
// A string struck again stops its old note within the pick's stroke.
constexpr double kStopFadeS = 0.005;

// The microphone's band: a 4th-order high-pass (what a laptop capsule does to low E), and a
// 2nd-order low-pass.
void Band(std::vector<float>& s, const Case& c) {
  Biquad h1 = Biquad::Pass(true, c.high_pass_hz, c.sample_rate, 0.5412);
  Biquad h2 = Biquad::Pass(true, c.high_pass_hz, c.sample_rate, 1.3066);
  Biquad l = Biquad::Pass(false, c.low_pass_hz, c.sample_rate, std::numbers::sqrt2 / 2);
  for (float& x : s) x = static_cast<float>(l(h2(h1(x))));
}

double DbToGain(double db) { return std::pow(10.0, db / 20); }

// Karplus-Strong: a noise burst round a delay line with a damping average; the fractional part of
// the period through a first-order all-pass, so that the pitch is exact.
void Pluck(std::vector<float>& out, std::size_t start, double hz, double velocity, int rate,
           Dice& dice) {
  // The loop: the line, half a sample in the average, the rest (0.5 to 1.5) in the all-pass.
  const double period = rate / hz;
  const int length = static_cast<int>(std::floor(period - 1));
  const double fraction = period - 0.5 - length;
  const double ap = (1 - fraction) / (1 + fraction);
  std::vector<double> line(length, 0.0);
  // Excitation: noise, softened by a one-pole low-pass, minus itself a pick's distance later.
  const double brightness = dice.Uniform(0.3, 0.8);
  const double pick = dice.Uniform(0.1, 0.3);
  std::vector<double> burst(line.size());
  double lp = 0;
  for (double& b : burst) {
    lp += brightness * (dice.Uniform(-1, 1) - lp);
    b = lp;
  }
  const auto pick_offset = static_cast<std::size_t>(pick * static_cast<double>(burst.size()));
  for (std::size_t i = 0; i < line.size(); ++i) {
    line[i] = velocity * (burst[i] - (i >= pick_offset ? burst[i - pick_offset] : 0));
  }
  const double decay_s = dice.Uniform(1.5, 4.0);
  const double loss = std::pow(0.001, 1 / (decay_s * hz));
  std::size_t pos = 0;
  double previous = 0, ap_in = 0, ap_out = 0;
  for (std::size_t n = start; n < out.size(); ++n) {
    const double y = line[pos];
    const double averaged = loss * 0.5 * (y + previous);
    previous = y;
    const double shifted = ap * averaged + ap_in - ap * ap_out;
    ap_in = averaged;
    ap_out = shifted;
    line[pos] = shifted;
    pos = (pos + 1) % line.size();
    out[n] += static_cast<float>(y);
  }
}

}  // namespace

double Rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
  to = std::min(to, s.size());
  if (to <= from) return 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

std::string ShapeName(Shape shape) {
  switch (shape) {
    case Shape::kPower:
      return "power";
    case Shape::kPower3:
      return "power+octave";
    case Shape::kMajor:
      return "major";
    case Shape::kMinor:
      return "minor";
    case Shape::kSingle:
      return "single note";
    case Shape::kFourth:
      return "fourth";
    case Shape::kNoise:
      return "noise";
    case Shape::kSilence:
      return "silence";
    case Shape::kPower4:
      return "power 4 notes";
    case Shape::kOctave:
      return "octave";
    case Shape::kSus:
      return "sus";
    case Shape::kFretOff:
      return "fret off";
    case Shape::kRecorded:
      return "recorded";
    case Shape::kLowerString:
      return "lower string";
  }
  return "?";
}

listen::Heard Case::Expected() const {
  switch (shape) {
    case Shape::kPower:
    case Shape::kPower3:
    case Shape::kPower4:
      return {listen::HeardKind::kPowerChord, notes.front() % 12};
    case Shape::kSilence:
      return {};
    default:
      return {listen::HeardKind::kOther, -1};
  }
}

std::string Case::Describe() const {
  std::ostringstream out;
  out << "seed=" << seed << " " << ShapeName(shape) << " notes=";
  for (std::size_t i = 0; i < notes.size(); ++i) out << (i ? "," : "") << notes[i];
  out << (plucked ? " plucked" : " program=" + std::to_string(program));
  out.precision(3);
  out << " detune=" << detune_cents << " strum_ms=" << strum_s * 1000 << " drive=" << drive
      << " level=" << level_dbfs << " snr=" << snr_db << " hum=" << hum_hz << "Hz-" << hum_db
      << " hp=" << high_pass_hz << " rate=" << sample_rate;
  for (const auto& [dimension, value] : kinds) out << " [" << dimension << ": " << value << "]";
  return out.str();
}

void RollStroke(Dice& dice, Case& c) {
  // One stroke of the pick: the strings get about the same force, the stroke any.
  const int stroke = dice.Int(70, 120);
  for (std::size_t i = 0; i < c.notes.size(); ++i) {
    c.string_cents.push_back(dice.Uniform(-4, 4));
    c.velocities.push_back(std::clamp(stroke + dice.Int(-12, 12), 1, 127));
  }
  c.strum_s = dice.Uniform(0.005, 0.035);
  c.up_strum = dice.Chance(0.25);
}

void RollMicrophoneAndRoom(Dice& dice, Case& c) {
  c.level_dbfs = dice.Uniform(-30, -6);
  c.snr_db = dice.Uniform(18, 35);
  c.hum_db = dice.Uniform(20, 40);
  c.hum_hz = dice.Chance(0.5) ? 50 : 60;
  c.high_pass_hz = dice.Uniform(100, 150);
  c.low_pass_hz = dice.Uniform(6000, 7500);
  const int echoes = dice.Int(2, 4);
  for (int i = 0; i < echoes; ++i) {
    c.echo_s.push_back(dice.Uniform(0.002, 0.025));
    c.echo_gain.push_back(dice.Uniform(0.1, 0.45) * (dice.Chance(0.5) ? 1 : -1));
  }
  const double rate = dice.Uniform(0, 1);
  c.sample_rate = rate < 0.45 ? 48000 : rate < 0.9 ? 44100 : 16000;
  c.onset_s = dice.Uniform(0.25, 0.5);
}

Case MakeCase(int seed) {
  Dice dice(static_cast<std::uint32_t>(seed) * 2654435761u + 12345u);
  Case c;
  c.seed = seed;
  const double pick = dice.Uniform(0, 1);
  const bool sixth = dice.Chance(0.55);  // shapes rooted on the 6th string, else the 5th
  const int root = sixth ? dice.Int(40, 50) : dice.Int(45, 50);
  if (pick < 0.25) {
    c.shape = Shape::kPower;
    c.notes = {root, root + 7};
  } else if (pick < 0.5) {
    c.shape = Shape::kPower3;
    c.notes = {root, root + 7, root + 12};
  } else if (pick < 0.74) {
    c.shape = pick < 0.62 ? Shape::kMajor : Shape::kMinor;
    const int third = c.shape == Shape::kMajor ? 4 : 3;
    const double form = dice.Uniform(0, 1);
    if (form < 0.6) {  // the barre shape of its string
      c.notes = sixth ? std::vector<int>{root,      root + 7, root + 12, root + 12 + third,
                                         root + 19, root + 24}
                      : std::vector<int>{root, root + 7, root + 12, root + 12 + third, root + 19};
    } else if (form < 0.8) {  // the power chord with the third on top
      c.notes = {root, root + 7, root + 12, root + 12 + third};
    } else {  // a close triad
      c.notes = {root, root + third, root + 7};
    }
  } else if (pick < 0.84) {
    c.shape = Shape::kSingle;
    c.notes = {dice.Int(40, 64)};
  } else if (pick < 0.92) {
    c.shape = Shape::kFourth;
    c.notes = dice.Chance(0.7) ? std::vector<int>{root, root + 5}
                               : std::vector<int>{root, root + 5, root + 12};
  } else if (pick < 0.96) {
    c.shape = Shape::kNoise;
  } else {
    c.shape = Shape::kSilence;
  }

  c.plucked = dice.Chance(0.3);
  c.program = dice.Int(24, 30);  // General MIDI 25..31: nylon to distortion guitar
  c.detune_cents = dice.Uniform(-30, 30);
  RollStroke(dice, c);
  c.drive = dice.Chance(0.2) ? dice.Uniform(2, 10) : 0;
  RollMicrophoneAndRoom(dice, c);
  return c;
}

Case PlainCase(Shape shape, std::vector<int> notes, int program, bool plucked) {
  Case c;
  c.seed = 1;
  c.shape = shape;
  c.notes = std::move(notes);
  c.program = program;
  c.plucked = plucked;
  c.string_cents.assign(c.notes.size(), 0);
  c.velocities.assign(c.notes.size(), 100);
  c.echo_s = {0.004, 0.011};
  c.echo_gain = {0.3, -0.2};
  return c;
}

std::string InstalledSoundFont() {
  for (const char* path :
       {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2"}) {
    if (std::filesystem::is_regular_file(path)) return path;
  }
  return {};
}

struct Renderer::Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  bool loaded = false;
  ~Synth() {
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
};

Renderer::Renderer(std::string soundfont, std::string cache)
    : soundfont_(std::move(soundfont)), cache_(std::move(cache)) {}
Renderer::~Renderer() = default;

Renderer::Synth* Renderer::SynthFor(const std::string& soundfont, int sample_rate) {
  auto& slot = synths_[{soundfont, sample_rate}];
  if (!slot) {
    slot = std::make_unique<Synth>();
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    slot->settings = new_fluid_settings();
    fluid_settings_setnum(slot->settings, "synth.sample-rate", sample_rate);
    // The room is the microphone model's; the synthesizer's own effects stay off.
    fluid_settings_setint(slot->settings, "synth.reverb.active", 0);
    fluid_settings_setint(slot->settings, "synth.chorus.active", 0);
    fluid_settings_setint(slot->settings, "synth.dynamic-sample-loading", 1);
    slot->synth = new_fluid_synth(slot->settings);
    slot->loaded = !soundfont.empty() && slot->synth &&
                   fluid_synth_sfload(slot->synth, soundfont.c_str(), 1) != FLUID_FAILED;
  }
  return slot->loaded ? slot.get() : nullptr;
}

std::vector<float> Renderer::Guitar(const Case& c) {
  const auto length = static_cast<std::size_t>(c.length_s * c.sample_rate);
  std::vector<float> out(length, 0.0f);
  const std::size_t strings = c.notes.size();
  const auto start_of = [&](std::size_t i) {  // the string's onset, in samples
    const std::size_t order = c.up_strum ? strings - 1 - i : i;
    const double step = strings > 1 ? c.strum_s / static_cast<double>(strings - 1) : 0;
    return static_cast<std::size_t>((c.onset_s + step * static_cast<double>(order)) *
                                    c.sample_rate);
  };
  Dice dice(static_cast<std::uint32_t>(c.seed) * 40503u + 7u);
  if (c.shape == Shape::kNoise) {
    const auto start = static_cast<std::size_t>(c.onset_s * c.sample_rate);
    for (std::size_t n = start; n < length; ++n) {
      const double t = static_cast<double>(n - start) / c.sample_rate;
      out[n] = static_cast<float>(dice.Gauss() * std::exp(-t / 0.08) * std::min(1.0, t / 0.003));
    }
    return out;
  }
  if (c.shape == Shape::kSilence) return out;

  const auto hz_of = [&](std::size_t i) {
    return 440 * std::exp2((c.notes[i] - 69) / 12.0 + (c.detune_cents + c.string_cents[i]) / 1200);
  };
  // Where a string is stopped (struck again by the next strum), in samples; length when never.
  const auto stop_of = [&](std::size_t i) {
    if (i >= c.stop_s.size() || c.stop_s[i] < 0) return length;
    return std::min(length, static_cast<std::size_t>(c.stop_s[i] * c.sample_rate));
  };
  // The string's own sound `part` into out, faded out from its stop on.
  const auto add_stopped = [&](std::size_t i, const std::vector<float>& part) {
    const auto stop = static_cast<double>(stop_of(i));
    const double fade = kStopFadeS * c.sample_rate;
    for (std::size_t n = 0; n < length; ++n) {
      out[n] += static_cast<float>((1 - Rise(static_cast<double>(n), stop, stop + fade)) * part[n]);
    }
  };
  if (c.plucked) {
    for (std::size_t i = 0; i < strings; ++i) {
      if (stop_of(i) >= length) {
        Pluck(out, start_of(i), hz_of(i), c.velocities[i] / 127.0, c.sample_rate, dice);
        continue;
      }
      std::vector<float> part(length, 0.0f);
      Pluck(part, start_of(i), hz_of(i), c.velocities[i] / 127.0, c.sample_rate, dice);
      add_stopped(i, part);
    }
    return out;
  }
  if (!c.recording.empty()) {
    auto& [sound, rate] = recordings_[c.recording];
    if (sound.empty()) sound = ReadSound(c.recording, rate);
    if (sound.empty()) {
      error_ = "cannot read " + c.recording + " (install sonic-pi-samples)";
      return {};
    }
    const std::vector<float> played =
        Resample(sound, rate, c.sample_rate, c.recording_semitones + c.detune_cents / 100);
    const std::size_t start = start_of(0);
    for (std::size_t n = start; n < length && n - start < played.size(); ++n) {
      out[n] = played[n - start];
    }
    return out;
  }
  if (!c.patch.empty()) {
    Patch& patch = patches_[c.patch];
    if (patch.waves.empty()) patch = ReadPatch(c.patch);
    if (patch.waves.empty()) {
      error_ = "cannot read the patch " + c.patch + " (install freepats)";
      return {};
    }
    const double decay_s = dice.Uniform(1.0, 3.0);
    for (std::size_t i = 0; i < strings; ++i) {
      // The velocity as General MIDI players take it: gain as its square.
      const double v = c.velocities[i] / 127.0;
      if (stop_of(i) >= length) {
        PlayPatch(patch, out, start_of(i), hz_of(i), v * v, decay_s, c.sample_rate);
        continue;
      }
      std::vector<float> part(length, 0.0f);
      PlayPatch(patch, part, start_of(i), hz_of(i), v * v, decay_s, c.sample_rate);
      add_stopped(i, part);
    }
    return out;
  }

  const std::string& soundfont = c.soundfont.empty() ? soundfont_ : c.soundfont;
  Synth* s = SynthFor(soundfont, c.sample_rate);
  if (!s) {
    error_ = "cannot load the SoundFont " + soundfont;
    return {};
  }
  // The strings marked in `sounding` played; the synth is left as the next case needs it.
  const auto render = [&](const std::vector<bool>& sounding) {
    std::vector<float> mono(length);
    fluid_synth_system_reset(s->synth);
    for (std::size_t i = 0; i < strings; ++i) {
      const int channel = static_cast<int>(i);  // a channel a string: each bends on its own
      fluid_synth_program_change(s->synth, channel, c.program);
      const double bend = (c.detune_cents + c.string_cents[i]) / 200.0;  // of the 2-semitone range
      fluid_synth_pitch_bend(
          s->synth, channel,
          std::clamp(static_cast<int>(std::lround(8192 + bend * 8192)), 0, 16383));
    }
    std::vector<std::size_t> order(strings);
    for (std::size_t i = 0; i < strings; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return start_of(a) < start_of(b); });
    std::vector<float> left(length), right(length);
    std::size_t done = 0;
    const auto render_to = [&](std::size_t to) {
      while (done < to) {
        const int chunk = static_cast<int>(std::min<std::size_t>(to - done, 4096));
        fluid_synth_write_float(s->synth, chunk, left.data() + done, 0, 1, right.data() + done, 0,
                                1);
        done += chunk;
      }
    };
    for (std::size_t i : order) {
      render_to(std::min(start_of(i), length));
      if (sounding[i]) {
        fluid_synth_noteon(s->synth, static_cast<int>(i), c.notes[i], c.velocities[i]);
      }
    }
    render_to(length);
    for (std::size_t n = 0; n < length; ++n) mono[n] = 0.5f * (left[n] + right[n]);
    // The synth renders in blocks of 64 and keeps what a write leaves of its last block for the
    // next: a note set going waits for that rest. Written up to a block's end, the next case
    // starts on one, so that its notes start where its own seed says, whatever came before it.
    if (const std::size_t rest = (kFluidBlock - length % kFluidBlock) % kFluidBlock; rest > 0) {
      std::vector<float> scratch(rest);
      fluid_synth_write_float(s->synth, static_cast<int>(rest), scratch.data(), 0, 1,
                              scratch.data(), 0, 1);
    }
    // Voices told to stop still ring out their release: render them away, so that nothing of
    // this case sounds in the next.
    fluid_synth_all_sounds_off(s->synth, -1);
    std::vector<float> drain(4096);
    for (int i = 0; i < 200; ++i) {
      fluid_synth_write_float(s->synth, 4096, drain.data(), 0, 1, drain.data(), 0, 1);
      if (fluid_synth_get_active_voice_count(s->synth) == 0) break;
    }
    return mono;
  };
  // The strings that ring on together; each one stopped played alone on its channel at its time
  // (the synth mixes its voices by adding them), faded out from its stop.
  std::vector<bool> ringing(strings);
  for (std::size_t i = 0; i < strings; ++i) ringing[i] = stop_of(i) >= length;
  out = render(ringing);
  for (std::size_t i = 0; i < strings; ++i) {
    if (ringing[i]) continue;
    std::vector<bool> alone(strings, false);
    alone[i] = true;
    add_stopped(i, render(alone));
  }
  return out;
}

std::vector<float> Renderer::Struck(const Case& c) {
  if (c.onset_s >= 0) return Guitar(c);
  Case early = c;
  early.onset_s = 0;
  early.length_s = c.length_s - c.onset_s;
  for (double& stop : early.stop_s) {
    if (stop >= 0) stop -= c.onset_s;
  }
  std::vector<float> s = Guitar(early);
  const auto skip = std::min(s.size(), static_cast<std::size_t>(-c.onset_s * c.sample_rate));
  s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(skip));
  s.resize(static_cast<std::size_t>(c.length_s * c.sample_rate), 0.0f);
  return s;
}

bool Renderer::AddPrevious(const Case& c, std::vector<float>& s) {
  Case previous = c;
  previous.seed = -1 - c.seed;  // its own pluck noise
  previous.shape = Shape::kPower;
  previous.notes = c.previous;
  previous.recording.clear();
  previous.onset_s = c.onset_s - c.previous_s;
  previous.string_cents.resize(c.previous.size(), 0);
  previous.velocities.resize(c.previous.size(), c.velocities.empty() ? 100 : c.velocities[0]);
  const std::vector<float> ring = Struck(previous);
  if (ring.empty()) return false;
  const auto from = static_cast<std::size_t>(std::max(0.0, c.onset_s) * c.sample_rate);
  const std::size_t to = from + static_cast<std::size_t>(0.3 * c.sample_rate);
  const double strum = Rms(s, from, to), old = Rms(ring, from, to);
  const double gain = old > 0 ? strum * DbToGain(-c.previous_db) / old : 0;
  for (std::size_t n = 0; n < s.size() && n < ring.size(); ++n) {
    s[n] += static_cast<float>(gain * ring[n]);
  }
  return true;
}

bool Renderer::ApplyChain(const Case& c, std::vector<float>& s) {
  if (c.chain == Chain::kOwnHighGain) {
    ApplyHighGain(s, c.high_gain, c.sample_rate);
  } else if (c.chain == Chain::kLv2) {
    // Guitar level into the first plugin: peaks at half of full scale.
    const double into = 0.5 / std::max(1e-9, Peak(s));
    for (float& x : s) x = static_cast<float>(x * into);
    s = ApplyLv2(s, c.sample_rate, c.lv2, cache_.empty() ? "." : cache_, c.seed, error_);
    if (s.empty()) return false;
    ApplyCabinet(s, c.cabinet, c.sample_rate);
  }
  return true;
}

std::vector<float> Renderer::Render(const Case& c) {
  // guitarix's plugins are made for the rates a studio runs at: at 16 kHz its metal amp gives
  // nothing but NaN. A case at a lower rate is played into its chain at 48 kHz, and brought down
  // to its own rate after it, as a recording made through the amp would be.
  const int factor =
      c.chain == Chain::kLv2 && c.sample_rate < kLv2LowestRate && kLv2Rate % c.sample_rate == 0
          ? kLv2Rate / c.sample_rate
          : 1;
  Case played = c;
  played.sample_rate = c.sample_rate * factor;
  std::vector<float> s = Struck(played);
  if (s.empty()) return s;
  if (!c.previous.empty() && !AddPrevious(played, s)) return {};
  if (!ApplyChain(played, s)) return {};
  if (factor > 1) {
    s = Decimate(s, factor);
    s.resize(static_cast<std::size_t>(c.length_s * c.sample_rate), 0.0f);
  }
  const std::size_t length = s.size();
  Dice dice(static_cast<std::uint32_t>(c.seed) * 69069u + 1u);

  if (c.drive > 0) ApplyOverdrive(s, c.drive);
  // The room: a few reflections.
  std::vector<float> room = s;
  for (std::size_t e = 0; e < c.echo_s.size(); ++e) {
    const auto delay = static_cast<std::size_t>(c.echo_s[e] * c.sample_rate);
    for (std::size_t n = delay; n < length; ++n) {
      room[n] += static_cast<float>(c.echo_gain[e]) * s[n - delay];
    }
  }
  if (c.rt60_s > 0) {
    Convolve(room, RoomImpulse(c.rt60_s, c.direct_to_reverb_db, c.sample_rate,
                               static_cast<std::uint32_t>(c.seed) * 2246822519u + 3u));
  }
  Band(room, c);

  const auto onset = static_cast<std::size_t>(std::max(0.0, c.onset_s) * c.sample_rate);
  const double rms = Rms(room, onset, onset + static_cast<std::size_t>(0.3 * c.sample_rate));
  const double level = DbToGain(c.level_dbfs);
  const double gain = rms > 0 ? level / rms : 0;
  std::vector<float> noise(length);
  for (float& x : noise) x = static_cast<float>(dice.Gauss());
  Band(noise, c);
  const double noise_gain =
      DbToGain(c.level_dbfs - c.snr_db) / std::max(1e-12, Rms(noise, 0, length));
  const double hum = DbToGain(c.level_dbfs - c.hum_db) * std::numbers::sqrt2;
  const double phase = dice.Uniform(0, 2 * std::numbers::pi);
  // The level set by the peak, or driven into clipping: the clipping comes after.
  const bool unclipped = c.peak_dbfs < 0 || c.clip_db > 0;
  for (std::size_t n = 0; n < length; ++n) {
    const double t = static_cast<double>(n) / c.sample_rate;
    const double w = 2 * std::numbers::pi * c.hum_hz * t + phase;
    const double mains = hum * (std::sin(w) + 0.5 * std::sin(2 * w) + 0.3 * std::sin(3 * w));
    const double v = gain * room[n] + noise_gain * noise[n] + mains;
    room[n] = static_cast<float>(unclipped ? v : std::clamp(v, -1.0, 1.0));
  }
  if (unclipped) {
    double peak = 0;
    for (float x : room) peak = std::max(peak, static_cast<double>(std::abs(x)));
    const double to = DbToGain(c.clip_db > 0 ? c.clip_db : c.peak_dbfs) / std::max(1e-12, peak);
    for (float& x : room) x = static_cast<float>(std::clamp(x * to, -1.0, 1.0));
  }
  if (c.blip_dbfs < 0) {  // a click: 2 ms of noise under a Hann window
    const double at = c.onset_s - c.blip_s;
    const auto from = static_cast<std::size_t>(std::max(0.0, at) * c.sample_rate);
    const auto span = static_cast<std::size_t>(0.002 * c.sample_rate);
    std::vector<double> click(span);
    double peak = 1e-12;
    for (std::size_t i = 0; i < span; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                               static_cast<double>(span));
      click[i] = hann * dice.Uniform(-1, 1);
      peak = std::max(peak, std::abs(click[i]));
    }
    for (std::size_t i = 0; i < span && from + i < length; ++i) {
      room[from + i] += static_cast<float>(click[i] * DbToGain(c.blip_dbfs) / peak);
    }
  }
  // A sample that is no number would be heard as silence, and would silence every strum mixed
  // with it: the case is not rendered at all.
  if (!std::all_of(room.begin(), room.end(), [](float x) { return std::isfinite(x); })) {
    error_ = "case " + std::to_string(c.seed) + " rendered samples that are not numbers";
    return {};
  }
  return room;
}

}  // namespace tavik::corpus

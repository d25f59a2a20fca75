// Renders the listening's corpus and measures the decision on it: accuracy by class, false power
// chords, analysis cost and the delay from a strum's onset to its decision.
//
// Usage: listen_corpus [--cases N] [--first SEED] [--half tune|held-out|all] [--features] [--wrong]
//                      [--onsets] [--each] [--set NAME=VALUE]... [--parameters FILE]...
//                      [--list-parameters]
//   --features  per case: what the decision was made from (for tuning), the case, and the notes
//               transcribed
//   --wrong     one line per case decided wrongly
//   --onsets    the own onset detector against aubio's on the same cases
//   --each      one line per case: its seed, what was played and heard, and what the decision was
//               made from at full precision, so that two builds can be compared case for case
//   --set NAME=VALUE   one of the hearing's parameters (evidence.stray_third_ratio=0.1), so that
//                      a tuning round needs no rebuild
//   --parameters FILE  NAME=VALUE lines, as --set; blank lines and lines from # on are skipped.
//                      --set and files apply in the order given.
//   --list-parameters  every parameter as a NAME=VALUE line, with the settings given, and exit
//   --wide      the wide corpus in place of the first, and its table by kind; --half fresh takes
//               its fresh seeds (from 1,000,000 on), which no round of tuning looks at
//   --cache DIR where the wide corpus keeps what lv2file made (default: build/cache)
//   --detuned   the detuned corpus in place of the others: a guitar a seed, tuned up to 45 cents
//               off and strummed three times; the tuning heard and what the tuning line says
//   --only TEXT the wide corpus's cases one of whose kinds has TEXT in its name, for a tuning
//               round on one kind of playing ("ringing", "first sample")
//   --judge     judge mode on the wide corpus's cases, played as a drill hears them (judge_run.h);
//               --wrong lists each strum it got wrong
//   --evidence FILE  what the learned decision weighs, for bench/train-strum-model: per case a
//               line "case CORPUS SEED EXPECTED CANDIDATES SHAPE KIND..." (EXPECTED the power
//               chord's pitch class, or -1; each KIND dimension=value, spaces as _), then for
//               the power chord judged "candidate ROOT RIGHT EVIDENCE..." (the fields of
//               tavik::listen::ChordEvidence)
//               (RIGHT 1 when it is the chord played); the tuning half only
//   --why-evidence FILE  what the reasons' model weighs, for bench/train-strum-model --why: per
//               pitched case heard as no power chord (the wide corpus's with a lower string rung
//               too) a line "why CORPUS SEED REASON FIELDS..." (REASON the word of the reason right
//               for it, "-" for none; the fields of tavik::listen::WhyCandidate); the tuning
//               half only
#include <aubio/aubio.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/corpus/corpus.h"
#include "bench/corpus/judge_run.h"
#include "bench/corpus/kinds.h"
#include "bench/corpus/reasons.h"
#include "bench/corpus/tuning_figures.h"
#include "listen/onset_detector.h"
#include "listen/strum_analysis.h"
#include "listen/strum_listener.h"
#include "listen/strum_parameters.h"
#include "listen/tuning_tracker.h"

namespace {

using tavik::corpus::Case;
using tavik::corpus::Shape;
using tavik::listen::Heard;
using tavik::listen::HeardKind;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
  return v[i];
}

// The first strum's decision as a capture feeds the recording to a listener, in 10 ms blocks:
// what was heard, what it was decided from, and where the line first showed a strum (0: never).
struct CapturedDecision {
  Heard heard;
  tavik::listen::StrumFeatures decided_on;
  std::size_t shown_at = 0;
  long last_onset = -1;
};

CapturedDecision DecideAsCaptured(std::span<const float> s, int sample_rate,
                                  const tavik::listen::Parameters& parameters) {
  tavik::listen::StrumListener listener(sample_rate, parameters);
  tavik::listen::StrumFeatures kept;
  listener.KeepFeatures(&kept);
  CapturedDecision d;
  const std::size_t block = sample_rate / 100;
  tavik::listen::FirstStrumDecision first;
  for (std::size_t from = 0; from < s.size(); from += block) {
    const std::size_t n = std::min(block, s.size() - from);
    // When the line first shows, and what its first look was made from: a sound with no pitch
    // before the strum leaves the line as it was, and its decision stands only until the strum's.
    if (first.Take(listener.Feed(s.subspan(from, n)), listener) && d.shown_at == 0) {
      d.decided_on = kept;
      if (!tavik::listen::IsNoStrum(*first.heard())) d.shown_at = from + n;
    }
  }
  if (first.TakeLast(listener)) d.decided_on = kept;
  d.heard = first.heard().value_or(Heard{});
  d.last_onset = listener.LastOnset();
  return d;
}

// A line of --why-evidence: what the reason of a pitched strum heard as no power chord was
// weighed on, and the reason right for it.
void WriteWhyEvidence(std::FILE* out, const Case& c, const CapturedDecision& d) {
  const auto right = tavik::corpus::LearnedReasonOf(c);
  if (out == nullptr || !right || d.heard.kind != HeardKind::kOther || !d.heard.pitched ||
      !d.decided_on.why_weighed) {
    return;
  }
  std::fprintf(out, "why wide %d %s", c.seed, tavik::listen::WhyName(*right));
  for (double x : tavik::listen::WhyCandidateFields(*d.decided_on.why_weighed)) {
    std::fprintf(out, " %.9g", x);
  }
  std::fprintf(out, "\n");
}

struct Tally {
  int cases = 0, right = 0, as_power = 0;
  int unpitched = 0;  // heard as a sound with no pitch
};

// The first onset aubio finds after the recording's first 100 ms, in samples, or -1.
long AubioOnset(const std::vector<float>& s, int rate, const char* method) {
  const uint_t hop = rate >= 32000 ? 256 : 128;
  aubio_onset_t* onset = new_aubio_onset(method, hop * 4, hop, rate);
  aubio_onset_set_silence(onset, -70);
  aubio_onset_set_minioi_ms(onset, 150);
  fvec_t* in = new_fvec(hop);
  fvec_t* out = new_fvec(1);
  long found = -1;
  for (std::size_t from = 0; from + hop <= s.size() && found < 0; from += hop) {
    for (uint_t i = 0; i < hop; ++i) in->data[i] = s[from + i];
    aubio_onset_do(onset, in, out);
    // aubio marks the start of any recording that does not open in silence; the corpus's
    // strums begin 250 ms in at the earliest.
    if (out->data[0] != 0 && aubio_onset_get_last(onset) > static_cast<uint_t>(rate / 10)) {
      found = static_cast<long>(aubio_onset_get_last(onset));
    }
  }
  del_fvec(out);
  del_fvec(in);
  del_aubio_onset(onset);
  return found;
}

long OwnOnset(const std::vector<float>& s, int rate,
              const tavik::listen::OnsetParameters& parameters) {
  tavik::listen::OnsetDetector detector(rate, parameters);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // As aubio's, the opening of the recording is not counted as an onset.
    const auto onset = detector.Push(s[i]);
    if (onset && !(onset->from_silence && onset->sample == 0))
      return static_cast<long>(onset->sample);
  }
  return -1;
}

// One NAME=VALUE setting; what is wrong with it, or empty.
std::string Set(tavik::listen::Parameters& parameters, std::string_view setting) {
  const std::size_t equals = setting.find('=');
  if (equals == std::string_view::npos) {
    std::string problem(setting);
    return problem.append(" is not NAME=VALUE");
  }
  const auto trim = [](std::string_view text) {
    const std::size_t from = text.find_first_not_of(" \t");
    if (from == std::string_view::npos) return std::string_view();
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
  };
  return tavik::listen::SetParameter(parameters, trim(setting.substr(0, equals)),
                                     trim(setting.substr(equals + 1)))
      .value_or("");
}

// The settings of a file, one NAME=VALUE a line; what is wrong, with the file and line, or empty.
std::string SetFromFile(tavik::listen::Parameters& parameters, const std::string& path) {
  std::ifstream file(path);
  if (!file) return "cannot read the parameters file " + path + ": " + std::strerror(errno);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    line.erase(std::min(line.size(), line.find('#')));
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string problem = Set(parameters, line);
    if (!problem.empty()) {
      std::string where = path;
      return where.append(":").append(std::to_string(number)).append(": ").append(problem);
    }
  }
  return "";
}

void ListParameters(tavik::listen::Parameters parameters) {
  for (const auto& field : tavik::listen::Fields(parameters)) {
    if (const auto* real = std::get_if<double*>(&field.value)) {
      // The shortest text that reads back as the same number.
      char text[32];
      for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, **real);
        if (std::strtod(text, nullptr) == **real) break;
      }
      std::printf("%.*s=%s\n", static_cast<int>(field.name.size()), field.name.data(), text);
    } else {
      std::printf("%.*s=%d\n", static_cast<int>(field.name.size()), field.name.data(),
                  *std::get<int*>(field.value));
    }
  }
}

// The decision from a given onset, as the listener makes it.
Heard DecideAt(tavik::listen::StrumAnalyzer& analyzer, const std::vector<float>& s, long onset,
               int rate, const tavik::listen::WindowParameters& window,
               tavik::listen::StrumFeatures* features = nullptr) {
  if (onset < 0) return {};
  const std::span<const float> all(s);
  const auto from = std::min<std::size_t>(s.size(), onset + analyzer.SkipSamples());
  const auto strum =
      all.subspan(from, std::min<std::size_t>(analyzer.WindowSamples(), s.size() - from));
  const long before_to = onset - std::lround(window.background_gap_s * rate);
  std::span<const float> before;
  if (before_to - analyzer.WindowSamples() >= 0) {
    before = all.subspan(before_to - analyzer.WindowSamples(), analyzer.WindowSamples());
  }
  return analyzer.Analyze(strum, before, features);
}

// The detuned corpus: each guitar's strums after each other, what the tuning line says after
// each, and the tuning heard in each strum against the guitar's.
int RunDetuned(tavik::corpus::Renderer& renderer, const tavik::listen::Parameters& parameters,
               int first, int count, const std::string& half, bool wrong) {
  tavik::corpus::TuningFigures figures;
  tavik::corpus::PlayedTuning played_tuning(tavik::corpus::InstalledSoundFont());
  int guitars = 0;
  for (int seed = first; seed < first + count; ++seed) {
    if ((half == "tune" && seed % 2 != 0) || (half == "held-out" && seed % 2 == 0)) continue;
    ++guitars;
    tavik::listen::TuningTracker tracker;
    std::vector<std::optional<int>> said;
    // Over its strums: what each plays at, and how far apart all its strings lie.
    tavik::corpus::PlayedTuning::Played guitar;
    double lowest = 1e9, highest = -1e9;
    for (int strum = 0; strum < tavik::corpus::kDetunedStrums; ++strum) {
      const Case c = tavik::corpus::MakeDetunedCase(seed, strum);
      const std::vector<float> s = renderer.Render(c);
      if (s.empty()) {
        std::fprintf(stderr, "listen_corpus: %s\n", renderer.Error().c_str());
        return 1;
      }
      const Heard heard = tavik::listen::HearFirstStrum(s, c.sample_rate, parameters);
      const auto played =
          played_tuning.Of(c).value_or(tavik::corpus::PlayedTuning::Played{c.detune_cents, 0});
      guitar.cents += played.cents / tavik::corpus::kDetunedStrums;
      lowest = std::min(lowest, played.cents);
      highest = std::max(highest, played.cents);
      guitar.spread = std::max({guitar.spread, played.spread, highest - lowest});
      figures.AddStrum(c.kinds.back().second, played, heard);
      tracker.Add(heard);
      said.push_back(tracker.Said());
      if (wrong && (!heard.tuning_cents || std::abs(*heard.tuning_cents - played.cents) > 5)) {
        std::printf("tuning: heard %s at %s cents, played at %.1f (strings %.1f apart): %s\n",
                    tavik::listen::HeardName(heard).c_str(),
                    heard.tuning_cents ? std::to_string(*heard.tuning_cents).c_str() : "no",
                    played.cents, played.spread, c.Describe().c_str());
      }
    }
    figures.AddGuitar(guitar, said);
  }
  std::printf("detuned corpus, %s half: %d guitars (seeds %d..%d), %d strums each\n", half.c_str(),
              guitars, first, first + count - 1, tavik::corpus::kDetunedStrums);
  figures.Print();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 800;
  int first = 0;  // the first seed
  std::string half = "held-out";
  bool features = false, wrong = false, onsets = false, each = false, list = false;
  tavik::listen::Parameters parameters;
  bool wide = false, judge = false, detuned = false;
  std::string cache = "build/cache";
  std::string only;
  std::string evidence_path, why_evidence_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cases" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (arg == "--first" && i + 1 < argc) {
      first = std::atoi(argv[++i]);
    } else if (arg == "--half" && i + 1 < argc) {
      half = argv[++i];
    } else if (arg == "--features") {
      features = true;
    } else if (arg == "--wrong") {
      wrong = true;
    } else if (arg == "--onsets") {
      onsets = true;
    } else if (arg == "--each") {
      each = true;
    } else if (arg == "--set" && i + 1 < argc) {
      const std::string problem = Set(parameters, argv[++i]);
      if (!problem.empty()) {
        std::fprintf(stderr, "listen_corpus: --set: %s\n", problem.c_str());
        return 2;
      }
    } else if (arg == "--parameters" && i + 1 < argc) {
      const std::string problem = SetFromFile(parameters, argv[++i]);
      if (!problem.empty()) {
        std::fprintf(stderr, "listen_corpus: %s\n", problem.c_str());
        return 2;
      }
    } else if (arg == "--list-parameters") {
      list = true;
    } else if (arg == "--wide") {
      wide = true;
    } else if (arg == "--judge") {
      judge = wide = true;
    } else if (arg == "--detuned") {
      detuned = true;
    } else if (arg == "--cache" && i + 1 < argc) {
      cache = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--evidence" && i + 1 < argc) {
      evidence_path = argv[++i];
    } else if (arg == "--why-evidence" && i + 1 < argc) {
      why_evidence_path = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: listen_corpus [--cases N] [--first SEED] [--half tune|held-out|all] [--features] "
          "[--wrong] [--onsets] [--each] [--set NAME=VALUE]... [--parameters FILE]... "
          "[--list-parameters] [--evidence FILE] [--why-evidence FILE] [--wide [--cache DIR] "
          "[--only TEXT]] [--judge] "
          "[--detuned]\n");
      return 2;
    }
  }
  const bool fresh = half == "fresh";
  if (half != "tune" && half != "held-out" && half != "all" && !((wide || detuned) && fresh)) {
    std::fprintf(
        stderr,
        "listen_corpus: --half takes tune, held-out or all (and fresh with --wide or --detuned), "
        "not "
        "'%s'\n",
        half.c_str());
    return 2;
  }
  if (const auto fault = tavik::listen::ParametersFault(parameters)) {
    std::fprintf(stderr, "listen_corpus: the parameters cannot be used: %s\n", fault->c_str());
    return 2;
  }
  if (list) {
    ListParameters(parameters);
    return 0;
  }
  if ((wide || detuned) && !fresh && first + count > tavik::corpus::kFreshSeeds) {
    std::fprintf(
        stderr,
        "listen_corpus: wide and detuned seeds from %d on are fresh; take them with --half fresh\n",
        tavik::corpus::kFreshSeeds);
    return 2;
  }
  if (fresh) first += tavik::corpus::kFreshSeeds;
  // The model learns from the tuning half alone, and from every power chord the analysis judges.
  if ((!evidence_path.empty() || !why_evidence_path.empty()) && half != "tune") {
    std::fprintf(stderr,
                 "listen_corpus: --evidence and --why-evidence take the tuning half alone "
                 "(--half tune)\n");
    return 2;
  }
  if (!why_evidence_path.empty() && !wide) {
    std::fprintf(stderr, "listen_corpus: --why-evidence takes the wide corpus (--wide)\n");
    return 2;
  }
  const auto open = [](const std::string& path, std::FILE*& file) {
    if (path.empty()) return true;
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
      std::fprintf(stderr, "listen_corpus: cannot write %s: %s\n", path.c_str(),
                   std::strerror(errno));
    }
    return file != nullptr;
  };
  std::FILE* evidence = nullptr;
  std::FILE* why_evidence = nullptr;
  if (!open(evidence_path, evidence) || !open(why_evidence_path, why_evidence)) return 1;
  const std::string soundfont = tavik::corpus::InstalledSoundFont();
  if (soundfont.empty()) {
    std::fprintf(stderr,
                 "listen_corpus: no General MIDI SoundFont in /usr/share/sounds/sf2 (install "
                 "fluid-soundfont-gm)\n");
    return 1;
  }
  tavik::corpus::Renderer renderer(soundfont, cache);
  if (judge) return tavik::corpus::RunJudge(renderer, parameters, {first, count, half, wrong});
  if (detuned) return RunDetuned(renderer, parameters, first, count, half, wrong);
  tavik::corpus::TuningFigures tuning;
  tavik::corpus::PlayedTuning played_tuning(tavik::corpus::InstalledSoundFont());
  // The reasons' own cases render apart: a synthesizer's state carries from one case to the next.
  tavik::corpus::Renderer reason_renderer(soundfont, cache);
  tavik::corpus::KindTable kinds;
  tavik::corpus::ReasonTable reasons;
  std::map<std::string, Tally> by_shape;
  std::map<std::string, Tally> by_source;
  Tally all, non_power;
  int power_cases = 0, wrong_root = 0, tool_agrees = 0;
  double cpu_s = 0, audio_s = 0, render_s = 0;
  std::vector<double> latency_ms;
  // Onset study: own detector and aubio's methods against the true onset.
  const std::vector<const char*> methods = {"own", "hfc", "complex", "specflux", "energy"};
  std::map<std::string, std::vector<double>> onset_error_ms;
  std::map<std::string, int> onset_missed, onset_false, onset_right;
  std::map<int, std::unique_ptr<tavik::listen::StrumAnalyzer>> analyzers;
  const auto analyzer_for = [&](int rate) -> tavik::listen::StrumAnalyzer& {
    auto& analyzer = analyzers[rate];
    if (!analyzer) analyzer = std::make_unique<tavik::listen::StrumAnalyzer>(rate, parameters);
    return *analyzer;
  };

  for (int seed = first; seed < first + count; ++seed) {
    const Case c = wide ? tavik::corpus::MakeWideCase(seed) : tavik::corpus::MakeCase(seed);
    if ((half == "tune" && !c.TuneHalf()) || (half == "held-out" && c.TuneHalf())) continue;
    if (!only.empty() && std::none_of(c.kinds.begin(), c.kinds.end(), [&](const auto& kind) {
          return kind.second.find(only) != std::string::npos;
        })) {
      continue;
    }
    const double render_from = ThreadSeconds();
    const std::vector<float> s = renderer.Render(c);
    render_s += ThreadSeconds() - render_from;
    if (s.empty()) {
      std::fprintf(stderr, "listen_corpus: %s\n", renderer.Error().c_str());
      return 1;
    }
    // Fed as a capture would feed it: 10 ms blocks.
    const double t0 = ThreadSeconds();
    const CapturedDecision captured = DecideAsCaptured(s, c.sample_rate, parameters);
    cpu_s += ThreadSeconds() - t0;
    audio_s += static_cast<double>(s.size()) / c.sample_rate;
    const Heard heard = captured.heard;
    const std::size_t decided_at = captured.shown_at;
    const tavik::listen::StrumFeatures& decided_on = captured.decided_on;
    WriteWhyEvidence(why_evidence, c, captured);
    // The command-line tool's path: the whole recording at once.
    const Heard whole = tavik::listen::HearFirstStrum(s, c.sample_rate, parameters);
    tool_agrees += whole == heard;
    const Heard expected = c.Expected();
    const bool right = heard == expected;
    if (wide) kinds.Add(c, heard);
    std::string source = c.plucked ? "plucked" : "program " + std::to_string(c.program);
    for (const auto& [dimension, value] : c.kinds) {
      if (dimension == tavik::corpus::kSampleSetKind) source = value;
    }
    if (const auto played = played_tuning.Of(c)) {
      tuning.AddStrum(source, *played, heard);
      // The strums the tuning line's figures count against it.
      const bool off = std::abs(played->cents) > 20 && std::abs(played->cents) <= 45 &&
                       (!heard.tuning_cents || std::abs(*heard.tuning_cents - played->cents) > 5);
      const bool in_tune_said =
          std::abs(played->cents) <= 10 && heard.tuning_cents && std::abs(*heard.tuning_cents) > 20;
      if (wrong && heard.kind != HeardKind::kSilent && (off || in_tune_said)) {
        std::printf("tuning: heard %s at %.1f cents, played at %.1f (strings %.1f apart): %s\n",
                    tavik::listen::HeardName(heard).c_str(), heard.tuning_cents.value_or(NAN),
                    played->cents, played->spread, c.Describe().c_str());
      }
    }
    reasons.Add(c, heard);
    // The same power chord with a string below it ringing: for the reasons alone, the figures
    // above stay the corpus's.
    if (const auto lower = wide ? tavik::corpus::WithLowerString(c) : std::nullopt) {
      const std::vector<float> with_lower = reason_renderer.Render(*lower);
      if (with_lower.empty()) {
        std::fprintf(stderr, "listen_corpus: %s\n", reason_renderer.Error().c_str());
        return 1;
      }
      // Heard as the main cases are, through a capture's blocks.
      const CapturedDecision lower_captured =
          DecideAsCaptured(with_lower, lower->sample_rate, parameters);
      WriteWhyEvidence(why_evidence, *lower, lower_captured);
      reasons.Add(*lower, lower_captured.heard);
    }
    const bool is_power = expected.kind == HeardKind::kPowerChord;
    if (decided_at > 0 && c.shape != Shape::kSilence) {
      latency_ms.push_back(1000.0 * (static_cast<double>(decided_at) - c.onset_s * c.sample_rate) /
                           c.sample_rate);
    }
    for (Tally* t : {&all, &by_shape[tavik::corpus::ShapeName(c.shape)],
                     &by_source[c.plucked ? "plucked" : "program " + std::to_string(c.program)]}) {
      ++t->cases;
      t->right += right;
      t->as_power += heard.kind == HeardKind::kPowerChord;
      t->unpitched += heard.kind == HeardKind::kOther && !heard.pitched;
    }
    if (is_power) {
      ++power_cases;
      wrong_root += heard.kind == HeardKind::kPowerChord && heard.root != expected.root;
    } else {
      ++non_power.cases;
      non_power.right += right;
      non_power.as_power += heard.kind == HeardKind::kPowerChord;
    }
    if (evidence != nullptr) {
      const int played = is_power ? expected.root : -1;
      // The kinds as one word each, for the trainer's table by kind.
      std::string kinds;
      for (const auto& [dimension, value] : c.kinds) {
        std::string kind = dimension;
        kind.append("=").append(value);
        std::replace(kind.begin(), kind.end(), ' ', '_');
        kinds.append(" ").append(kind);
      }
      const auto& judged = decided_on.judged;
      std::fprintf(evidence, "case %s %d %d %d %s%s\n", wide ? "wide" : "first", c.seed, played,
                   judged ? 1 : 0, tavik::corpus::ShapeName(c.shape).c_str(), kinds.c_str());
      if (judged) {
        std::fprintf(evidence, "candidate %d %d", judged->root % 12,
                     played == judged->root % 12 ? 1 : 0);
        for (double x : tavik::listen::EvidenceFields(judged->evidence)) {
          std::fprintf(evidence, " %.9g", x);
        }
        std::fprintf(evidence, "\n");
      }
    }
    if (features) {
      tavik::listen::StrumAnalyzer& analyzer = analyzer_for(c.sample_rate);
      tavik::listen::StrumFeatures f;
      const long onset = captured.last_onset;
      DecideAt(analyzer, s, onset, c.sample_rate, parameters.window, &f);
      std::printf(
          "F %s seed=%d exp=%s heard=%s why=%s onset_err_ms=%.1f lvl=%.1f tun=%.1f fit=%.3f "
          "root=%d "
          "cfit=%.3f g5=%.4f g1=%.4f g3=%.4f g4=%.4f gb=%.4f gd=%.4f g3o=%.4f gs=%.1f gx=%.4f "
          "g2=%.4f lr=%.4f\n",
          tavik::corpus::ShapeName(c.shape).c_str(), c.seed,
          tavik::listen::HeardName(expected).c_str(), tavik::listen::HeardName(heard).c_str(),
          tavik::listen::WhyName(heard.why),
          onset >= 0
              ? 1000.0 * (static_cast<double>(onset) - c.onset_s * c.sample_rate) / c.sample_rate
              : -1.0,
          f.level_dbfs, f.tuning_cents, f.fit, f.root, f.chord_fit, f.fifth_gain, f.root_gain,
          f.third_gain, f.fourth_gain, f.below_gain, f.distortion, f.third_off_grid, f.grid_shift,
          f.stray_gain, f.second_gain, f.lower_root_gain);
      std::printf("  case %s\n  notes", c.Describe().c_str());
      const double top = *std::max_element(f.notes.begin(), f.notes.end());
      for (int j = 0; j < tavik::listen::kNoteCount; ++j) {
        if (f.notes[j] > 0.05 * top) {
          std::printf(" %d:%.2f", tavik::listen::kLowestNote + j, f.notes[j] / top);
        }
      }
      std::printf("\n");
    }
    if (each) {
      tavik::listen::StrumAnalyzer& analyzer = analyzer_for(c.sample_rate);
      tavik::listen::StrumFeatures f;
      const long onset = captured.last_onset;
      const Heard again = DecideAt(analyzer, s, onset, c.sample_rate, parameters.window, &f);
      std::printf(
          "E seed=%d exp=%s heard=%s whole=%s again=%s onset=%ld decided_at=%zu lvl=%.17g "
          "tun=%.17g fit=%.17g root=%d cfit=%.17g g5=%.17g g1=%.17g g3=%.17g g4=%.17g gb=%.17g "
          "gd=%.17g g3o=%.17g gs=%.17g gx=%.17g notes",
          c.seed, tavik::listen::HeardName(expected).c_str(),
          tavik::listen::HeardName(heard).c_str(), tavik::listen::HeardName(whole).c_str(),
          tavik::listen::HeardName(again).c_str(), onset, decided_at, f.level_dbfs, f.tuning_cents,
          f.fit, f.root, f.chord_fit, f.fifth_gain, f.root_gain, f.third_gain, f.fourth_gain,
          f.below_gain, f.distortion, f.third_off_grid, f.grid_shift, f.stray_gain);
      for (double note : f.notes) std::printf(" %.17g", note);
      std::printf("\n");
    }
    if (wrong && !right) {
      std::printf("wrong: heard %s, played %s: %s\n", tavik::listen::HeardName(heard).c_str(),
                  tavik::listen::HeardName(expected).c_str(), c.Describe().c_str());
    }
    if (onsets) {
      tavik::listen::StrumAnalyzer& analyzer = analyzer_for(c.sample_rate);
      const double truth = c.onset_s * c.sample_rate;
      for (const char* method : methods) {
        const long found = std::strcmp(method, "own") == 0
                               ? OwnOnset(s, c.sample_rate, parameters.onset)
                               : AubioOnset(s, c.sample_rate, method);
        if (c.shape == Shape::kSilence) {
          onset_false[method] += found >= 0;
          onset_right[method] += found < 0;
          continue;
        }
        if (found < 0) {
          ++onset_missed[method];
        } else {
          onset_error_ms[method].push_back(1000.0 * (static_cast<double>(found) - truth) /
                                           c.sample_rate);
        }
        onset_right[method] +=
            DecideAt(analyzer, s, found, c.sample_rate, parameters.window) == expected;
      }
    }
  }

  for (const auto& [file, path] :
       {std::pair{evidence, &evidence_path}, std::pair{why_evidence, &why_evidence_path}}) {
    if (file != nullptr && std::fclose(file) != 0) {
      std::fprintf(stderr, "listen_corpus: cannot write %s: %s\n", path->c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  const auto pct = [](int part, int whole) { return whole ? 100.0 * part / whole : 0.0; };
  std::printf("%s half: %d cases (seeds %d..%d, %s seeds)\n", half.c_str(), all.cases, first,
              first + count - 1,
              half == "tune"       ? "even"
              : half == "held-out" ? "odd"
              : fresh              ? "fresh"
                                   : "all");
  std::printf("%-16s %6s %8s %18s %9s\n", "class", "cases", "right", "named power chord",
              "no pitch");
  for (const auto& [name, t] : by_shape) {
    std::printf("%-16s %6d %7.1f%% %17.1f%% %8.1f%%\n", name.c_str(), t.cases,
                pct(t.right, t.cases), pct(t.as_power, t.cases), pct(t.unpitched, t.cases));
  }
  std::printf("%-16s %6s %8s\n", "source", "cases", "right");
  for (const auto& [name, t] : by_source) {
    std::printf("%-16s %6d %7.1f%%\n", name.c_str(), t.cases, pct(t.right, t.cases));
  }
  std::printf("overall right: %.1f%% (%d of %d)   target >= 97%%\n", pct(all.right, all.cases),
              all.right, all.cases);
  // The first corpus's bar is 2 %, the wide corpus's 1 %.
  std::printf("non-power-chords named as a power chord: %.1f%% (%d of %d)   target <= %d%%\n",
              pct(non_power.as_power, non_power.cases), non_power.as_power, non_power.cases,
              wide ? 1 : 2);
  std::printf("power chords named with a wrong root: %.1f%% (%d of %d)\n",
              pct(wrong_root, power_cases), wrong_root, power_cases);
  std::printf("the same decision from the whole recording at once (guitar-tavik-hear): %d of %d\n",
              tool_agrees, all.cases);
  std::printf("analysis cost: %.2f%% of one core (%.3f s CPU for %.1f s of audio)\n",
              audio_s > 0 ? 100 * cpu_s / audio_s : 0.0, cpu_s, audio_s);
  std::printf(
      "decision after the onset: median %.0f ms, 95th percentile %.0f ms, max %.0f ms "
      "(10 ms blocks)\n",
      Percentile(latency_ms, 0.5), Percentile(latency_ms, 0.95), Percentile(latency_ms, 1.0));
  tuning.Print();
  reasons.Print();
  if (wide) {
    kinds.Print();
    std::printf("rendering: %.1f s CPU for %d cases (lv2file's processes not counted)\n", render_s,
                all.cases);
  }
  if (onsets) {
    std::printf(
        "onsets: detector, first onset error against the truth (median |e|, 95th "
        "percentile |e|), missed strums, onsets in silence, decisions right from it\n");
    for (const char* method : methods) {
      std::vector<double> abs_error;
      int early = 0;
      for (double e : onset_error_ms[method]) {
        abs_error.push_back(std::abs(e));
        early += e < -20;
      }
      std::printf(
          "  %-9s |e| median %5.1f ms  95%% %6.1f ms  >20 ms early %3d  missed %3d  "
          "in silence %3d  right %.1f%%\n",
          method, Percentile(abs_error, 0.5), Percentile(abs_error, 0.95), early,
          onset_missed[method], onset_false[method], pct(onset_right[method], all.cases));
    }
  }
  return 0;
}

// Hears a strummed guitar chord in a stream of microphone samples and names the power chord it
// heard, or says that what it heard is not one. Knows nothing of windows or sound servers: it is
// fed blocks of samples and returns decisions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "listen/heard.h"
#include "listen/strum_parameters.h"

namespace tavik::listen {

class StrumAnalyzer;
class OnsetDetector;
struct Onset;
struct StrumFeatures;

class StrumListener {
 public:
  // Any usual rate (44100, 48000, 16000...); the parameters are the shipped hearing's unless the
  // corpus is tuning them.
  explicit StrumListener(int sample_rate, const Parameters& parameters = {});
  ~StrumListener();
  StrumListener(const StrumListener&) = delete;
  StrumListener& operator=(const StrumListener&) = delete;

  // Mono samples in [-1, 1], any block size. Returns the decision about a strum once, as soon
  // as enough of it has been heard, else nullopt; a strum not named a power chord may come again
  // as a second look (Heard::second_look) that names one. Sound from the first sample on is a strum
  // too (struck before the input opened, or still ringing), unless a strum follows it soon; a rise
  // that leaves only silence (a click) is none, and neither is one out of digital silence into a
  // steady sound that notes explain little of (the room, at the opening or after a file's
  // padding). A weak rise over a ring (Onset::weak) is told only as a power chord new to it.
  std::optional<Heard> Feed(std::span<const float> samples);
  // Decides about a strum whose onset was heard but whose sound ended before enough of it came
  // (the end of a file); nullopt when no strum is pending.
  std::optional<Heard> Finish();
  double LevelDbfs() const;  // RMS of the last 50 ms, for a level meter
  void Reset();              // forget everything (a new question)

  // A second look at the last strum is still to come.
  bool LooksAgain() const { return second_look_from_ >= 0; }
  // A strum's decision, or its second look, is still to come: its samples are wanted as they
  // arrive. Otherwise nothing is due until an onset, and the analysis can wait for more of them.
  bool StrumPending() const { return pending_onset_ >= 0 || LooksAgain(); }

  // Samples fed since construction or Reset, and the onset of the last strum decided (or -1).
  std::int64_t SamplesFed() const { return fed_; }
  std::int64_t LastOnset() const { return last_onset_; }
  // Analyses made since construction or Reset: what the listening costs, for its tests.
  std::int64_t Analyses() const { return analyses_; }
  // Each analysis's features are copied into `into` (null: none), for the corpus's trainer.
  void KeepFeatures(StrumFeatures* into) { kept_features_ = into; }

 private:
  void Heed(const Onset& onset);
  std::optional<Heard> DecidePending(std::int64_t end);
  std::optional<Heard> LookAgain();
  std::vector<float> Copy(std::int64_t from, std::int64_t to, std::int64_t end) const;

  int sample_rate_;
  WindowParameters window_;
  double rise_;         // the onset's: a pending strum gives way to a rise as large over it
  double unsure_odds_;  // the decision's: a first look's no where its model was unsure
  std::unique_ptr<StrumAnalyzer> analyzer_;
  std::unique_ptr<OnsetDetector> onsets_;
  std::unique_ptr<float[]> history_;  // ring of the latest samples, for the analysis window
  std::int64_t history_size_;
  std::int64_t fed_ = 0;
  std::int64_t pending_onset_ = -1;
  bool pending_from_silence_ = false;  // may be the room beginning: see Feed
  bool pending_at_start_ = false;      // sound from the first sample
  bool pending_weak_ = false;          // found by the weaker flux: see OnsetParameters
  // The last onset decided was told as a strum with pitch: a weak rise may lie over its ring. Not
  // over the room's floor, whose noise swells as much all the time.
  bool strum_rings_ = false;
  std::int64_t analyses_ = 0;
  int last_told_root_ = -1;       // the root the strum told last was judged on, or -1
  std::int64_t pending_due_ = 0;  // when the pending strum is decided
  double pending_power_ = 0;      // the energy it rose to
  std::int64_t last_onset_ = -1;
  std::int64_t second_look_from_ = -1;  // where the second look's window begins, -1 none
  std::int64_t second_look_onset_ = -1;
  std::vector<float> second_look_before_;
  // The first look's odds on the root it judged, weighed into the second's (-1: none judged).
  int first_look_root_ = -1;
  double first_look_odds_ = 0;
  StrumFeatures* kept_features_ = nullptr;
};

// The first strum's decision as the window settles it, from what a listener returns as it is
// fed: its first look, or the second look that replaces it; nothing of a later strum. A sound no
// notes explain (a knock, a cough) is no strum, as on the window's line: it stands only until a
// strum comes.
class FirstStrumDecision {
 public:
  // After each Feed, with what it returned: true when that is now the first strum's decision.
  bool Take(const std::optional<Heard>& decision, const StrumListener& listener) {
    const bool taken = decision && (!heard_ || (IsNoStrum(*heard_) && !IsNoStrum(*decision)) ||
                                    (decision->second_look && !settled_));
    if (taken) heard_ = decision;
    // Settled for good: a later strum's second look is not the first strum's.
    settled_ = settled_ || (heard_.has_value() && !IsNoStrum(*heard_) && !listener.LooksAgain());
    return taken;
  }
  // At the recording's end: a strum whose sound ended before enough of it came is decided now,
  // when it would be the first (nothing before it, or only a sound with no pitch). True as Take.
  bool TakeLast(StrumListener& listener) {
    return (!heard_ || IsNoStrum(*heard_)) && Take(listener.Finish(), listener);
  }
  const std::optional<Heard>& heard() const { return heard_; }
  // Nothing more can change it: what follows need not be heard.
  bool settled() const { return settled_; }

 private:
  std::optional<Heard> heard_;
  bool settled_ = false;
};

// The first strum of a recording fed in blocks, decided as the window decides a capture: from
// its first sample, in the capture's blocks. Only so much of a recording is heard: a file of any
// length, or an endless stream, is decided in bounded time and memory.
class RecordingListener {
 public:
  static constexpr double kHeardS = 60;  // nothing decided in this much of it: silent

  explicit RecordingListener(int sample_rate, const Parameters& parameters = {});
  ~RecordingListener();
  RecordingListener(const RecordingListener&) = delete;
  RecordingListener& operator=(const RecordingListener&) = delete;

  // Mono samples of the recording in order, any block size. True once the decision is made:
  // what follows would change nothing and need not be read.
  bool Feed(std::span<const float> samples);
  // The decision: the first strum's, or silent.
  Heard Finish();

 private:
  StrumListener listener_;
  std::int64_t longest_;
  std::int64_t heard_ = 0;
  FirstStrumDecision first_;
};

// The whole-file decision, as the window would decide it: the first strum's verdict, or silent.
Heard HearFirstStrum(std::span<const float> samples, int sample_rate,
                     const Parameters& parameters = {});

}  // namespace tavik::listen

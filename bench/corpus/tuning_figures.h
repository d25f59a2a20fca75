// The tuning line's figures: how far the tuning heard in a strum lies from the one it was played
// at, and how often the line would say the guitar is out of tune.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bench/corpus/corpus.h"
#include "listen/heard.h"

namespace tavik::corpus {

// The tuning a case's guitar plays at: its detune, its strings' own errors, and the tuning its
// sample set plays each note at by itself (a SoundFont's samples lie a few cents off, each
// patch its own way). That last is measured on the note struck alone, undetuned and dry, over
// the quarter second the listening hears of a strum: the peak of its fundamental, with no other
// note's partials beside it, placed in 1-cent steps.
class PlayedTuning {
 public:
  // Its own renderer: a SoundFont synthesizer carries state from note to note, and the cases'
  // own renderings stay as they are without these notes between them.
  explicit PlayedTuning(const std::string& soundfont) : renderer_(soundfont) {}
  struct Played {
    double cents = 0;  // against A = 440 Hz, the mean over the case's strings
    // From its lowest string's to its highest's, or between a string's own partials if more.
    double spread = 0;
  };
  // None for a recording, noise or silence (nothing is played at a known tuning), or when a note
  // cannot be placed.
  std::optional<Played> Of(const Case& c);

 private:
  // The note's tuning alone, and how far apart its partials lie.
  std::optional<Played> Own(const Case& c, int note, int velocity);
  Renderer renderer_;
  std::map<std::tuple<std::string, std::string, bool, int, int, int>, std::optional<Played>> own_;
};

class TuningFigures {
 public:
  // One strum of `source` played at `played`, heard as `heard`.
  void AddStrum(const std::string& source, const PlayedTuning::Played& played,
                const listen::Heard& heard);
  // A guitar strummed after each other, played at `played` (the mean of its strums', and the
  // largest spread): what the line said after each.
  void AddGuitar(const PlayedTuning::Played& played, const std::vector<std::optional<int>>& said);
  void Print() const;

 private:
  struct Strums {
    int cases = 0, measured = 0;
    std::vector<double> errors;  // cents heard less cents played
  };
  Strums all_;
  std::map<std::string, Strums> by_source_;
  int off_ = 0, off_right_ = 0;  // strums over 20 cents off; heard on its side within 5 cents
  int off_true_ = 0, off_true_right_ = 0;  // those of them whose strings agree
  int in_tune_ = 0, in_tune_said_ = 0;     // strums within 10 cents; the line said on them alone
  int in_tune_true_ = 0, in_tune_true_said_ = 0;  // those of them whose strings agree
  int between_ = 0, between_said_ = 0;            // strums 10..20 cents off
  int guitars_off_ = 0, guitars_off_right_ = 0, guitars_off_said_ = 0;
  int guitars_in_tune_ = 0, guitars_in_tune_said_ = 0;
  int guitars_off_true_ = 0, guitars_off_true_right_ = 0;  // of them those whose strings agree
  int guitars_in_tune_true_ = 0, guitars_in_tune_true_said_ = 0;
  int guitars_between_ = 0, guitars_between_said_ = 0;
  int beyond_ = 0;  // strums and guitars nearer the next semitone's tuning: left out
};

}  // namespace tavik::corpus

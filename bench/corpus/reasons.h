// Why a near miss was not the chord asked, against what it was: by kind of near miss, how often
// the reason the listening gives is the right one and how often another, with the targets
// beside the figures.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "bench/corpus/corpus.h"
#include "listen/heard.h"

namespace tavik::corpus {

// The reason the analysis itself should give a case heard as no power chord, for the reasons'
// model to learn: a third, a lower string, no fifth, a single note, or none (a power chord missed,
// a fourth, a sus chord, a shape a fret off, a recording); nullopt for noise and silence.
std::optional<listen::Why> LearnedReasonOf(const Case& c);

class ReasonTable {
 public:
  // A case as heard. A power chord counts twice, as the answer to a question on the chord a fret
  // away and on the chord a string over; a near miss as the answer to one on its root.
  void Add(const Case& c, const listen::Heard& heard);
  void Print() const;

 private:
  struct Tally {
    int cases = 0, right = 0, wrong = 0;
    std::map<listen::Why, int> given;  // the reasons given, "-" for none
    int as_asked = 0;                  // of "-", those heard as the chord asked
  };
  static void PrintGiven(const Tally& t);
  void Count(const std::string& kind, listen::Why right, const listen::Heard& heard, int asked);
  std::map<std::string, Tally> targeted_;  // the kinds a reason is right for
  std::map<std::string, Tally> others_;
};

}  // namespace tavik::corpus

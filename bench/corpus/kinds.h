// The wide corpus's table: right, false power chords and wrong roots by each kind of playing
// (position, tuning, chain, room, level, ringing previous chord, sample set, onset), with the
// targets beside the figures.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench/corpus/corpus.h"
#include "listen/heard.h"

namespace tavik::corpus {

class KindTable {
 public:
  void Add(const Case& c, const listen::Heard& heard);
  void Print() const;

 private:
  struct Tally {
    int cases = 0, right = 0;
    int non_power = 0, as_power = 0;  // cases that are no power chord, and those named one
    int power = 0, wrong_root = 0;    // power chords, and those named with another root
    void Add(bool right, bool is_power, const listen::Heard& heard, int root);
  };
  std::vector<std::string> dimensions_;  // in the order the cases name them
  std::map<std::string, std::map<std::string, Tally>> by_kind_;
  Tally all_;
};

}  // namespace tavik::corpus

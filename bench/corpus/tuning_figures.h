// The tuning line's figures: how far the tuning heard in a strum lies from the one it was played
// at, and how often the line would say the guitar is out of tune.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "listen/heard.h"

namespace tavik::corpus {

class TuningFigures {
 public:
  // One strum of `source`, its guitar tuned `detune` cents off, heard as `heard`.
  void AddStrum(const std::string& source, double detune, const listen::Heard& heard);
  // A guitar tuned `detune` cents off strummed after each other: what the line said after each.
  void AddGuitar(double detune, const std::vector<std::optional<int>>& said);
  void Print() const;

 private:
  struct Strums {
    int cases = 0, measured = 0;
    std::vector<double> errors;  // cents heard less cents played
  };
  Strums all_;
  std::map<std::string, Strums> by_source_;
  int off_ = 0, off_right_ = 0;   // strums over 20 cents off; heard on its side within 5 cents
  int in_tune_ = 0, in_tune_said_ = 0;  // strums within 10 cents; the line said on them alone
  int between_ = 0, between_said_ = 0;  // strums 10..20 cents off
  int guitars_off_ = 0, guitars_off_right_ = 0, guitars_off_said_ = 0;
  int guitars_in_tune_ = 0, guitars_in_tune_said_ = 0;
  int guitars_between_ = 0, guitars_between_said_ = 0;
};

}  // namespace tavik::corpus

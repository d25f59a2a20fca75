// Judge mode on the wide corpus, played as a drill hears it: the real drill asks its questions in
// its own order through the real judge, on a clock that moves by the sound; for each question a
// learner strums a few of the corpus's wrong chords and near misses, then (or instead) the chord
// asked, all on the chord asked's guitar, amp and room, into one stream that the listener hears
// as the window's hearing does, the last chord ringing or damped under the next. Prints the judge's
// verdicts against what was played.
#pragma once

#include <string>

#include "bench/corpus/corpus.h"
#include "listen/strum_parameters.h"

namespace tavik::corpus {

struct JudgeRunOptions {
  int first = 0;  // the wide corpus's seeds from here,
  int count = 6000;
  std::string half = "held-out";  // tune, held-out, all or fresh (first already moved to them)
  bool wrong = false;             // also a line for each strum the judge got wrong
};

// Returns the program's exit status: 0 when the run completed, 1 when a case could not be
// rendered (said on stderr).
int RunJudge(Renderer& renderer, const listen::Parameters& parameters,
             const JudgeRunOptions& options);

}  // namespace tavik::corpus

#include "drill/drill.h"

#include <algorithm>

namespace tavik::drill {

void Drill::PressCommand1() {
  if (state_.phase == DrillPhase::Ask) {
    PoseQuestion(/*advance=*/true);
  } else {
    GiveVerdict(/*played=*/true);
  }
  Flip();
}

void Drill::PressCommand2() {
  if (state_.phase == DrillPhase::Ask) {
    PoseQuestion(/*advance=*/false);
  } else {
    GiveVerdict(/*played=*/false);
  }
  Flip();
}

void Drill::Flip() {
  state_.phase = state_.phase == DrillPhase::Ask ? DrillPhase::Judge : DrillPhase::Ask;
}

void Drill::PoseQuestion(bool advance) {
  if (state_.OrderPos <= kChordCount - 1) {
    state_.CurrentChord = PresentOrder[static_cast<std::size_t>(state_.OrderPos)];
  } else {
    // The whole order has been asked: start it again. With nothing missed the chord asked last
    // stays; otherwise "OK" restarts the order at its head and "NG" goes to the lowest missed one.
    state_.OrderPos = 0;
    const auto missed = std::find(state_.NgMark.begin(), state_.NgMark.end(), 1);
    if (missed != state_.NgMark.end()) {
      state_.CurrentChord =
          advance ? PresentOrder[0] : static_cast<ChordIndex>(missed - state_.NgMark.begin());
    }
  }
  display_.SetPromptText(PromptOf(state_.CurrentChord));
  display_.SetStatusText(kQuestionText);
  display_.SetCommand1Caption(kOkCaption);
  display_.SetCommand2Caption(kNgCaption);
  if (advance) ++state_.OrderPos;
  display_.ShowPicture(kWaitingPicture);
  display_.RefreshPicture();
  if (listening_ != nullptr) listening_->Listen(state_.CurrentChord);
}

void Drill::GiveVerdict(bool played) {
  // Before anything else of the verdict: the chord about to sound must not be heard.
  if (listening_ != nullptr) listening_->StopListening();
  const auto chord = static_cast<std::size_t>(state_.CurrentChord);
  display_.SetStatusText(played ? kPlayedText : kMissedText);
  (played ? state_.OkMark : state_.NgMark)[chord] = 1;
  player_.PlayPowerChord(state_.CurrentChord);
  display_.ShowPicture(DiagramOf(state_.CurrentChord));
  display_.SetCommand1Caption(kOkCaption);
  display_.SetCommand2Caption(kOkCaption);
}

}  // namespace tavik::drill

// The question-and-verdict cycle worked by the two drill buttons.
#pragma once

#include <array>
#include <cstdint>

#include "drill/chord_player.h"
#include "drill/chord_set.h"
#include "drill/display.h"
#include "drill/listening.h"

namespace tavik::drill {

// Ask: the next press poses a question. Judge: the next press records a verdict.
enum class DrillPhase { Ask, Judge };

struct DrillState {
  DrillPhase phase = DrillPhase::Ask;
  std::int16_t OrderPos = 0;  // position in PresentOrder of the next question, 0..7
  ChordIndex CurrentChord = 0;
  // Flags, not counts: a chord can carry both.
  std::array<int, kChordCount> OkMark{};
  std::array<int, kChordCount> NgMark{};
};

inline constexpr std::string_view kQuestionText = "コードは押さえられましたか？";
inline constexpr std::string_view kPlayedText = "おめでとうございます！！";
inline constexpr std::string_view kMissedText = "ざんねんです！！";
inline constexpr std::string_view kOkCaption = "OK";
inline constexpr std::string_view kNgCaption = "NG";

class Drill {
 public:
  // `listening`, when given, hears the guitar from each question to its verdict.
  Drill(Display& display, ChordPlayer& player, Listening* listening = nullptr)
      : display_(display), player_(player), listening_(listening) {}

  // Click of Command1 ("OK"): in Ask poses the next question of the order, in Judge "played it".
  void PressCommand1();
  // Click of Command2 ("NG"): in Ask poses a question without advancing, in Judge "missed it".
  void PressCommand2();

  const DrillState& state() const { return state_; }

 private:
  void PoseQuestion(bool advance);
  void GiveVerdict(bool played);
  void Flip();

  Display& display_;
  ChordPlayer& player_;
  Listening* listening_;
  DrillState state_;
};

}  // namespace tavik::drill

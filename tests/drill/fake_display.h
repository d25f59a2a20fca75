// Records every display operation and chord as one line of a log, in call order.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "drill/chord_player.h"
#include "drill/display.h"
#include "drill/listening.h"

namespace tavik::drill::testing {

// One log is shared by the display, player and listening fakes, so a test can check the order of
// calls across them. They keep references to it, so it must be declared before them and outlive
// them.
class EventLog {
 public:
  void Add(std::string line) { lines.push_back(std::move(line)); }
  // Public so that a test can clear it between presses and compare only what the next press adds.
  std::vector<std::string> lines;
};

class FakeDisplay : public Display {
 public:
  explicit FakeDisplay(EventLog& log) : log_(log) {}

  void SetPromptText(std::string_view text) override { Add("prompt", text); }
  void SetStatusText(std::string_view text) override { Add("status", text); }
  void SetCommand1Caption(std::string_view text) override { Add("command1", text); }
  void SetCommand2Caption(std::string_view text) override { Add("command2", text); }
  void ShowPicture(std::string_view relative_path) override {
    // Checked before logging, so a picture that fails leaves no "picture" line and the log ends at
    // the last call that succeeded.
    if (broken_pictures.count(std::string(relative_path))) {
      throw PictureError(std::string(relative_path), "damaged");
    }
    Add("picture", relative_path);
  }
  void RefreshPicture() override { log_.Add("refresh"); }
  void ShowMessageBox(std::string_view text) override { Add("box", text); }
  void CloseWindow() override { log_.Add("close"); }

  // Paths that fail to show, matched as whole strings, for example "\DAT\DEL.gif". Empty by
  // default, so every picture shows.
  std::set<std::string> broken_pictures;

 private:
  void Add(std::string_view what, std::string_view text) {
    log_.Add(std::string(what) + " " + std::string(text));
  }
  EventLog& log_;
};

class FakePlayer : public ChordPlayer {
 public:
  explicit FakePlayer(EventLog& log) : log_(log) {}
  void PlayPowerChord(ChordIndex chord) override {
    // ChordAt throws for an index outside the table, so a bad chord fails the test instead of
    // being logged.
    log_.Add("play " + std::string(ChordAt(chord).name));
  }

 private:
  EventLog& log_;
};

class FakeListening : public Listening {
 public:
  explicit FakeListening(EventLog& log) : log_(log) {}
  void Listen(ChordIndex chord) override { log_.Add("listen " + std::string(ChordAt(chord).name)); }
  void StopListening() override { log_.Add("stop listening"); }
  // A later call replaces the earlier callback, and an empty one makes Hear do nothing.
  void TellStrums(StrumHeardCallback heard) override { heard_ = std::move(heard); }

  // A strum heard, told whether or not a question waits: the listener must see to that.
  void Hear(StrumHeard strum) {
    if (heard_) heard_(strum);
  }

 private:
  EventLog& log_;
  StrumHeardCallback heard_;
};

}  // namespace tavik::drill::testing

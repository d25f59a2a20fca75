// The hearing worker's promises to the window and the capture: the hearing is made on the
// worker's thread, so nobody waits for it; ending a question never waits for an analysis, drops
// what is queued for it and delivers none of its results; each question starts on a reset
// hearing; a full queue drops its oldest samples and counts them; levels come fifteen times a
// second with the period's peak; with no strum pending the worker waits for more sound before it
// wakes. The hearing is a fake that records what it is fed.
#include "listen/hearing_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "listen/module/hearing.h"

namespace tavik::listen {
namespace {

using namespace std::chrono_literals;

// A small rate keeps the numbers readable: the queue holds 1500 samples, a level period is 100
// and the worker wakes for 30 while a strum is pending, for 150 otherwise.
constexpr int kRate = 1500;
// A sample of this value is a strum: the fake hears an A5 in the block that holds it.
constexpr float kStrum = 0.5f;
constexpr double kFakeRmsDbfs = -33;

// Everything the fake hearing and the callbacks saw, for the test to wait on.
struct Board {
  struct Fed {
    int resets;  // Reset calls before this Feed
    std::vector<float> samples;
  };

  std::mutex mutex;
  std::condition_variable changed;
  bool hold_making = false;   // the making waits while set
  bool hold_feeding = false;  // Feed waits while set
  bool feeding = false;
  // The fake has a strum pending from its first sample on, unless this is set: then only once it
  // has been fed a strum.
  bool quiet_until_strum = false;
  bool strum_fed = false;
  int pending_asked = 0;  // the worker asks after each block, holding its lock until it sleeps
  int resets = 0;
  std::vector<Fed> fed;
  std::thread::id made_on;
  std::thread::id fed_on;
  std::vector<std::pair<std::uint64_t, Heard>> heard;
  std::vector<std::pair<std::uint64_t, Level>> levels;
  std::vector<std::string> unavailable;
  std::vector<std::thread::id> delivered_on;

  template <typename Predicate>
  bool WaitFor(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, predicate);
  }
  void Set(bool Board::*flag, bool value) {
    {
      std::lock_guard lock(mutex);
      this->*flag = value;
    }
    changed.notify_all();
  }
  std::vector<float> AllFed() {
    std::lock_guard lock(mutex);
    std::vector<float> all;
    for (const Fed& f : fed) all.insert(all.end(), f.samples.begin(), f.samples.end());
    return all;
  }
  std::size_t FedCount() {
    std::size_t count = 0;
    for (const Fed& f : fed) count += f.samples.size();
    return count;
  }
};

class FakeHearing final : public listen_module::Hearing {
 public:
  explicit FakeHearing(Board& board) : board_(board) {}
  std::optional<Heard> Feed(std::span<const float> samples) override {
    std::unique_lock lock(board_.mutex);
    board_.fed_on = std::this_thread::get_id();
    board_.feeding = true;
    board_.changed.notify_all();
    board_.changed.wait(lock, [&] { return !board_.hold_feeding; });
    board_.feeding = false;
    board_.fed.push_back({board_.resets, {samples.begin(), samples.end()}});
    board_.changed.notify_all();
    for (const float sample : samples) {
      if (sample == kStrum) {
        board_.strum_fed = true;
        return Heard{HeardKind::kPowerChord, 9};
      }
    }
    return std::nullopt;
  }
  double LevelDbfs() const override { return kFakeRmsDbfs; }
  bool StrumPending() const override {
    std::lock_guard lock(board_.mutex);
    ++board_.pending_asked;
    board_.changed.notify_all();
    return !board_.quiet_until_strum || board_.strum_fed;
  }
  void Reset() override {
    std::lock_guard lock(board_.mutex);
    ++board_.resets;
  }

 private:
  Board& board_;
};

MakeHearing MakeFake(Board& board) {
  return [&board]() -> sound::Result<std::unique_ptr<listen_module::Hearing>> {
    std::unique_lock lock(board.mutex);
    board.made_on = std::this_thread::get_id();
    board.changed.notify_all();
    board.changed.wait(lock, [&] { return !board.hold_making; });
    return std::unique_ptr<listen_module::Hearing>(std::make_unique<FakeHearing>(board));
  };
}

HearingWorker::Callbacks Record(Board& board) {
  const auto note = [&board](auto& list, auto value) {
    {
      std::lock_guard lock(board.mutex);
      list.push_back(std::move(value));
      board.delivered_on.push_back(std::this_thread::get_id());
    }
    board.changed.notify_all();
  };
  return {
      [&board, note](std::uint64_t question, Heard heard) {
        note(board.heard, std::pair(question, heard));
      },
      [&board, note](std::uint64_t question, Level level) {
        note(board.levels, std::pair(question, level));
      },
      [&board, note](const std::string& why) { note(board.unavailable, why); },
  };
}

std::vector<float> Samples(std::size_t count, float value = 0.01f) {
  return std::vector<float>(count, value);
}

TEST(HearingWorkerTest, TheHearingIsMadeOnTheWorkersThreadAndHearsWhatCameMeanwhile) {
  Board board;
  board.hold_making = true;  // a slow module load and planning
  HearingWorker worker(kRate, MakeFake(board));
  worker.Prepare(Record(board));  // returns though the making is held
  ASSERT_TRUE(board.WaitFor([&] { return board.made_on != std::thread::id(); }));
  EXPECT_NE(board.made_on, std::this_thread::get_id());
  EXPECT_EQ(worker.Unavailable(), std::nullopt);

  const std::uint64_t question = worker.BeginQuestion();
  std::vector<float> strum = Samples(200);
  strum[120] = kStrum;
  EXPECT_TRUE(worker.Push(strum));  // queued while the hearing is being made
  board.Set(&Board::hold_making, false);
  ASSERT_TRUE(board.WaitFor([&] { return !board.heard.empty(); }));
  std::lock_guard lock(board.mutex);
  EXPECT_EQ(board.heard[0].first, question);
  EXPECT_EQ(board.heard[0].second.root, 9);
  EXPECT_EQ(board.fed_on, board.made_on);
  for (const std::thread::id on : board.delivered_on) EXPECT_EQ(on, board.made_on);
}

TEST(HearingWorkerTest, EndingAQuestionNeverWaitsForTheAnalysisAndDeliversNothingOfIt) {
  Board board;
  HearingWorker worker(kRate, MakeFake(board));
  worker.Prepare(Record(board));
  board.Set(&Board::hold_feeding, true);  // an analysis that takes its time
  worker.BeginQuestion();
  std::vector<float> strum = Samples(50);
  strum[10] = kStrum;
  ASSERT_TRUE(worker.Push(strum));
  ASSERT_TRUE(board.WaitFor([&] { return board.feeding; }));

  // Neither the capture nor the window waits while the strum is being analysed.
  EXPECT_TRUE(worker.Push(Samples(50)));
  EXPECT_EQ(worker.EndQuestion(), 0);
  EXPECT_FALSE(worker.Push(Samples(50))) << "taken with no question waiting";
  const std::uint64_t next = worker.BeginQuestion();
  EXPECT_TRUE(worker.Push(Samples(50, 0.02f)));
  {
    std::lock_guard lock(board.mutex);
    EXPECT_TRUE(board.feeding) << "the calls above waited for the analysis";
  }

  board.Set(&Board::hold_feeding, false);
  ASSERT_TRUE(board.WaitFor([&] { return board.FedCount() >= 100; }));
  std::lock_guard lock(board.mutex);
  EXPECT_TRUE(board.heard.empty()) << "the ended question's strum was delivered";
  // What was queued behind the strum went with its question; the next question's samples came
  // to a hearing reset for it.
  ASSERT_EQ(board.fed.size(), 2U);
  EXPECT_EQ(board.fed[1].samples, Samples(50, 0.02f));
  EXPECT_EQ(board.fed[1].resets, board.fed[0].resets + 1);
  for (const auto& [question, level] : board.levels) EXPECT_EQ(question, next);
}

TEST(HearingWorkerTest, EachQuestionIsHeardOnAHearingResetForIt) {
  Board board;
  HearingWorker worker(kRate, MakeFake(board));
  worker.Prepare(Record(board));
  // Each question's samples carry its number; a question with nothing captured costs no reset.
  const std::vector<int> pushes = {3, 1, 0, 2};
  std::size_t expected = 0;
  for (std::size_t q = 0; q < pushes.size(); ++q) {
    worker.BeginQuestion();
    for (int i = 0; i < pushes[q]; ++i) {
      ASSERT_TRUE(worker.Push(Samples(40, static_cast<float>(q + 1))));
      expected += 40;
    }
    ASSERT_TRUE(board.WaitFor([&] { return board.FedCount() == expected; }));
    worker.EndQuestion();
  }
  std::lock_guard lock(board.mutex);
  int last_question = 0;
  int resets_before = 0;
  for (const Board::Fed& fed : board.fed) {
    const int question = static_cast<int>(fed.samples.front());
    if (question != last_question) {
      EXPECT_GT(fed.resets, resets_before) << "question " << question << " began unreset";
      resets_before = fed.resets;
      last_question = question;
    }
    EXPECT_EQ(fed.resets, resets_before) << "question " << question << " reset midway";
  }
  EXPECT_EQ(board.resets, 3);
}

struct OverflowCase {
  const char* what;
  std::vector<std::size_t> blocks;  // pushed while nothing is taken out
  std::int64_t dropped;
};

TEST(HearingWorkerTest, AFullQueueDropsTheOldestAndCountsThem) {
  const OverflowCase cases[] = {
      {"filled exactly", {1000, 500}, 0},
      {"one over", {1000, 501}, 1},
      {"small blocks, a third too many", {400, 400, 400, 400, 400}, 500},
      {"one block longer than the queue", {100, 2000}, 600},
  };
  for (const OverflowCase& c : cases) {
    Board board;
    board.hold_making = true;  // nothing is taken out meanwhile
    HearingWorker worker(kRate, MakeFake(board));
    worker.Prepare(Record(board));
    worker.BeginQuestion();
    // Numbered samples: what is fed says which were kept.
    std::vector<float> pushed;
    for (const std::size_t size : c.blocks) {
      std::vector<float> block(size);
      std::iota(block.begin(), block.end(), static_cast<float>(pushed.size()));
      pushed.insert(pushed.end(), block.begin(), block.end());
      ASSERT_TRUE(worker.Push(block)) << c.what;
    }
    EXPECT_EQ(worker.Dropped(), c.dropped) << c.what;
    board.Set(&Board::hold_making, false);
    const std::vector<float> kept(pushed.begin() + c.dropped, pushed.end());
    ASSERT_TRUE(board.WaitFor([&] { return board.FedCount() == kept.size(); })) << c.what;
    EXPECT_EQ(board.AllFed(), kept) << c.what;
    EXPECT_EQ(worker.EndQuestion(), c.dropped) << c.what;
    EXPECT_EQ(worker.Dropped(), c.dropped) << c.what;
  }
}

TEST(HearingWorkerTest, LevelsComeFifteenTimesASecondWithEachPeriodsPeak) {
  Board board;
  HearingWorker worker(kRate, MakeFake(board));
  worker.Prepare(Record(board));
  const std::uint64_t question = worker.BeginQuestion();
  std::vector<float> second = Samples(kRate, 0.01f);
  second[250] = -0.25f;  // in the third period
  // In capture-sized pieces, none of which ends on a period's end.
  for (std::size_t at = 0; at < second.size(); at += 70) {
    const std::size_t size = std::min<std::size_t>(70, second.size() - at);
    ASSERT_TRUE(worker.Push(std::span<const float>(second).subspan(at, size)));
  }
  ASSERT_TRUE(board.WaitFor([&] { return board.levels.size() == 15; }));
  std::lock_guard lock(board.mutex);
  for (std::size_t i = 0; i < board.levels.size(); ++i) {
    const auto& [tag, level] = board.levels[i];
    EXPECT_EQ(tag, question);
    EXPECT_EQ(level.rms_dbfs, kFakeRmsDbfs);
    EXPECT_NEAR(level.peak_dbfs, i == 2 ? -12.04 : -40.0, 0.01) << "period " << i;
  }
}

TEST(HearingWorkerTest, WithNoStrumPendingTheWorkerWakesForATenthOfASecondOfSound) {
  Board board;
  board.quiet_until_strum = true;
  HearingWorker worker(kRate, MakeFake(board));
  worker.Prepare(Record(board));
  worker.BeginQuestion();
  // Fed as it comes until the hearing has said that no strum is pending.
  ASSERT_TRUE(worker.Push(Samples(30)));
  ASSERT_TRUE(board.WaitFor([&] { return board.pending_asked == 1; }));
  ASSERT_TRUE(worker.Push(Samples(40)));  // more than a pending strum's wake: left queued
  std::vector<float> strum = Samples(110);
  strum.back() = kStrum;
  ASSERT_TRUE(worker.Push(strum));
  // Asked after the 30, and after each piece of the 150 (cut at the level period's end).
  ASSERT_TRUE(board.WaitFor([&] { return board.pending_asked == 3; }));
  // Its strum pending, the hearing gets the next samples as they come.
  ASSERT_TRUE(worker.Push(Samples(40)));
  ASSERT_TRUE(board.WaitFor([&] { return board.FedCount() == 220; }));
  std::lock_guard lock(board.mutex);
  std::vector<std::size_t> sizes;
  for (const Board::Fed& fed : board.fed) sizes.push_back(fed.samples.size());
  // Cut where each level period ends, at 100 and 200; the 40 and the 110 in one wake.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{30, 70, 80, 20, 20}));
}

TEST(HearingWorkerTest, WithoutAHearingItSaysWhyOnceAndRefusesBlocks) {
  Board board;
  HearingWorker worker(kRate, [] {
    return sound::Result<std::unique_ptr<listen_module::Hearing>>::Failure(
        "the listening module is missing");
  });
  worker.Prepare(Record(board));
  ASSERT_TRUE(board.WaitFor([&] { return !board.unavailable.empty(); }));
  EXPECT_EQ(worker.Unavailable(), "the listening module is missing");
  worker.BeginQuestion();
  EXPECT_FALSE(worker.Push(Samples(100)));
  worker.EndQuestion();
  worker.BeginQuestion();
  EXPECT_FALSE(worker.Push(Samples(100)));
  std::lock_guard lock(board.mutex);
  EXPECT_EQ(board.unavailable, std::vector<std::string>{"the listening module is missing"});
}

}  // namespace
}  // namespace tavik::listen

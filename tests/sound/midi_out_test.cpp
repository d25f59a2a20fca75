// The MIDIOut_* layer with recording outputs in place of the real backends.
#include "sound/midi_out.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/sound/recording_output.h"

namespace tavik::sound {
namespace {

using testing::EventLog;
using testing::RecordingOpener;
using testing::ScopedOpeners;

constexpr const char* kDevice = "Test Synth";

class MidiOutLayerTest : public ::testing::Test {
 protected:
  // Takes the length from the list itself, so a test gives too many or too few bytes just by
  // writing them. Tests that need pointer and length to disagree make the raw call instead.
  std::int32_t Put(std::uint32_t handle, std::vector<std::uint8_t> message) {
    return MIDIOut_PutMIDIMessage(handle, message.data(),
                                  static_cast<std::int32_t>(message.size()));
  }

  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  // Declared after log_ because its initializer passes log_ on, and members are built in
  // declaration order.
  ScopedOpeners openers_{{RecordingOpener(log_, kDevice)}};
};

TEST_F(MidiOutLayerTest, OpenGivesAHandleOnlyForANameSomeOpenerServes) {
  const std::uint32_t handle = MIDIOut_OpenA(kDevice);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(log_->outputs_alive, 1);
  // A refused open returns 0 and must not leave an output behind, so the count of live outputs
  // stays at 1.
  EXPECT_EQ(MIDIOut_OpenA("Nothing By This Name"), 0u);
  EXPECT_EQ(MIDIOut_OpenA(nullptr), 0u);
  EXPECT_EQ(log_->outputs_alive, 1);
  MIDIOut_Close(handle);
}

TEST_F(MidiOutLayerTest, DeliversTheFramedMessageOnly) {
  const std::uint32_t handle = MIDIOut_OpenA(kDevice);
  const std::array<unsigned char, 4> program_change{0xC0, 0x1E, 0x00, 0x00};
  // The array has 4 bytes and the call names 3, but a program change has 2, so the log must show
  // C0 1E.
  EXPECT_EQ(MIDIOut_PutMIDIMessage(handle, program_change.data(), 3), kMidiOutOk);
  EXPECT_EQ(Put(handle, {0x90, 0x43, 0x64}), kMidiOutOk);
  EXPECT_NE(Put(handle, {0x43, 0x64}), kMidiOutOk);
  EXPECT_NE(MIDIOut_PutMIDIMessage(handle, nullptr, 3), kMidiOutOk);
  // Converted to an unsigned size, -1 would describe a huge buffer; the call has to fail and log
  // nothing.
  EXPECT_NE(MIDIOut_PutMIDIMessage(handle, program_change.data(), -1), kMidiOutOk);
  EXPECT_EQ(log_->events, (std::vector<std::string>{"C0 1E", "90 43 64"}));
  MIDIOut_Close(handle);
}

TEST_F(MidiOutLayerTest, HandleZeroAndClosedHandlesAreIgnored) {
  const std::uint32_t handle = MIDIOut_OpenA(kDevice);
  ASSERT_EQ(MIDIOut_Close(handle), kMidiOutOk);
  // The close has just logged its silencing messages; clearing them leaves what the stale handles
  // cause.
  log_->events.clear();

  // Three kinds of bad handle: the value of a failed open, one already closed, and one that no
  // open in this test returned.
  for (const std::uint32_t stale : {0u, handle, handle + 1}) {
    SCOPED_TRACE(stale);
    EXPECT_NE(Put(stale, {0x90, 0x43, 0x64}), kMidiOutOk);
    EXPECT_NE(MIDIOut_Close(stale), kMidiOutOk);
  }
  EXPECT_TRUE(log_->events.empty());
}

TEST_F(MidiOutLayerTest, CloseSilencesEveryChannelThenReleasesTheOutput) {
  const std::uint32_t handle = MIDIOut_OpenA(kDevice);
  Put(handle, {0x90, 0x43, 0x64});
  log_->events.clear();

  MIDIOut_Close(handle);

  std::vector<std::string> expected;
  for (int channel = 0; channel < 16; ++channel) {
    // A control change on this channel: 0xB0 | 15 gives BF. Controller 123 is All Notes Off and
    // 120 is All Sound Off, so notes are released before what still rings is cut. The order
    // counts, since the lists are compared element by element: 32 messages for 16 channels.
    const auto status = static_cast<std::uint8_t>(0xB0 | channel);
    expected.push_back(testing::Hex(std::array<std::uint8_t, 3>{status, 123, 0}));
    expected.push_back(testing::Hex(std::array<std::uint8_t, 3>{status, 120, 0}));
  }
  EXPECT_EQ(log_->events, expected);
  EXPECT_EQ(log_->outputs_alive, 0);
}

TEST_F(MidiOutLayerTest, EachHandleNamesItsOwnOutput) {
  auto other_log = std::make_shared<EventLog>();
  // A log for each output, so that what reaches the second can be checked apart from the first.
  ScopedOpeners both({RecordingOpener(log_, kDevice), RecordingOpener(other_log, "Other")});
  const std::uint32_t first = MIDIOut_OpenA(kDevice);
  const std::uint32_t second = MIDIOut_OpenA("Other");
  ASSERT_NE(first, second);

  MIDIOut_Close(first);
  const std::uint32_t third = MIDIOut_OpenA(kDevice);
  // If the number were given out again, a caller still holding the old handle could play on the
  // new output or close it.
  EXPECT_NE(third, first) << "a closed handle must not come back for a new output";

  other_log->events.clear();
  EXPECT_EQ(Put(second, {0x90, 0x4A, 0x64}), kMidiOutOk);
  EXPECT_EQ(other_log->events, (std::vector<std::string>{"90 4A 64"}));
  MIDIOut_Close(second);
  MIDIOut_Close(third);
}

TEST(MidiOutOpenersTest, FirstOpenerWithAnOutputWinsAndTheFirstReasonIsKept) {
  auto log = std::make_shared<EventLog>();
  int later_calls = 0;
  // Asked in list order. "Broken" meets two openers that fail with different reasons, "Good"
  // passes three that do not serve it before the fourth opens, and "Unheard Of" is served by none.
  ScopedOpeners openers({
      [](std::string_view) { return NotServed(); },
      [](std::string_view name) {
        return name == "Broken" ? OpenedOutput::Failure("the first reason") : NotServed();
      },
      [](std::string_view name) {
        return name == "Broken" ? OpenedOutput::Failure("a later reason") : NotServed();
      },
      RecordingOpener(log, "Good"),
      [&](std::string_view) {
        ++later_calls;
        return NotServed();
      },
  });

  EXPECT_EQ(MIDIOut_OpenA("Broken"), 0u);
  EXPECT_EQ(LastOpenFailure(), "the first reason");
  EXPECT_EQ(MIDIOut_OpenA("Unheard Of"), 0u);
  // No opener gave a reason here, so the text must name the device instead of keeping "the first
  // reason" from the open before.
  EXPECT_NE(LastOpenFailure().find("Unheard Of"), std::string::npos) << LastOpenFailure();

  // The failed opens above may have reached the last opener; the count is for the next open alone.
  later_calls = 0;
  const std::uint32_t handle = MIDIOut_OpenA("Good");
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(later_calls, 0) << "openers after the one that opened are not asked";
  MIDIOut_Close(handle);
}

// An output whose port goes away after a number of messages, as an unplugged device does.
class VanishingOutput final : public MidiOutput {
 public:
  VanishingOutput(std::shared_ptr<EventLog> log, int deliverable)
      : log_(std::move(log)), deliverable_(deliverable) {}
  // Logs the message before deciding whether it is delivered, so the log counts attempts. With
  // deliverable 2, the calls return true, true, then false.
  bool Send(std::span<const std::uint8_t> message) override {
    log_->events.push_back(testing::Hex(message));
    return deliverable_-- > 0;
  }
  std::string WhyLost() const override { return "the port was unplugged"; }

 private:
  std::shared_ptr<EventLog> log_;
  int deliverable_;
};

TEST(MidiOutLostOutputTest, SaysSoOnceThenSendsNothingMoreAndStillCloses) {
  auto log = std::make_shared<EventLog>();
  ScopedOpeners openers({[log](std::string_view) {
    return OpenedOutput(std::make_unique<VanishingOutput>(log, 2));
  }});
  const std::uint32_t handle = MIDIOut_OpenA("Port");
  ASSERT_NE(handle, 0u);
  const std::array<unsigned char, 3> note{0x90, 0x40, 0x64};

  ::testing::internal::CaptureStderr();
  std::vector<std::int32_t> results;
  for (int i = 0; i < 6; ++i) results.push_back(MIDIOut_PutMIDIMessage(handle, note.data(), 3));
  // The close still succeeds after the loss, but the silencing messages it would send must not
  // reach the output.
  const std::int32_t closed = MIDIOut_Close(handle);
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(results, (std::vector<std::int32_t>{kMidiOutOk, kMidiOutOk, kMidiOutLost, kMidiOutLost,
                                                kMidiOutLost, kMidiOutLost}));
  // Six puts, three entries: two delivered and the one that failed. The remaining three are
  // answered with kMidiOutLost without a Send.
  EXPECT_EQ(log->events.size(), 3u)
      << "nothing is sent after the first failure, silencing included";
  EXPECT_EQ(closed, kMidiOutOk);
  // Four puts report the loss, yet the line is printed once.
  EXPECT_EQ(stderr_text, "guitar-tavik: sound lost: the port was unplugged\n");
}

}  // namespace
}  // namespace tavik::sound

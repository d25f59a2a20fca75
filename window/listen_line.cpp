#include "window/listen_line.h"

#include <QLabel>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "listen/drill_strums.h"
#include "sound/debug_note.h"
#include "window/announcer.h"
#include "window/fonts.h"

namespace tavik::window {
namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Small enough for the longest line ("C5 ではなく C#5 に聞こえました") to fit the strip.
constexpr double kLinePointSize = 11.0;

}  // namespace

namespace {

using listen::IsChordAsked;

// The input's level, when it is the likelier fault of a strum that is not the chord asked.
std::optional<std::string_view> LevelFault(const listen::Heard& heard, drill::ChordIndex asked,
                                           double peak_dbfs) {
  const auto zone = listen::LevelToBlame(heard, drill::RootNoteOf(asked), peak_dbfs);
  if (!zone) return std::nullopt;
  return *zone == LevelZone::kQuiet ? kTooQuietText : kClippingText;
}

// "A5 ではなく E5": the chord asked, then the power chord heard in its place.
QString AskedButHeard(drill::ChordIndex asked, const listen::Heard& heard) {
  return FromUtf8(drill::ChordAt(asked).name) + QStringLiteral(" ではなく ") +
         QString::fromStdString(listen::HeardName(heard));
}

// Each reason's words after what was heard, in the order of listen::Why; a fret off has two, as
// the chord heard lies above the one asked or below it (text_below, where it differs).
struct WhyText {
  listen::Why why;
  std::string_view text;
  std::string_view text_below;
};
constexpr std::array kWhyTexts = {
    WhyText{listen::Why::kNone, {}, {}},
    WhyText{listen::Why::kFretOff, kFretHighText, kFretLowText},
    WhyText{listen::Why::kWrongString, kWrongStringText, {}},
    WhyText{listen::Why::kThirdRinging, kThirdRingingText, {}},
    WhyText{listen::Why::kLowerString, kLowerStringText, {}},
    WhyText{listen::Why::kNoFifth, kNoFifthText, {}},
    WhyText{listen::Why::kSingleNote, kSingleNoteText, {}},
};
static_assert(listen::IsARowForEachWhy(kWhyTexts), "a text for each reason, in the order of Why");

}  // namespace

QString HeardText(const listen::Heard& heard, drill::ChordIndex asked, double peak_dbfs) {
  // Silence, a knock or a cough is no strum: the line stays as it was.
  if (listen::IsNoStrum(heard)) return {};
  if (const auto fault = LevelFault(heard, asked, peak_dbfs)) return FromUtf8(*fault);
  if (heard.kind == listen::HeardKind::kOther) return FromUtf8(kNotPowerChordText);
  if (heard.root < 0 || heard.root >= 12) return {};
  if (IsChordAsked(heard, asked)) {
    return FromUtf8(kHeardPrefix) + QString::fromStdString(listen::HeardName(heard)) +
           FromUtf8(kHeardRightMark);
  }
  return AskedButHeard(asked, heard) + QStringLiteral(" に聞こえました");
}

QString HeardWhyText(const listen::Heard& heard, drill::ChordIndex asked, double peak_dbfs) {
  QString plain = HeardText(heard, asked, peak_dbfs);
  // The level named instead: it is the likelier fault.
  if (listen::IsNoStrum(heard) || LevelFault(heard, asked, peak_dbfs)) return plain;
  const int asked_root = drill::RootNoteOf(asked) % 12;
  const listen::Why reason = listen::WhyNotAsked(heard, asked_root);
  const auto place = static_cast<std::size_t>(reason);
  if (reason == listen::Why::kNone || place >= kWhyTexts.size()) return plain;
  const WhyText& why = kWhyTexts[place];
  const bool below = (heard.root - asked_root + 12) % 12 != 1;
  const std::string_view words = below && !why.text_below.empty() ? why.text_below : why.text;
  const QString what = heard.kind == listen::HeardKind::kPowerChord ? AskedButHeard(asked, heard)
                                                                    : FromUtf8(kNotPowerChordShort);
  return what + FromUtf8(kWhySeparator) + FromUtf8(words);
}

QString TuningText(int cents) {
  return FromUtf8(kTuningPrefix) + QString::number(std::abs(cents)) +
         FromUtf8(cents < 0 ? kTuningLowText : kTuningHighText);
}

QString TimeText(drill::ChordIndex asked, const std::string& seconds) {
  return FromUtf8(drill::ChordAt(asked).name) + QStringLiteral(" を ") +
         QString::fromStdString(seconds) + QStringLiteral("で弾けました");
}

ListenLine::ListenLine(QWidget* window, std::unique_ptr<sound::Microphone> microphone,
                       std::unique_ptr<listen::HearingWorker> hearing)
    : QObject(nullptr),
      hearing_(std::move(hearing)),
      microphone_(std::move(microphone)),
      line_(new QLabel(window)),
      tuning_line_(new QLabel(window)),
      meter_(new LevelMeter(window)),
      announcer_(new Announcer(window)) {
  line_->setObjectName(QStringLiteral("ListenLine"));
  line_->setGeometry(layout::kListenLine);
  QFont font = LabelFont();
  font.setPointSizeF(kLinePointSize);
  line_->setFont(font);
  line_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  line_->setFocusPolicy(Qt::NoFocus);
  tuning_line_->setObjectName(QStringLiteral("TuningLine"));
  tuning_line_->setGeometry(layout::kTuningLine);
  tuning_line_->setFont(font);
  tuning_line_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  tuning_line_->setFocusPolicy(Qt::NoFocus);

  meter_->setGeometry(layout::kLevelMeter);

  // The module is loaded and the transform planned now, on the hearing's thread: the window
  // never waits for them, and the first strum is answered as fast as the others.
  hearing_->Prepare({
      [this](std::uint64_t session, listen::Heard heard) {
        QMetaObject::invokeMethod(
            this, [this, session, heard] { ShowHeard(session, heard); }, Qt::QueuedConnection);
      },
      [this](std::uint64_t session, listen::Level level) {
        QMetaObject::invokeMethod(
            this, [this, session, peak = level.peak_dbfs] { ShowLevel(session, peak); },
            Qt::QueuedConnection);
      },
      [this](const std::string& why) {
        QMetaObject::invokeMethod(
            this, [this, why] { ShowNoHearing(why); }, Qt::QueuedConnection);
      },
  });
}

ListenLine::~ListenLine() {
  // Nothing is delivered once Stop has returned; the microphone's thread ends with it. The
  // hearing's thread ends before this object does, so none of its answers comes after.
  microphone_->Stop();
  microphone_.reset();
  hearing_.reset();
}

void ListenLine::Listen(drill::ChordIndex chord) {
  session_ = hearing_->BeginQuestion();
  listening_ = true;
  asked_ = chord;
  strum_peak_dbfs_ = kMeterFloorDb;
  counter_.Reset();
  meter_->SetLevel(kMeterFloorDb);
  // Its news may still be on its way to this thread.
  if (const std::optional<std::string> why = hearing_->Unavailable();
      why && !hearing_unavailable_) {
    ShowNoHearing(*why);
  }
  if (hearing_unavailable_) {
    // Nothing could be done with what the input hears: it stays closed.
    meter_->hide();
    SetLine(FromUtf8(kNoHearingText));
    return;
  }
  meter_->show();
  // The question itself is being spoken: the cue only shows.
  SetLine(FromUtf8(kListeningText), false);
  const std::uint64_t session = session_;
  // The microphone's events come on its own thread; each is handed to the window's.
  const auto on_window = [this](auto what) {
    QMetaObject::invokeMethod(this, std::move(what), Qt::QueuedConnection);
  };
  sound::Microphone::Events events;
  // The capture's thread only copies into the hearing's queue.
  events.block = [hearing = hearing_.get()](std::span<const float> samples) {
    hearing->Push(samples);
  };
  events.failed = [on_window, this, session](const std::string& why) {
    on_window([this, session, why] { ShowFailure(session, why); });
  };
  events.nothing_arrives = [on_window, this, session] {
    on_window([this, session] { ShowNothingArrives(session); });
  };
  events.back = [on_window, this, session] { on_window([this, session] { ShowBack(session); }); };
  microphone_->Start(std::move(events));
}

void ListenLine::StopListening() {
  listening_ = false;
  microphone_->Stop();
  // Never waits for an analysis; what is still queued goes with the question.
  const std::int64_t dropped = hearing_->EndQuestion();
  sound::DebugNote("listening queue dropped " + std::to_string(dropped) + " samples");
  if (dropped > 0) {
    std::fprintf(stderr,
                 "guitar-tavik: the listening fell behind and lost %lld ms of the sound input on "
                 "this question; a busy computer may be the cause, close other programs\n",
                 static_cast<long long>(dropped * 1000 / sound::kCaptureRate));
  }
  meter_->SetLevel(kMeterFloorDb);
  // What was heard belonged to the question just answered, and the verdict now speaks for it.
  SetLine(QString(), false);
}

void ListenLine::TellStrums(StrumHeardCallback heard) { strum_heard_ = std::move(heard); }

void ListenLine::ShowAfterVerdict(const QString& text) { SetLine(text, false); }

void ListenLine::ShowHeard(std::uint64_t session, listen::Heard heard) {
  if (session != session_ || !listening_) return;
  const double peak_dbfs = std::exchange(strum_peak_dbfs_, kMeterFloorDb);
  const QString text = HeardWhyText(heard, asked_, peak_dbfs);
  // The tuning said once, when it first shows or changes: after the strum's line when that is
  // news too, so that neither cuts the other off.
  QString tuning_news;
  // A second look is the same strum again: its tuning was counted once.
  if (!heard.second_look && tuning_.Add(heard)) {
    const std::optional<int> said = tuning_.Said();
    tuning_line_->setText(said ? TuningText(*said) : QString());
    sound::DebugNote("tuning line: " + tuning_line_->text().toStdString());
    tuning_news = tuning_line_->text();
  }
  const bool spoken = !text.isEmpty() && SetLine(text, true, tuning_news);
  if (!spoken && !tuning_news.isEmpty()) announcer_->Announce(tuning_news);
  // Told last: a verdict given on it stops this listening.
  const auto count =
      listen::DrillCount(counter_.Count(heard, drill::RootNoteOf(asked_), peak_dbfs));
  if (count && strum_heard_) strum_heard_(*count);
}

void ListenLine::ShowLevel(std::uint64_t session, double peak_dbfs) {
  if (session != session_ || !listening_) return;
  meter_->SetLevel(peak_dbfs);
  if (std::isfinite(peak_dbfs)) strum_peak_dbfs_ = std::max(strum_peak_dbfs_, peak_dbfs);
}

void ListenLine::ShowFailure(std::uint64_t session, const std::string& why) {
  if (session != session_ || hearing_unavailable_) return;
  meter_->SetLevel(kMeterFloorDb);
  meter_->hide();
  SetLine(FromUtf8(kNoMicrophoneText));
  SayOnce("cannot listen: " + why + "; check the desktop's sound input", why);
}

void ListenLine::ShowNothingArrives(std::uint64_t session) {
  if (session != session_ || !listening_ || hearing_unavailable_) return;
  meter_->SetLevel(kMeterFloorDb);
  SetLine(FromUtf8(kNothingArrivesText));
}

void ListenLine::ShowBack(std::uint64_t session) {
  if (session != session_ || !listening_ || hearing_unavailable_) return;
  meter_->show();
  const QString said = line_->text();
  // What was said about the input is over; an answer about a strum stays.
  if (said == FromUtf8(kNoMicrophoneText) || said == FromUtf8(kNothingArrivesText)) {
    SetLine(FromUtf8(kListeningText), false);
  }
}

void ListenLine::ShowNoHearing(const std::string& why) {
  hearing_unavailable_ = true;
  // The input has nothing to feed: closed at once, and every question says so.
  microphone_->Stop();
  meter_->SetLevel(kMeterFloorDb);
  meter_->hide();
  if (listening_) SetLine(FromUtf8(kNoHearingText));
  SayOnce("listening is not available: " + why, why);
}

void ListenLine::SayOnce(const std::string& what, const std::string& why) {
  // Once per reason: the next question would only say the same.
  if (why == last_failure_) return;
  last_failure_ = why;
  std::fprintf(stderr, "guitar-tavik: %s, the drill goes on without it\n", what.c_str());
}

bool ListenLine::SetLine(const QString& text, bool announce, const QString& detail) {
  if (text == line_->text()) return false;
  line_->setText(text);
  sound::DebugNote("listening line: " + text.toStdString());
  if (!announce || text.isEmpty()) return false;
  announcer_->Announce(text, detail);
  return true;
}

}  // namespace tavik::window

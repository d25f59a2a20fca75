#include "window/listen_line.h"

#include <QLabel>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sound/debug_note.h"
#include "sound/sound_module_loader.h"
#include "window/announcer.h"
#include "window/fonts.h"

namespace tavik::window {
namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// About fifteen updates a second: smooth to the eye, and little work for the window's thread.
constexpr std::int64_t kLevelSamples = sound::kCaptureRate / 15;
// Small enough for the longest line ("C5 ではなく C#5 に聞こえました") to fit the strip.
constexpr double kLinePointSize = 11.0;

}  // namespace

QString HeardText(const listen::Heard& heard, drill::ChordIndex asked, double peak_dbfs) {
  // A knock or a cough is no strum: the line stays as it was.
  if (heard.kind == listen::HeardKind::kOther && !heard.pitched) return {};
  const bool right =
      heard.kind == listen::HeardKind::kPowerChord && heard.root == drill::RootNoteOf(asked) % 12;
  if (heard.kind != listen::HeardKind::kSilent && !right) {
    const LevelZone zone = ZoneOf(peak_dbfs);
    if (zone == LevelZone::kQuiet) return FromUtf8(kTooQuietText);
    if (zone == LevelZone::kClipping) return FromUtf8(kClippingText);
  }
  switch (heard.kind) {
    case listen::HeardKind::kSilent:
      return {};
    case listen::HeardKind::kOther:
      return FromUtf8(kNotPowerChordText);
    case listen::HeardKind::kPowerChord:
      break;
  }
  if (heard.root < 0 || heard.root >= 12) return {};
  const QString name = QString::fromStdString(listen::HeardName(heard));
  if (right) return FromUtf8(kHeardPrefix) + name + FromUtf8(kHeardRightMark);
  return FromUtf8(drill::ChordAt(asked).name) + QStringLiteral(" ではなく ") + name +
         QStringLiteral(" に聞こえました");
}

ListenLine::ListenLine(QWidget* window, std::unique_ptr<sound::Microphone> microphone,
                       sound::ModulePlace hearing_module)
    : QObject(nullptr),
      microphone_(std::move(microphone)),
      hearing_module_(std::move(hearing_module)),
      line_(new QLabel(window)),
      meter_(new LevelMeter(window)),
      announcer_(new Announcer(window)) {
  line_->setObjectName(QStringLiteral("ListenLine"));
  line_->setGeometry(layout::kListenLine);
  QFont font = LabelFont();
  font.setPointSizeF(kLinePointSize);
  line_->setFont(font);
  line_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  line_->setFocusPolicy(Qt::NoFocus);

  meter_->setGeometry(layout::kLevelMeter);
}

ListenLine::~ListenLine() {
  // Nothing is delivered once Stop has returned; the microphone's thread ends with it.
  microphone_->Stop();
  microphone_.reset();
}

void ListenLine::Listen(drill::ChordIndex chord) {
  ++session_;
  listening_ = true;
  asked_ = chord;
  strum_peak_dbfs_ = kMeterFloorDb;
  meter_->SetLevel(kMeterFloorDb);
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
  events.block = [this, session](std::span<const float> samples) { Hear(session, samples); };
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
  meter_->SetLevel(kMeterFloorDb);
  // What was heard belonged to the question just answered, and the verdict now speaks for it.
  SetLine(QString(), false);
}

void ListenLine::Hear(std::uint64_t session, std::span<const float> samples) {
  if (!hearing_) {
    if (!no_hearing_.empty()) return;
    const sound::Result<listen_module::HearingModule> module =
        listen_module::LoadHearingModule(hearing_module_);
    if (!module) {
      no_hearing_ = module.reason();
      QMetaObject::invokeMethod(
          this, [this, why = no_hearing_] { ShowNoHearing(why); }, Qt::QueuedConnection);
      return;
    }
    hearing_ = module->make(sound::kCaptureRate);
    heard_session_ = session;
  }
  if (session != heard_session_) {
    // A new question: what came before it is forgotten.
    heard_session_ = session;
    hearing_->Reset();
    samples_since_level_ = 0;
  }
  if (const std::optional<listen::Heard> heard = hearing_->Feed(samples)) {
    QMetaObject::invokeMethod(
        this, [this, session, heard = *heard] { ShowHeard(session, heard); }, Qt::QueuedConnection);
  }
  for (const float sample : samples) block_peak_ = std::max(block_peak_, std::fabs(sample));
  samples_since_level_ += static_cast<std::int64_t>(samples.size());
  if (samples_since_level_ >= kLevelSamples) {
    samples_since_level_ = 0;
    const double peak_dbfs = 20 * std::log10(std::max(block_peak_, 1e-9f));
    block_peak_ = 0;
    QMetaObject::invokeMethod(
        this, [this, session, peak_dbfs] { ShowLevel(session, peak_dbfs); }, Qt::QueuedConnection);
  }
}

void ListenLine::ShowHeard(std::uint64_t session, listen::Heard heard) {
  if (session != session_ || !listening_) return;
  const QString text = HeardText(heard, asked_, strum_peak_dbfs_);
  strum_peak_dbfs_ = kMeterFloorDb;
  if (!text.isEmpty()) SetLine(text);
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

void ListenLine::SetLine(const QString& text, bool announce) {
  if (text == line_->text()) return;
  line_->setText(text);
  sound::DebugNote("listening line: " + text.toStdString());
  if (announce && !text.isEmpty()) announcer_->Announce(text);
}

}  // namespace tavik::window

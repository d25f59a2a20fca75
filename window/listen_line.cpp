#include "window/listen_line.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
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

// The meter spans the levels a guitar before a microphone reaches: -60 dBFS (a quiet room) to
// full scale.
constexpr int kMeterFloorDb = -60;
// About fifteen updates a second: smooth to the eye, and little work for the window's thread.
constexpr std::int64_t kLevelSamples = sound::kCaptureRate / 15;
// Small enough for the longest line ("聞こえたコード：C#5（問題は C5）") to fit the strip.
constexpr double kLinePointSize = 11.0;

}  // namespace

QString HeardText(const listen::Heard& heard, drill::ChordIndex asked) {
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
  QString text = FromUtf8(kHeardPrefix) + name;
  if (heard.root == drill::RootNoteOf(asked) % 12) return text + FromUtf8(kHeardRightMark);
  return text + QStringLiteral("（問題は ") + FromUtf8(drill::ChordAt(asked).name) +
         QStringLiteral("）");
}

ListenLine::ListenLine(QWidget* window, std::unique_ptr<sound::Microphone> microphone,
                       sound::ModulePlace hearing_module)
    : QObject(nullptr),
      microphone_(std::move(microphone)),
      hearing_module_(std::move(hearing_module)),
      line_(new QLabel(window)),
      meter_(new QProgressBar(window)),
      announcer_(new Announcer(window)) {
  line_->setObjectName(QStringLiteral("ListenLine"));
  line_->setGeometry(layout::kListenLine);
  QFont font = LabelFont();
  font.setPointSizeF(kLinePointSize);
  line_->setFont(font);
  line_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  line_->setFocusPolicy(Qt::NoFocus);

  meter_->setObjectName(QStringLiteral("LevelMeter"));
  meter_->setGeometry(layout::kLevelMeter);
  meter_->setRange(kMeterFloorDb, 0);
  meter_->setValue(kMeterFloorDb);
  meter_->setTextVisible(false);
  meter_->setFocusPolicy(Qt::NoFocus);
  meter_->setAccessibleName(QStringLiteral("マイクの入力レベル"));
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
  SetLine(QString());
  meter_->setValue(kMeterFloorDb);
  const std::uint64_t session = session_;
  microphone_->Start([this, session](std::span<const float> samples) { Hear(session, samples); },
                     [this, session](const std::string& why) {
                       QMetaObject::invokeMethod(
                           this, [this, session, why] { ShowFailure(session, why); },
                           Qt::QueuedConnection);
                     });
}

void ListenLine::StopListening() {
  listening_ = false;
  microphone_->Stop();
  meter_->setValue(kMeterFloorDb);
}

void ListenLine::Hear(std::uint64_t session, std::span<const float> samples) {
  if (!hearing_) {
    if (!no_hearing_.empty()) return;
    const sound::Result<listen_module::HearingModule> module =
        listen_module::LoadHearingModule(hearing_module_);
    if (!module) {
      no_hearing_ = module.reason();
      QMetaObject::invokeMethod(
          this, [this, session, why = no_hearing_] { ShowFailure(session, why); },
          Qt::QueuedConnection);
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
  samples_since_level_ += static_cast<std::int64_t>(samples.size());
  if (samples_since_level_ >= kLevelSamples) {
    samples_since_level_ = 0;
    const double dbfs = hearing_->LevelDbfs();
    QMetaObject::invokeMethod(
        this, [this, session, dbfs] { ShowLevel(session, dbfs); }, Qt::QueuedConnection);
  }
}

void ListenLine::ShowHeard(std::uint64_t session, listen::Heard heard) {
  if (session != session_ || !listening_) return;
  const QString text = HeardText(heard, asked_);
  if (!text.isEmpty()) SetLine(text);
}

void ListenLine::ShowLevel(std::uint64_t session, double dbfs) {
  if (session != session_ || !listening_) return;
  const double level = std::isfinite(dbfs) ? dbfs : kMeterFloorDb;
  meter_->setValue(std::clamp(static_cast<int>(std::lround(level)), kMeterFloorDb, 0));
}

void ListenLine::ShowFailure(std::uint64_t session, const std::string& why) {
  if (session != session_) return;
  SetLine(FromUtf8(kNoMicrophoneText));
  meter_->setValue(kMeterFloorDb);
  // Once per reason: the next question tries again, and would only say the same.
  if (why != last_failure_) {
    last_failure_ = why;
    std::fprintf(stderr,
                 "guitar-tavik: cannot listen: %s; check the desktop's sound input, the drill "
                 "goes on without it\n",
                 why.c_str());
  }
}

void ListenLine::SetLine(const QString& text) {
  if (text == line_->text()) return;
  line_->setText(text);
  sound::DebugNote("listening line: " + text.toStdString());
  if (!text.isEmpty()) announcer_->Announce(text);
}

}  // namespace tavik::window

#include "window/form1.h"

#include <xcb/xcb.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <cstdio>

#include "drill/accuracy_report.h"
#include "drill/chord_set.h"
#include "sound/debug_note.h"
#include "window/announcer.h"
#include "window/app_icon.h"
#include "window/fonts.h"
#include "window/listen_line.h"
#include "window/picture_box.h"
#include "window/picture_loader.h"
#include "window/qt_clock.h"
#include "window/text_line.h"

namespace tavik::window {

namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What each drill button does on its next press, for screen readers: after a verdict both
// captions read "OK".
constexpr std::string_view kGoOnDescription = "次の問題を出して、順番を進めます。";
constexpr std::string_view kSamePlaceDescription = "順番を進めずに、今の位置の問題を出します。";
constexpr std::string_view kPlayedDescription = "弾けました。";
constexpr std::string_view kMissedDescription = "弾けませんでした。";
constexpr std::string_view kExitDescription = "ここまでの正解率を表示します。";
constexpr std::string_view kPictureShownText = "を表示しています。";

// Room beside a box's title, in title-bar heights: the icon and up to three buttons on one
// side, as much on the other for a centred title.
constexpr int kTitleBarButtonRoom = 8;

// The window is a frame named by its caption for screen readers; a plain top-level widget
// would be a filler.
QAccessibleInterface* FrameAccessible(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(Form1::staticMetaObject.className()) || !object->isWidgetType()) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

// A box as wide as its text only would have its title cut short by the window manager, which
// sets it in a bold face beside the window icon and the title bar's buttons.
void WidenForTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  QFont title_font = box.font();
  title_font.setBold(true);
  const int title = QFontMetrics(title_font).horizontalAdvance(box.windowTitle());
  const int title_bar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
  const int width = title + kTitleBarButtonRoom * title_bar;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

QLabel* MakeTextLine(QWidget* parent, const QRect& geometry, const char* design_text) {
  auto* label = new TextLine(QString::fromLatin1(design_text), parent);
  label->setGeometry(geometry);
  label->setFont(LabelFont());
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setAutoFillBackground(true);
  label->setFocusPolicy(Qt::NoFocus);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const QRect& geometry, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

QString PicturePath(const QString& folder, std::string_view relative_path) {
  QString relative = ToQString(relative_path);
  relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return folder + relative;
}

Form1::Form1(sound::ChordSound& sound, QString application_folder,
             std::unique_ptr<sound::Microphone> microphone,
             std::unique_ptr<listen::HearingWorker> hearing, bool judge, QWidget* parent)
    : QWidget(parent),
      sound_(sound),
      application_folder_(std::move(application_folder)),
      listen_line_(microphone && hearing ? std::make_unique<ListenLine>(this, std::move(microphone),
                                                                        std::move(hearing))
                                         : nullptr),
      clock_(judge && listen_line_ ? std::make_unique<QtClock>() : nullptr),
      judge_(clock_ ? std::make_unique<drill::AutoJudge>(
                          *listen_line_, *clock_,
                          drill::AutoJudge::Buttons{
                              [this] { return JudgePress(&Form1::Command1_Click); },
                              [this] { return JudgePress(&Form1::Command2_Click); }})
                    : nullptr),
      drill_(*this, sound,
             judge_ ? static_cast<drill::Listening*>(judge_.get()) : listen_line_.get()) {
  setWindowTitle(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(layout::kClientSize);
  setWindowIcon(AppIcon());
  static const bool factory_installed = [] {
    QAccessible::installFactory(&FrameAccessible);
    return true;
  }();
  static_cast<void>(factory_installed);

  // Created in this order so that the picture box and the buttons lie over the prompt line.
  Label1 = MakeTextLine(this, layout::kLabel1, "Label1");
  Label2 = MakeTextLine(this, layout::kLabel2, "Label2");

  Picture1 = new PictureBox(this);
  Picture1->setGeometry(layout::kPicture1);
  Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Picture1->setLineWidth(layout::kPictureBorder);
  Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Picture1->setAutoFillBackground(true);
  Picture1->setFocusPolicy(Qt::TabFocus);
  Picture1->setAccessibleName(QStringLiteral("コードの押さえ方"));
  Picture1->setAccessibleDescription(QStringLiteral("まだ何も表示されていません。"));

  Command1 = MakeButton(this, layout::kCommand1, "OK");
  Command2 = MakeButton(this, layout::kCommand2, "NG");
  Command3 = MakeButton(this, layout::kCommand3, "Exit");
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2->setObjectName(QStringLiteral("Label2"));
  Picture1->setObjectName(QStringLiteral("Picture1"));
  Command1->setObjectName(QStringLiteral("Command1"));
  Command2->setObjectName(QStringLiteral("Command2"));
  Command3->setObjectName(QStringLiteral("Command3"));

  for (QPushButton* button : {Command1, Command2, Command3}) button->installEventFilter(this);
  Command3->setAccessibleDescription(ToQString(kExitDescription));
  DescribeButtons();
  announcer_ = new Announcer(this);

  setTabOrder(Command1, Command2);
  setTabOrder(Command2, Picture1);
  setTabOrder(Picture1, Command3);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(5000);
  // The coarse kind may fire up to 5 % early; every repaint comes a whole second apart.
  Timer1->setTimerType(Qt::PreciseTimer);

  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

Form1::~Form1() {
  QCoreApplication::instance()->removeNativeEventFilter(this);
  Unload();
}

void Form1::Load() {
  sound_.OpenMidiOut();
  Label1->setText(ToQString(kWaitText));
  Label2->setText(ToQString(kWaitText));
  setWindowTitle(ToQString(kCaption));
  Timer1->setInterval(1000);
  Timer1->start();
  Command1->setFocus();
}

void Form1::CenterOnScreen() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The frame's size once the window manager has put one round the window, the client area's
  // before that. A window's position is that of its frame.
  const QSize outer = frameGeometry().size();
  move(area.x() + (area.width() - outer.width()) / 2,
       area.y() + (area.height() - outer.height()) / 2);
}

void Form1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The window manager reports the frame's extents only once the window is mapped: centre the
  // frame then, once, instead of the client area.
  if (!frame_centred_ && frameGeometry().size() != size()) {
    frame_centred_ = true;
    CenterOnScreen();
  }
}

void Form1::SetPromptText(std::string_view text) { Label1->setText(ToQString(text)); }
void Form1::SetStatusText(std::string_view text) { Label2->setText(ToQString(text)); }
void Form1::SetCommand1Caption(std::string_view text) { Command1->setText(ToQString(text)); }
void Form1::SetCommand2Caption(std::string_view text) { Command2->setText(ToQString(text)); }

void Form1::ShowPicture(std::string_view relative_path) {
  // Without the program's folder a picture's path would be read from the root.
  if (application_folder_.isEmpty()) {
    throw drill::PictureError(std::string(relative_path),
                              "プログラムのフォルダーが分かりません (the program's own folder "
                              "cannot be found)");
  }
  const QImage image =
      LoadPicture(PicturePath(application_folder_, relative_path), devicePixelRatioF());
  Picture1->setPixmap(QPixmap::fromImage(image));
  // Sized by the picture's logical size: a picture drawn for a HiDPI screen takes the same room.
  const QSize size = image.deviceIndependentSize().toSize();
  const int border = 2 * layout::kPictureBorder;
  Picture1->resize(size.width() + border, size.height() + border);
  Picture1->setAccessibleName(ToQString(drill::PictureName(relative_path)));
  Picture1->setAccessibleDescription(ToQString(drill::PictureDescription(relative_path)));
}

void Form1::RefreshPicture() { Picture1->repaint(); }

void Form1::ShowMessageBox(std::string_view text) {
  if (ending_) return;
  // Once the window has closed, the box stands on its own rather than on a hidden parent.
  QMessageBox box(QMessageBox::NoIcon, ToQString(kApplicationTitle), ToQString(text),
                  QMessageBox::Ok, unloaded_ ? nullptr : this);
  box.setWindowModality(Qt::ApplicationModal);
  WidenForTitle(box);
  box.exec();
}

void Form1::CloseWindow() { close(); }

void Form1::EndBySignal(int signal_number) {
  ending_ = true;
  exit_code_ = 128 + signal_number;
  // An open message box gives way; the handler that showed it then runs to its end at once.
  if (QWidget* box = QApplication::activeModalWidget()) box->close();
  close();
}

void Form1::EndWhenSignalled(std::function<int()> arrived_signal) {
  arrived_signal_ = std::move(arrived_signal);
}

bool Form1::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
  if (event_type != "xcb_generic_event_t" || unloaded_) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
  if (!testAttribute(Qt::WA_WState_Created) || destroyed->window != winId()) return false;
  // Closed later, from the event loop: Qt is still handling this event.
  QTimer::singleShot(0, this, [this] { close(); });
  return false;
}

void Form1::closeEvent(QCloseEvent* event) {
  Unload();
  event->accept();
  FinishIfDone();
}

void Form1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    if (judge_) judge_->Begin();
  }
  // The focus mark shows from the start, not only once Tab has been used (showing a window
  // clears this).
  setAttribute(Qt::WA_KeyboardFocusChange);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (enter && button && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (!key->isAutoRepeat()) button->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  Timer1->stop();
  if (judge_) judge_->End();
  if (listen_line_) listen_line_->StopListening();
  sound_.CloseMidiOut();
}

template <typename Handler>
void Form1::RunHandler(Handler&& handler) {
  if (unloaded_) return;
  if (const int signal_number = arrived_signal_ ? arrived_signal_() : 0; signal_number != 0) {
    EndBySignal(signal_number);
    return;
  }
  ++running_handlers_;
  try {
    handler();
  } catch (const drill::PictureError& error) {
    const QString path = QString::fromStdString(error.file());
    const QString reason = QString::fromUtf8(error.what());
    std::fprintf(stderr, "guitar-tavik: cannot load picture %s: %s\n", qPrintable(path),
                 error.what());
    exit_code_ = 1;
    ShowMessageBox(PictureFailureText(path, reason).toStdString());
    close();
  }
  --running_handlers_;
  FinishIfDone();
}

void Form1::FinishIfDone() {
  if (!unloaded_ || running_handlers_ > 0 || finished_) return;
  finished_ = true;
  emit finished(exit_code_);
}

void Form1::Command1_Click() {
  RunHandler([this] {
    drill_.PressCommand1();
    AnnounceDrillStep();
  });
}
void Form1::Command2_Click() {
  RunHandler([this] {
    drill_.PressCommand2();
    AnnounceDrillStep();
  });
}

bool Form1::JudgePress(void (Form1::*click)()) {
  // A box open runs its own event loop inside a handler: nothing is pressed behind it.
  if (running_handlers_ > 0) return false;
  (this->*click)();
  sound::DebugNote("judge pressed: " + Label2->text().toStdString());
  // The time to the chord heard shows once the verdict has.
  if (const auto time = judge_->LastTime();
      time && !unloaded_ && drill_.state().phase == drill::DrillPhase::Ask) {
    listen_line_->ShowAfterVerdict(
        TimeText(drill_.state().CurrentChord, drill::SecondsText(*time)));
  }
  return true;
}

void Form1::AnnounceDrillStep() {
  // The descriptions change first: should a screen reader speak the focused button's new
  // description, the announcement still comes last and is heard whole.
  DescribeButtons();
  if (drill_.state().phase == drill::DrillPhase::Judge) {
    announcer_->Announce(Label1->text(), Label2->text());
  } else {
    announcer_->Announce(Label2->text(), Picture1->accessibleName() + ToQString(kPictureShownText));
  }
}

void Form1::DescribeButtons() {
  const bool question_waits = drill_.state().phase == drill::DrillPhase::Judge;
  const QString command1 = ToQString(question_waits ? kPlayedDescription : kGoOnDescription);
  const QString command2 = ToQString(question_waits ? kMissedDescription : kSamePlaceDescription);
  // After a verdict both captions read "OK": the tooltip tells them apart for the eye as the
  // description does for a screen reader.
  Command1->setAccessibleDescription(command1);
  Command1->setToolTip(command1);
  Command2->setAccessibleDescription(command2);
  Command2->setToolTip(command2);
}
void Form1::Command3_Click() {
  RunHandler([this] {
    if (judge_) {
      drill::AccuracyReport(drill_.state(), *this, judge_->times());
    } else {
      drill::AccuracyReport(drill_.state(), *this);
    }
  });
}

void Form1::Timer1_Timer() {
  Timer1->setInterval(1000);
  repaint();
}

}  // namespace tavik::window

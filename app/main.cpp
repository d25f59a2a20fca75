// Guitar Tavik: asks for power chords, sounds them, shows their fingering.
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "app/module_digests.h"
#include "app/options.h"
#include "app/process_setup.h"
#include "app/program_folder.h"
#include "app/signal_watcher.h"
#include "listen/hearing_worker.h"
#include "listen/module/hearing.h"
#include "sound/microphone.h"
#include "sound/midi_power_chord.h"
#include "sound/sound_module_loader.h"
#include "window/app_icon.h"
#include "window/fonts.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
  tavik::app::OpenMissingStandardStreams();
  tavik::app::IgnoreBrokenPipes();
  // Before the display is thought of: --help and --version answer anywhere.
  const tavik::app::ParsedOptions parsed =
      tavik::app::ParseOptions(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  switch (parsed.action) {
    case tavik::app::OptionsAction::kHelp:
      tavik::app::PrintHelp(stdout);
      return 0;
    case tavik::app::OptionsAction::kVersion:
      tavik::app::PrintVersion(stdout);
      return 0;
    case tavik::app::OptionsAction::kMisuse:
      tavik::app::PrintMisuse(stderr, parsed.misuse);
      return tavik::app::kMisuseStatus;
    case tavik::app::OptionsAction::kRun:
      break;
  }

  if (const auto problem = tavik::app::UnreachableDisplay(argc, argv)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("guitar-tavik"));
  QApplication::setDesktopFileName(QStringLiteral("org.guitartavik.drill"));
  // The program ends when the window has gone and no message box is open, not when the last
  // window closes: a report shown after the window closed must stay until it is dismissed.
  QApplication::setQuitOnLastWindowClosed(false);
  tavik::window::UseJapaneseFallbackFont();
  // Every window carries the icon, also a box shown after the main window has closed.
  QApplication::setWindowIcon(tavik::window::AppIcon());

  // The modules are loaded only from the program's own folder, by their full path; without it
  // the program runs silent and without listening, each saying why, and pictures fail as
  // missing ones do.
  const tavik::sound::Result<std::string> folder = tavik::app::FindProgramFolder();
  const tavik::sound::ModulePlace sound_module = tavik::sound::ModuleIn(
      folder, tavik::sound::kSoundModuleFileName, tavik::app::kSoundModuleDigest);
  const tavik::sound::ModulePlace hearing_module = tavik::sound::ModuleIn(
      folder, tavik::listen_module::kHearingModuleFileName, tavik::app::kHearingModuleDigest);
  tavik::sound::ReplaceOpeners(tavik::sound::InstalledModuleOpeners(sound_module));

  tavik::app::SignalWatcher signal_watcher;
  tavik::sound::MidiPowerChord sound;
  // Without --listen no microphone is made, and the window is the one it has always been.
  // With it, the hearing is prepared at once on a thread of its own (the window is built
  // meanwhile), so that the first strum is answered as fast as the others.
  std::unique_ptr<tavik::listen::HearingWorker> hearing;
  if (parsed.options.listen) {
    hearing = std::make_unique<tavik::listen::HearingWorker>(
        tavik::sound::kCaptureRate, [hearing_module] {
          return tavik::listen_module::MakeHearing(hearing_module, tavik::sound::kCaptureRate);
        });
  }
  tavik::window::Form1 form(
      sound, folder ? QFile::decodeName(QByteArray::fromStdString(*folder)) : QString(),
      parsed.options.listen ? tavik::sound::InstalledMicrophone(sound_module) : nullptr,
      std::move(hearing), parsed.options.judge);
  QObject::connect(&form, &tavik::window::Form1::finished, &app, &QApplication::exit);
  QObject::connect(&signal_watcher, &tavik::app::SignalWatcher::received, &form,
                   &tavik::window::Form1::EndBySignal);
  form.EndWhenSignalled(&tavik::app::SignalWatcher::Arrived);
  form.Load();
  form.CenterOnScreen();
  form.show();
  const int status = QApplication::exec();
  // An open still blocked past the close's bound (a hung network home) may hold the dynamic
  // loader's lock, which exit() takes, and it would run into the statics torn down meanwhile.
  if (sound.OpenLeftBehind()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

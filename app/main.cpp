// Guitar Tavik: asks for power chords, sounds them, shows their fingering.
#include <QApplication>

#include "app/signal_watcher.h"
#include "sound/midi_power_chord.h"
#include "window/app_icon.h"
#include "window/fonts.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("guitar-tavik"));
  QApplication::setDesktopFileName(QStringLiteral("org.guitartavik.drill"));
  // The program ends when the window has gone and no message box is open, not when the last
  // window closes: a report shown after the window closed must stay until it is dismissed.
  QApplication::setQuitOnLastWindowClosed(false);
  tavik::window::UseJapaneseFallbackFont();
  // Every window carries the icon, also a box shown after the main window has closed.
  QApplication::setWindowIcon(tavik::window::AppIcon());

  tavik::app::SignalWatcher signal_watcher;
  tavik::sound::MidiPowerChord sound;
  tavik::window::Form1 form(sound, tavik::window::ApplicationFolder());
  QObject::connect(&form, &tavik::window::Form1::finished, &app, &QApplication::exit);
  QObject::connect(&signal_watcher, &tavik::app::SignalWatcher::received, &form,
                   &tavik::window::Form1::EndBySignal);
  form.Load();
  form.CenterOnScreen();
  form.show();
  return QApplication::exec();
}

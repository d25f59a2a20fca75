// Makes news in the window spoken by a screen reader without moving the focus.
#pragma once

#include <QString>
#include <QWidget>

namespace tavik::window {

// A notification in the window's accessible tree. Screen readers speak a notification when it
// appears (Orca through AT-SPI does so for the role, not for text that changes elsewhere), so
// each Announce shows it anew. It draws nothing and has no size, and takes neither the focus
// nor the mouse: the window looks and works as without it. Any text line whose changes are news
// (a question, a verdict, a status) is set as usual and then announced with its new text.
class Announcer final : public QWidget {
  Q_OBJECT

 public:
  explicit Announcer(QWidget* parent);

  // Screen readers say text, then detail (which may be empty).
  void Announce(const QString& text, const QString& detail = QString());

 signals:
  // Each announcement, as it is handed to the screen reader.
  void announced(const QString& text, const QString& detail);
};

}  // namespace tavik::window

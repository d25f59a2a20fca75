// Label1 and Label2: one line of text in the window's bold Japanese face.
#pragma once

#include <QLabel>

namespace tavik::window {

// Where the face has no bold of its own, Qt thickens its glyphs by an amount fixed at the text's
// size before scaling, so on a scaled screen the bold all but vanishes. There the line is drawn
// from the glyphs' outlines, which Qt thickens in proportion; on an unscaled screen, or with a
// real bold face, it draws as any label does.
class TextLine final : public QLabel {
 public:
  TextLine(const QString& text, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Whether the face that draws font has a bold style of its own.
bool HasOwnBold(const QFont& font);

}  // namespace tavik::window

// Picture1: a label that shows a picture inside a sunken border.
#pragma once

#include <QLabel>

namespace tavik::window {

// Screen readers always find an image here, named and described by the picture it shows, also
// before the first picture; while it has the focus a focus mark shows inside the border.
class PictureBox final : public QLabel {
  Q_OBJECT

 public:
  explicit PictureBox(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavik::window

// The faces of the window's texts.
#pragma once

#include <QFont>

namespace tavik::window {

// The two text lines' face: a bold Japanese gothic at 15.75 points.
QFont LabelFont();

// Japanese texts outside the two text lines (buttons, message boxes) get a Japanese face too,
// rather than whatever CJK face the system would pick for Han characters. When no Japanese
// face is installed at all, says so in one line on stderr, naming the packages that bring one.
void UseJapaneseFallbackFont();

}  // namespace tavik::window

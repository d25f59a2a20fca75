#pragma once

#include <QIcon>

namespace tavik::window {

// The program's icon, at the sizes desktops ask for, from pictures built into the program.
QIcon AppIcon();

// Japanese texts outside the two text lines (buttons, message boxes) get a Japanese face too,
// rather than whatever CJK face the system would pick for Han characters.
void UseJapaneseFallbackFont();

}  // namespace tavik::window

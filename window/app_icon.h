#pragma once

#include <QIcon>

namespace tavik::window {

// The program's icon, at the sizes desktops ask for, from pictures built into the program.
QIcon AppIcon();

}  // namespace tavik::window

// What the process needs from its surroundings before Qt starts: usable standard streams, and
// a display that Qt can reach. Qt's own answer to a missing display is to abort with advice to
// reinstall, so the display is tried first.
#pragma once

#include <optional>
#include <string>

namespace tavik::app {

// Puts /dev/null on any of fds 0, 1 and 2 that is closed, so that no file the program opens
// later (the X connection, a picture) takes one of those numbers and receives stray writes.
void OpenMissingStandardStreams();

// A diagnostic written to a closed pipe fails with EPIPE instead of killing the program.
void IgnoreBrokenPipes();

// When Qt is going to use X11 and cannot reach the display, the line that says so and what
// was tried; nothing when the display answers or another platform (offscreen, Wayland) is used.
std::optional<std::string> UnreachableDisplay(int argc, char** argv);

}  // namespace tavik::app

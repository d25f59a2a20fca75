#include "app/process_setup.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace tavik::app {

namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Qt goes for X11 unless told otherwise on the command line or by QT_QPA_PLATFORM, or when a
// Wayland session leads it to Wayland. Only a platform that is surely X11 alone is tried here:
// with a list of platforms Qt falls back by itself.
bool UsesX11(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-platform" || argument == "--platform" || argument == "-display" ||
        argument == "--display") {
      return false;
    }
  }
  const std::string_view platform = Environment("QT_QPA_PLATFORM");
  if (!platform.empty()) return platform.substr(0, platform.find(':')) == "xcb";
  return Environment("XDG_SESSION_TYPE") != "wayland";
}

}  // namespace

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself: the ones below it are open by now.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) return;
    if (null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

std::optional<std::string> UnreachableDisplay(int argc, char** argv) {
  if (!UsesX11(argc, argv)) return std::nullopt;
  const std::string display(Environment("DISPLAY"));
  const char* const advice = "; start Guitar Tavik from a desktop session";
  if (display.empty()) {
    return std::string("guitar-tavik: no display could be opened: DISPLAY is not set") + advice;
  }
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error == 0) return std::nullopt;
  const char* const why =
      error == XCB_CONN_CLOSED_PARSE_ERR ? "is not a display name" : "did not accept a connection";
  return "guitar-tavik: no display could be opened: the X display \"" + display + "\" (DISPLAY) " +
         why + advice + " or set DISPLAY to a running one";
}

}  // namespace tavik::app

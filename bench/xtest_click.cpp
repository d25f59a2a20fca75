// Clicks the left button at a point on the screen through the XTEST extension and prints when
// the release reached the X server, as CLOCK_MONOTONIC nanoseconds.
//
// A button acts on its release, so the release is the click's moment. XSync returns once the
// server has processed the fake release and queued the event to the window's client, so the time
// taken right after it is late by at most one round trip, which is printed too. Starting
// xdotool per click would add its own start-up to the stamp.
//
// Usage: xtest_click X Y
// Prints "release_ns round_trip_us".
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s X Y\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "xtest_click: cannot open the X display\n");
    return 1;
  }
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "xtest_click: the X server has no XTEST extension\n");
    return 1;
  }
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  // Time for the button to see the pointer enter, as it would under a hand.
  usleep(50 * 1000);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  usleep(40 * 1000);
  const std::int64_t before = MonotonicNs();
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  const std::int64_t after = MonotonicNs();
  XCloseDisplay(display);
  std::printf("%lld %.1f\n", static_cast<long long>(after),
              static_cast<double>(after - before) / 1e3);
  return 0;
}

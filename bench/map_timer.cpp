// Starts a program and times it from just before exec to the map of its first top-level window,
// taken from the X server's MapNotify on the root window rather than by polling.
//
// Usage: map_timer REPORT LOG -- PROGRAM [ARGUMENTS...]
// Writes "startup_ms pid window" to REPORT once the window is mapped, then stays the program's
// parent until it ends, passing SIGTERM, SIGINT and SIGHUP on to it; exits with its status.
// The program's output goes to LOG.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

volatile sig_atomic_t child_pid = 0;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void ForwardSignal(int signal_number) {
  if (child_pid > 0) kill(child_pid, signal_number);
  // A program that does not end within five seconds is not left behind.
  alarm(5);
}

void KillOnAlarm(int /*signal_number*/) {
  if (child_pid > 0) kill(child_pid, SIGKILL);
}

// A window can be gone by the time its property is read; that is no reason to stop.
int IgnoreXError(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

bool ReadAll(int fd, void* buffer, size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// _NET_WM_PID of a window, or 0 when it has none.
long WindowPid(Display* display, Window window) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 1) {
      pid = *reinterpret_cast<long*>(data);
    }
  }
  if (data != nullptr) XFree(data);
  return pid;
}

void WriteReport(const char* path, const std::string& line) {
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
  close(fd);
}

[[noreturn]] void RunChild(int stamp_fd, const char* log_path, char** argv) {
  // The program does not outlive the benchmark, even if this parent is killed.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int null_fd = open("/dev/null", O_RDONLY);
  const int log_fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  if (log_fd >= 0) {
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
  }
  const std::int64_t before_exec = MonotonicNs();
  [[maybe_unused]] ssize_t n = write(stamp_fd, &before_exec, sizeof before_exec);
  execvp(argv[0], argv);
  const int error = errno;
  n = write(stamp_fd, &error, sizeof error);
  _exit(127);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: %s REPORT LOG -- PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const char* report_path = argv[1];
  const char* log_path = argv[2];

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "map_timer: cannot open the X display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreXError);
  const Window root = DefaultRootWindow(display);
  // Selected before the fork, so that no map can be missed.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  int stamp_pipe[2];
  if (pipe2(stamp_pipe, O_CLOEXEC) != 0) {
    std::perror("map_timer: pipe");
    return 1;
  }

  struct sigaction forward {};
  forward.sa_handler = ForwardSignal;
  sigemptyset(&forward.sa_mask);
  sigaction(SIGTERM, &forward, nullptr);
  sigaction(SIGINT, &forward, nullptr);
  sigaction(SIGHUP, &forward, nullptr);
  struct sigaction alarm_action {};
  alarm_action.sa_handler = KillOnAlarm;
  sigemptyset(&alarm_action.sa_mask);
  sigaction(SIGALRM, &alarm_action, nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("map_timer: fork");
    return 1;
  }
  if (pid == 0) {
    close(ConnectionNumber(display));
    close(stamp_pipe[0]);
    RunChild(stamp_pipe[1], log_path, argv + 4);
  }
  child_pid = pid;
  close(stamp_pipe[1]);

  std::int64_t before_exec = 0;
  int exec_error = 0;
  if (!ReadAll(stamp_pipe[0], &before_exec, sizeof before_exec)) {
    std::fprintf(stderr, "map_timer: the child did not start\n");
    return 1;
  }
  // End of file here means exec succeeded: the pipe closed on exec.
  if (ReadAll(stamp_pipe[0], &exec_error, sizeof exec_error)) {
    std::fprintf(stderr, "map_timer: cannot run %s: %s\n", argv[4], std::strerror(exec_error));
    waitpid(pid, nullptr, 0);
    return 127;
  }
  close(stamp_pipe[0]);

  // The program ending before its window appears wakes the wait as well.
  const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const std::int64_t deadline = before_exec + 60LL * 1000000000;
  Window mapped = None;
  std::int64_t mapped_at = 0;
  while (mapped == None) {
    while (mapped == None && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.event != root) continue;
      const long owner = WindowPid(display, event.xmap.window);
      // Without _NET_WM_PID, the first top-level map after exec is taken as the program's.
      if (owner == pid || owner == 0) {
        mapped_at = MonotonicNs();
        mapped = event.xmap.window;
      }
    }
    if (mapped != None) break;
    const std::int64_t left_ms = (deadline - MonotonicNs()) / 1000000;
    if (left_ms <= 0) {
      std::fprintf(stderr, "map_timer: no window within 60 s\n");
      break;
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {pid_fd, POLLIN, 0}};
    const int ready = poll(fds, pid_fd >= 0 ? 2 : 1, static_cast<int>(left_ms));
    if (ready < 0 && errno != EINTR) break;
    if (pid_fd >= 0 && (fds[1].revents & POLLIN)) {
      std::fprintf(stderr, "map_timer: %s ended before its window was mapped\n", argv[4]);
      break;
    }
  }
  XCloseDisplay(display);
  if (pid_fd >= 0) close(pid_fd);

  if (mapped != None) {
    char line[128];
    std::snprintf(line, sizeof line, "%.3f %d %lu",
                  static_cast<double>(mapped_at - before_exec) / 1e6, static_cast<int>(pid),
                  static_cast<unsigned long>(mapped));
    WriteReport(report_path, line);
  } else {
    WriteReport(report_path, "failed");
    kill(pid, SIGTERM);
    alarm(5);
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child_pid = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Sound servers for tests: a private PulseAudio with a null sink, and a stand-in that takes
// connections and never answers. Each is told to the program through PULSE_SERVER.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavik::sound::testing {

// Sets an environment variable for the scope, and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

inline std::filesystem::path FreshFolder(const std::string& name) {
  std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline bool CanConnect(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A listening socket that accepts (through its backlog) and never says a word.
class SilentServer {
 public:
  SilentServer() : folder_(FreshFolder("silent-server")), path_((folder_ / "native").string()) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0) {
      ADD_FAILURE() << "no listening socket at " << path_;
    }
  }
  ~SilentServer() {
    close(fd_);
    std::filesystem::remove_all(folder_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string Address() const { return "unix:" + path_; }

 private:
  std::filesystem::path folder_;
  std::string path_;
  int fd_ = -1;
};

// A PulseAudio daemon of the test's own, with a null sink, apart from any desktop server.
class PrivatePulseServer {
 public:
  static bool Available() { return access("/usr/bin/pulseaudio", X_OK) == 0; }

  PrivatePulseServer() : folder_(FreshFolder("pulse")) {
    std::filesystem::create_directories(folder_ / "runtime" / "pulse");
    std::filesystem::create_directories(folder_ / "home");
    socket_ = (folder_ / "runtime" / "pulse" / "native").string();
    Start();
  }

  // Starts it (again, after Kill) at the same address, with its null sink.
  void Start() {
    if (pid_ > 0) return;
    const std::filesystem::path runtime = folder_ / "runtime";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("HOME", (folder_ / "home").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("PULSE_RUNTIME_PATH", (runtime / "pulse").c_str(), 1);
      setenv("PULSE_STATE_PATH", (folder_ / "home" / "state").c_str(), 1);
      unsetenv("PULSE_SERVER");
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      const std::string protocol =
          "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
      execl("/usr/bin/pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--system=false",
            "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=false", "--log-target=stderr",
            protocol.c_str(), "--load=module-null-sink sink_name=test rate=44100",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!CanConnect(socket_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ~PrivatePulseServer() {
    Kill();
    std::filesystem::remove_all(folder_);
  }
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  bool Running() const { return pid_ > 0 && CanConnect(socket_); }
  std::string Address() const { return "unix:" + socket_; }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void Freeze() { kill(pid_, SIGSTOP); }
  // pactl (Debian package pulseaudio-utils) against this server; true when it succeeded.
  bool Pactl(const std::string& arguments) const {
    const std::string command = "pactl -s " + Address() + " " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  void Thaw() { kill(pid_, SIGCONT); }

 private:
  std::filesystem::path folder_;
  std::string socket_;
  pid_t pid_ = -1;
};

// Runs `done` until true or `seconds` pass; a guard against a hang, not a measure of speed.
template <typename Predicate>
bool Eventually(Predicate done, int seconds = 5) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavik::sound::testing

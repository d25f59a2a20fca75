// guitar-tavik-hear [--why] FILE...: the chord the drill's listening would hear in each
// recording, and with --why why a strum that is no power chord is none.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "listen/strum_listener.h"

namespace {

using tavik::listen::RecordingListener;

constexpr const char* kUsage = "Usage: guitar-tavik-hear [--why] FILE...\n";
constexpr const char* kTryHelp = "Try 'guitar-tavik-hear --help' for more information.\n";
constexpr const char* kConvert = "convert it to WAV or FLAC";
// What a recording can have been made at: below, a guitar's partials are lost; above, no
// recorder goes. A rate field outside is a damaged header.
constexpr int kLowestRate = tavik::listen::kMinSampleRate;
constexpr int kHighestRate = 768000;
constexpr std::size_t kHeadSize = 12;  // enough to tell the containers apart

void PrintHelp() {
  std::printf(
      "%s"
      "Prints, for each recording, the file name, a tab and the chord heard in its first\n"
      "strum: C5, C#5, ... B5 for a power chord, \"other\" for a sound that is not one,\n"
      "\"silent\" when nothing is played in its first minute. It reads WAV (and RF64), FLAC,\n"
      "Ogg Vorbis or Opus, and AIFF recordings; FILE - is standard input.\n"
      "\n"
      "      --why      add a tab and why a sound that is no power chord is none: third\n"
      "                 (a third rings: an extra string or a full chord), lower-string (a\n"
      "                 string below the root rings), no-fifth (a root and its octave, the\n"
      "                 fifth not sounding), single-note (one string); - when none is known\n"
      "                 or the chord is a power chord\n"
      "      --help     display this help and exit\n"
      "      --version  output version information and exit\n"
      "\n"
      "A name holding a tab, a newline, a carriage return or a backslash is written with\n"
      "\\t, \\n, \\r and \\\\, on a line that begins with a backslash.\n"
      "Exit status: 0 when every file was read, 1 when one could not be or the output could\n"
      "not be written, 2 for a wrong call.\n",
      kUsage);
}

bool NeedsEscape(std::string_view name) {
  return name.find_first_of("\t\n\r\\") != std::string_view::npos;
}

// A file name as one field of one line, as the checksum tools of coreutils write it.
std::string Escaped(std::string_view name) {
  std::string out;
  for (const char c : name) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string SystemError(int error) {
  std::string words = std::strerror(error);
  if (error == ENOENT) words += " (check the name)";
  if (error == EACCES) words += " (check the file's permissions)";
  return words;
}

// Reads up to buffer.size() bytes, fewer only at the end of the input; -1 on an error.
ssize_t ReadFully(int fd, std::span<unsigned char> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool WriteFully(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// The containers recorders write, told by their first bytes; anything else is refused before
// libsndfile parses it.
enum class Container { kOther, kWav, kRf64, kFlac, kOgg, kAiff };

Container ContainerOf(std::span<const unsigned char> head) {
  const auto has = [head](std::size_t at, std::string_view tag) {
    return head.size() >= at + tag.size() &&
           std::memcmp(head.data() + at, tag.data(), tag.size()) == 0;
  };
  if ((has(0, "RIFF") || has(0, "RIFX")) && has(8, "WAVE")) return Container::kWav;
  if (has(0, "RF64") && has(8, "WAVE")) return Container::kRf64;
  if (has(0, "fLaC")) return Container::kFlac;
  if (has(0, "OggS")) return Container::kOgg;
  if (has(0, "FORM") && (has(8, "AIFF") || has(8, "AIFC"))) return Container::kAiff;
  return Container::kOther;
}

// libsndfile reads these only from a file it can seek in: from a pipe, FLAC loses its sync and
// RF64 gives no samples.
bool NeedsSeeking(Container container) {
  return container == Container::kFlac || container == Container::kRf64;
}

// Standard input that cannot be read again from its start (a pipe, a terminal): its first bytes
// were taken to tell its container, so libsndfile reads a pipe of ours that gives them back and
// then the rest as it comes. The relay also waits for input that may never come, so it is woken
// to stop rather than left to end by itself.
class StdinRelay {
 public:
  StdinRelay() = default;
  StdinRelay(const StdinRelay&) = delete;
  StdinRelay& operator=(const StdinRelay&) = delete;
  ~StdinRelay() { Stop(); }

  // The end libsndfile reads, or -1 with errno set.
  int Start(std::span<const unsigned char> head) {
    if (pipe2(data_.data(), O_CLOEXEC) != 0) return -1;
    if (pipe2(wake_.data(), O_CLOEXEC) != 0) {
      close(data_[0]);
      close(data_[1]);
      return -1;
    }
    head_.assign(head.begin(), head.end());
    thread_ = std::thread([this] { Relay(); });
    return data_[0];
  }

  // After libsndfile is done with the reading end: its closing ends a relay held in a write.
  void Stop() {
    if (!thread_.joinable()) return;
    close(data_[0]);
    const unsigned char stop = 1;
    WriteFully(wake_[1], std::span(&stop, 1));
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
  }

 private:
  void Relay() {
    // A write into the pipe after its reader is gone fails with EPIPE instead of ending the tool.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::array<unsigned char, 65536> buffer{};
    bool open = WriteFully(data_[1], head_);
    while (open) {
      std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
      if (poll(fds.data(), fds.size(), -1) < 0) {
        open = errno == EINTR;
        continue;
      }
      if (fds[1].revents != 0) break;
      const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      open = n > 0 && WriteFully(data_[1], std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
    close(data_[1]);
  }

  std::array<int, 2> data_{-1, -1};
  std::array<int, 2> wake_{-1, -1};
  std::vector<unsigned char> head_;
  std::thread thread_;
};

// A recording, opened and checked up to libsndfile's own reading of it.
class Recording {
 public:
  Recording() = default;
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  ~Recording() {
    if (file_) sf_close(file_);
    relay_.Stop();
    if (fd_ > STDIN_FILENO) close(fd_);
  }

  // False with the reason in words, and what to do.
  bool Open(std::string_view path, std::string& error) {
    if (path == "-") {
      fd_ = STDIN_FILENO;
    } else if (!OpenFile(std::string(path), error)) {
      return false;
    }
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
      error = SystemError(errno);
      return false;
    }
    // Checked again on what was opened, in case the name was replaced since it was looked at.
    if (path != "-" && !IsRegular(status, error)) return false;
    const bool regular = S_ISREG(status.st_mode);
    const off_t start = regular ? lseek(fd_, 0, SEEK_CUR) : -1;
    std::array<unsigned char, kHeadSize> head{};
    const ssize_t got = ReadFully(fd_, head);
    if (got < 0) {
      error = SystemError(errno);
      return false;
    }
    const Container container = ContainerOf(std::span(head.data(), static_cast<std::size_t>(got)));
    if (container == Container::kOther) {
      error = "not a WAV, RF64, FLAC, Ogg Vorbis, Ogg Opus or AIFF recording (";
      error += kConvert;
      error += ")";
      return false;
    }
    if (!regular && NeedsSeeking(container)) {
      error = container == Container::kFlac ? "FLAC" : "RF64";
      error +=
          " is read from a file only, not from a pipe (name the file, or redirect it: - <FILE)";
      return false;
    }
    int sound_fd = fd_;
    if (regular) {
      if (lseek(fd_, start, SEEK_SET) != start) {
        error = SystemError(errno);
        return false;
      }
    } else {
      sound_fd = relay_.Start(std::span(head.data(), static_cast<std::size_t>(got)));
      if (sound_fd < 0) {
        error = SystemError(errno);
        return false;
      }
    }
    // The descriptor stays ours: it is closed here, whatever libsndfile makes of it.
    file_ = sf_open_fd(sound_fd, SFM_READ, &info_, SF_FALSE);
    if (!file_) {
      error = sf_strerror(nullptr);
      if (sf_error(nullptr) != SF_ERR_SYSTEM) error += std::string(" (") + kConvert + ")";
      return false;
    }
    if (info_.samplerate < kLowestRate || info_.samplerate > kHighestRate) {
      error = "its sample rate of " + std::to_string(info_.samplerate) +
              " Hz is not a recording's (4 to 768 kHz): the file is damaged (record or export "
              "it again)";
      return false;
    }
    if (info_.channels < 1) {
      error = "no sound in it";
      return false;
    }
    return true;
  }

  // Fed to the listener block by block until it decides, the end of the recording or an error.
  bool Hear(tavik::listen::Heard& heard, std::string& error) {
    RecordingListener listener(info_.samplerate);
    // A few thousand frames a block, fewer when the channels are many.
    const std::size_t channels = static_cast<std::size_t>(info_.channels);
    const std::size_t frames = std::max<std::size_t>(1, 16384 / channels);
    std::vector<float> block(frames * channels);
    std::vector<float> mono(frames);
    for (;;) {
      const sf_count_t got = sf_readf_float(file_, block.data(), static_cast<sf_count_t>(frames));
      if (got <= 0) break;
      for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += block[i * channels + c];
        mono[i] = sum / static_cast<float>(channels);
      }
      if (listener.Feed(std::span(mono).first(static_cast<std::size_t>(got)))) break;
    }
    const int failure = sf_error(file_);
    if (failure != SF_ERR_NO_ERROR) {
      error = sf_error_number(failure);
      return false;
    }
    heard = listener.Finish();
    return true;
  }

 private:
  bool OpenFile(const std::string& path, std::string& error) {
    // Told from the name first, so that a device is never opened (a tape rewinds, a serial line
    // hangs up). Should the name change in between, O_NONBLOCK keeps the opening of a pipe from
    // waiting for a writer.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !IsRegular(status, error)) return false;
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) error = SystemError(errno);
    return fd_ >= 0;
  }

  static bool IsRegular(const struct stat& status, std::string& error) {
    if (S_ISDIR(status.st_mode)) {
      error = "is a directory (name the recordings in it)";
      return false;
    }
    if (!S_ISREG(status.st_mode)) {
      error = "not a regular file (to read a pipe or a device, give - and redirect it)";
      return false;
    }
    return true;
  }

  int fd_ = -1;
  StdinRelay relay_;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
};

// One line on standard output, written out at once so that a full disk or a closed output is
// known here.
bool PutLine(const std::string& line) {
  return std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

int WriteError() {
  std::fprintf(stderr, "guitar-tavik-hear: write error on standard output: %s\n",
               std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> files;
  bool options_done = false, why = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--why") {
      why = true;
    } else if (arg == "--help") {
      PrintHelp();
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : WriteError();
    } else if (arg == "--version") {
      std::printf("guitar-tavik-hear (Guitar Tavik) %s\n", TAVIK_VERSION);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : WriteError();
    } else {
      std::fprintf(stderr, "guitar-tavik-hear: unrecognized option '%s'\n%s%s", argv[i], kUsage,
                   kTryHelp);
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "%s%s", kUsage, kTryHelp);
    return 2;
  }
  // A closed standard output is known before any file is opened in its place.
  if (fcntl(STDOUT_FILENO, F_GETFD) < 0) return WriteError();

  int status = 0;
  bool stdin_read = false;
  for (const std::string_view path : files) {
    std::string error;
    tavik::listen::Heard heard;
    bool read = false;
    if (path == "-" && stdin_read) {
      error = "standard input was read already (name it once)";
    } else {
      stdin_read = stdin_read || path == "-";
      Recording recording;
      read = recording.Open(path, error) && recording.Hear(heard, error);
    }
    if (!read) {
      std::fprintf(stderr, "guitar-tavik-hear: cannot read %s: %s\n", Escaped(path).c_str(),
                   error.c_str());
      status = 1;
      continue;
    }
    const std::string name = NeedsEscape(path) ? "\\" + Escaped(path) : std::string(path);
    std::string line = name + "\t" + tavik::listen::HeardName(heard);
    if (why) line.append("\t").append(tavik::listen::WhyName(heard.why));
    if (!PutLine(line + "\n")) return WriteError();
  }
  return status;
}

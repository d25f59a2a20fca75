// guitar-tavik-hear FILE...: the chord the drill's listening would hear in each recording.
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "listen/strum_listener.h"

namespace {

constexpr const char* kUsage = "usage: guitar-tavik-hear FILE...\n";

void PrintHelp() {
  std::printf(
      "%s"
      "Prints, for each WAV or FLAC recording, the file name, a tab and the chord heard in its\n"
      "first strum: C5, C#5, ... B5 for a power chord, \"other\" for a sound that is not one,\n"
      "\"silent\" when nothing is played.\n"
      "\n"
      "      --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "\n"
      "Exit status: 0 when every file was read, 1 when one could not be, 2 for a wrong call.\n",
      kUsage);
}

// Mono samples of a sound file, or an error in words.
bool ReadMono(const char* path, std::vector<float>& mono, int& sample_rate, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) {
    error = sf_strerror(nullptr);
    // Not a sound file it knows: say which it does.
    if (sf_error(nullptr) != SF_ERR_SYSTEM) error += " (it reads WAV and FLAC recordings)";
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    error = "no sound in it";
    return false;
  }
  std::vector<float> frames(4096 * static_cast<std::size_t>(info.channels));
  mono.clear();
  for (;;) {
    const sf_count_t got = sf_readf_float(file, frames.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      float sum = 0;
      for (int c = 0; c < info.channels; ++c) sum += frames[i * info.channels + c];
      mono.push_back(sum / static_cast<float>(info.channels));
    }
  }
  const int failure = sf_error(file);
  if (failure != SF_ERR_NO_ERROR) error = sf_error_number(failure);
  sf_close(file);
  sample_rate = info.samplerate;
  return failure == SF_ERR_NO_ERROR;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(argv[i]);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help") {
      PrintHelp();
      return 0;
    } else if (arg == "--version") {
      std::printf("guitar-tavik-hear (Guitar Tavik) %s\n", TAVIK_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "guitar-tavik-hear: unknown option '%s'\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "%sTry 'guitar-tavik-hear --help' for more information.\n", kUsage);
    return 2;
  }

  int status = 0;
  for (const char* path : files) {
    std::vector<float> mono;
    int sample_rate = 0;
    std::string error;
    if (!ReadMono(path, mono, sample_rate, error)) {
      std::fflush(stdout);
      std::fprintf(stderr, "guitar-tavik-hear: cannot read %s: %s\n", path, error.c_str());
      status = 1;
      continue;
    }
    const auto heard = tavik::listen::HearFirstStrum(mono, sample_rate);
    std::printf("%s\t%s\n", path, tavik::listen::HeardName(heard).c_str());
  }
  return status;
}

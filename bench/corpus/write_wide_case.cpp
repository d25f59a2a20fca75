// Writes wide-corpus cases to WAV files, to listen to them or try the tool on them:
// write_wide_case FOLDER SEED... (FOLDER/wide-SEED.wav), and prints each case's description.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/corpus/corpus.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_wide_case FOLDER SEED...\n");
    return 2;
  }
  const std::string folder = argv[1];
  tavik::corpus::Renderer renderer(tavik::corpus::InstalledSoundFont(), "build/cache");
  for (int i = 2; i < argc; ++i) {
    const tavik::corpus::Case c = tavik::corpus::MakeWideCase(std::atoi(argv[i]));
    const std::vector<float> s = renderer.Render(c);
    if (s.empty()) {
      std::fprintf(stderr, "write_wide_case: %s\n", renderer.Error().c_str());
      return 1;
    }
    const std::string path = folder + "/wide-" + std::to_string(c.seed) + ".wav";
    SF_INFO info{};
    info.samplerate = c.sample_rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
      std::fprintf(stderr, "write_wide_case: cannot write %s\n", path.c_str());
      return 1;
    }
    sf_writef_float(f, s.data(), static_cast<sf_count_t>(s.size()));
    sf_close(f);
    std::printf("%s\t%s\n", path.c_str(), c.Describe().c_str());
  }
  return 0;
}

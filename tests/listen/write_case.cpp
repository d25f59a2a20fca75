// Writes a rendered strum to a sound file for the tool's test: write_case FILE SHAPE NOTE...
// SHAPE: power, single or silence; the format follows FILE's extension (.wav, .flac).
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/corpus/corpus.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_case FILE power|single|silence NOTE...\n");
    return 2;
  }
  const std::string path = argv[1], shape_name = argv[2];
  using tavik::corpus::Shape;
  const Shape shape = shape_name == "power"    ? Shape::kPower
                      : shape_name == "single" ? Shape::kSingle
                                               : Shape::kSilence;
  std::vector<int> notes;
  for (int i = 3; i < argc; ++i) notes.push_back(std::atoi(argv[i]));
  tavik::corpus::Renderer renderer("");
  const auto c = tavik::corpus::PlainCase(shape, notes, 0, true);
  const std::vector<float> samples = renderer.Render(c);

  const bool flac = path.size() > 5 && path.substr(path.size() - 5) == ".flac";
  SF_INFO info{};
  info.samplerate = c.sample_rate;
  info.channels = 2;  // the tool mixes to mono
  info.format = flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "write_case: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 1;
  }
  std::vector<float> stereo;
  for (float s : samples) stereo.insert(stereo.end(), {s, s});
  sf_writef_float(file, stereo.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return 0;
}

// Writes a rendered strum to a sound file for the tool's test: write_case FILE SHAPE NOTE...
// SHAPE: power, single, silence, major, minor, octave or lower (a string below a power chord);
// the format follows FILE's extension (.wav, .rf64, .flac, .ogg,
// .opus, .aiff, .au).
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/corpus/corpus.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_case FILE SHAPE NOTE...\n");
    return 2;
  }
  const std::string path = argv[1], shape_name = argv[2];
  using tavik::corpus::Shape;
  const std::map<std::string, Shape> shapes = {
      {"power", Shape::kPower},      {"single", Shape::kSingle}, {"silence", Shape::kSilence},
      {"major", Shape::kMajor},      {"minor", Shape::kMinor},   {"octave", Shape::kOctave},
      {"lower", Shape::kLowerString}};
  if (!shapes.contains(shape_name)) {
    std::fprintf(stderr, "write_case: no shape %s\n", shape_name.c_str());
    return 2;
  }
  const Shape shape = shapes.at(shape_name);
  std::vector<int> notes;
  for (int i = 3; i < argc; ++i) notes.push_back(std::atoi(argv[i]));
  tavik::corpus::Renderer renderer("");
  const auto c = tavik::corpus::PlainCase(shape, notes, 0, true);
  const std::vector<float> samples = renderer.Render(c);

  // The containers the tool reads, and one it refuses.
  const std::string extension = path.substr(path.rfind('.') + 1);
  const std::map<std::string, int> formats = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},    {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16}};
  if (!formats.contains(extension)) {
    std::fprintf(stderr, "write_case: no format for %s\n", path.c_str());
    return 2;
  }
  SF_INFO info{};
  info.samplerate = c.sample_rate;
  info.channels = 2;  // the tool mixes to mono
  info.format = formats.at(extension);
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

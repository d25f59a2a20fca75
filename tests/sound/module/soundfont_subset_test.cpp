// The SoundFont seen with the drill's preset only: the same sound as the whole file, from far
// less, and no crash on preset data that is not what it claims.
#include "sound/module/soundfont_subset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sound/module/soundfont_layout.h"
#include "sound/module/synth_engine.h"
#include "tests/sound/module/installed_soundfont.h"

namespace tavik::sound {
namespace {

using testing::InstalledSoundFont;

using namespace sf2;  // NOLINT(google-build-using-namespace): the file's own vocabulary

// The file's "pdta" list, found as the view finds it.
std::vector<std::uint8_t> PresetDataOf(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::vector<std::uint8_t> list;
  if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) > 0) {
    const auto size = static_cast<std::uint64_t>(std::ftell(file));
    if (const std::optional<ListAt> pdta = FindList(file, size, "pdta")) {
      list.resize(pdta->size);
      if (std::fseek(file, static_cast<long>(pdta->offset), SEEK_SET) != 0 ||
          std::fread(list.data(), 1, list.size(), file) != list.size()) {
        list.clear();
      }
    }
  }
  std::fclose(file);
  return list;
}

struct Synth {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = nullptr;
  int font = FLUID_FAILED;

  explicit Synth(const std::string& path, bool subset) {
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    synth = new_fluid_synth(settings);
    if (subset) {
      AddPresetSubsetLoader(synth, settings);
      ScopedPresetSubset only(0, 30);
      font = fluid_synth_sfload(synth, path.c_str(), 0);
    } else {
      font = fluid_synth_sfload(synth, path.c_str(), 0);
    }
  }
  ~Synth() {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  std::vector<std::string> PresetNames() const {
    std::vector<std::string> names;
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth, font);
    fluid_sfont_iteration_start(sfont);
    while (fluid_preset_t* preset = fluid_sfont_iteration_next(sfont)) {
      names.push_back(std::to_string(fluid_preset_get_banknum(preset)) + ":" +
                      std::to_string(fluid_preset_get_num(preset)) + " " +
                      fluid_preset_get_name(preset));
    }
    return names;
  }

  // A chord, held and released, as the drill plays it.
  std::vector<float> Chord() {
    fluid_synth_program_select(synth, 0, font, 0, 30);
    // A second held, a second of release, stereo interleaved.
    constexpr int kSecond = 44100;
    std::vector<float> out(std::size_t{2} * kSecond * 2);
    fluid_synth_noteon(synth, 0, 57, 100);
    fluid_synth_noteon(synth, 0, 64, 100);
    fluid_synth_write_float(synth, kSecond, out.data(), 0, 2, out.data(), 1, 2);
    fluid_synth_noteon(synth, 0, 57, 0);
    fluid_synth_noteon(synth, 0, 64, 0);
    float* release = out.data() + std::ptrdiff_t{2} * kSecond;
    fluid_synth_write_float(synth, kSecond, release, 0, 2, release, 1, 2);
    return out;
  }
};

TEST(PresetSubsetTest, TheDrillsPresetAloneSoundsSampleForSampleAsInTheWholeFont) {
  SKIP_WITHOUT_SOUNDFONT();
  const std::string path = *InstalledSoundFont();
  Synth whole(path, false);
  Synth subset(path, true);
  ASSERT_NE(whole.font, FLUID_FAILED);
  ASSERT_NE(subset.font, FLUID_FAILED);
  EXPECT_EQ(subset.PresetNames(), std::vector<std::string>{"0:30 Distortion Guitar"});
  EXPECT_GT(whole.PresetNames().size(), 100u);

  const std::vector<float> expected = whole.Chord();
  const std::vector<float> heard = subset.Chord();
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_TRUE(heard == expected) << "the subset renders differently";
  EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.05f) << "silent";
}

TEST(PresetSubsetTest, OtherPresetsAndOtherFilesAreReadWhole) {
  SKIP_WITHOUT_SOUNDFONT();
  const std::vector<std::uint8_t> pdta = PresetDataOf(*InstalledSoundFont());
  ASSERT_FALSE(pdta.empty());
  // Bank 0 program 0 is the piano: its own subset, and one with no preset at all is none.
  const auto piano = PresetDataWithOnly(pdta, 0, 0);
  ASSERT_TRUE(piano);
  EXPECT_LT(piano->size(), pdta.size() / 10);
  EXPECT_FALSE(PresetDataWithOnly(pdta, 77, 30));
}

// Preset data damaged in ways a file could be: each gives no subset (FluidSynth then reads the
// file itself and says what is wrong), and none reads out of bounds.
struct Damage {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> apply;
};

// Where sub-chunk `id` starts; the damages below apply only to the installed file, which has
// every one.
std::size_t ChunkAt(const std::vector<std::uint8_t>& pdta, const char* id) {
  return FindSubChunk(pdta, id).value_or(pdta.size());
}

std::size_t BodySizeAt(const std::vector<std::uint8_t>& pdta, std::size_t chunk) {
  return ReadU32(&pdta[chunk + ChunkHeader::kBodySize]);
}

// The Distortion Guitar's record in the preset headers.
std::size_t GuitarHeader(const std::vector<std::uint8_t>& pdta) {
  std::size_t at = ChunkAt(pdta, "phdr") + ChunkHeader::kSize;
  while (!(ReadU16(&pdta[at + PresetHeader::kProgram]) == 30 &&
           ReadU16(&pdta[at + PresetHeader::kBank]) == 0)) {
    at += PresetHeader::kSize;
  }
  return at;
}

// Every generator of sub-chunk `id` with operator `op` gets `amount`.
void SetEveryGenerator(std::vector<std::uint8_t>& pdta, const char* id, std::uint16_t op,
                       std::uint16_t amount) {
  const std::size_t chunk = ChunkAt(pdta, id);
  const std::size_t end = chunk + ChunkHeader::kSize + BodySizeAt(pdta, chunk);
  for (std::size_t at = chunk + ChunkHeader::kSize; at + Generator::kSize <= end;
       at += Generator::kSize) {
    if (ReadU16(&pdta[at + Generator::kOperator]) == op)
      WriteU16(&pdta[at + Generator::kAmount], amount);
  }
}

class DamagedPresetDataTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedPresetDataTest, GivesNoSubset) {
  SKIP_WITHOUT_SOUNDFONT();
  std::vector<std::uint8_t> pdta = PresetDataOf(*InstalledSoundFont());
  ASSERT_FALSE(pdta.empty());
  GetParam().apply(pdta);
  EXPECT_FALSE(PresetDataWithOnly(pdta, 0, 30)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedPresetDataTest,
    ::testing::Values(
        Damage{"cut in the sample headers", [](auto& p) { p.resize(p.size() - 100); }},
        Damage{"cut inside the list header", [](auto& p) { p.resize(10); }},
        Damage{"sub-chunks out of order",
               [](auto& p) { std::memcpy(&p[ChunkAt(p, "pbag")], "pmod", 4); }},
        Damage{"a chunk size past the end",
               [](auto& p) { p[ChunkAt(p, "igen") + ChunkHeader::kBodySize + 3] = 0x7F; }},
        // The next preset's first bag ends the guitar's bags.
        Damage{"a bag index past the bags",
               [](auto& p) {
                 WriteU16(&p[GuitarHeader(p) + PresetHeader::kSize + PresetHeader::kFirstBag],
                          0xFFFF);
               }},
        Damage{"bags running backwards",
               [](auto& p) {
                 WriteU16(&p[GuitarHeader(p) + PresetHeader::kSize + PresetHeader::kFirstBag], 0);
               }},
        Damage{"an instrument number past the instruments",
               [](auto& p) { SetEveryGenerator(p, "pgen", kInstrumentOperator, 0xFFFE); }},
        Damage{"a sample number past the samples",
               [](auto& p) { SetEveryGenerator(p, "igen", kSampleIdOperator, 0xFFFE); }}));

TEST(PresetSubsetTest, RandomDamageNeverReadsOutOfBounds) {
  SKIP_WITHOUT_SOUNDFONT();
  const std::vector<std::uint8_t> original = PresetDataOf(*InstalledSoundFont());
  ASSERT_FALSE(original.empty());
  std::mt19937 random(2024);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> pdta = original;
    for (int flips = 0; flips < 8; ++flips) {
      pdta[random() % pdta.size()] = static_cast<std::uint8_t>(random());
    }
    // Whatever it answers, it answers without touching memory it does not own (ASan).
    PresetDataWithOnly(pdta, 0, 30);
  }
}

}  // namespace
}  // namespace tavik::sound

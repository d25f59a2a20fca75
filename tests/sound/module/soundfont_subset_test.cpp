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

#include "sound/module/synth_engine.h"
#include "tests/sound/module/installed_soundfont.h"

namespace tavik::sound {
namespace {

using testing::InstalledSoundFont;

std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
}

// The file's "pdta" list, found by walking its top-level chunks.
std::vector<std::uint8_t> PresetDataOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> header(12);
  std::uint64_t at = 12;
  for (;;) {
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(header.data()), 12)) return {};
    const std::uint64_t size = 8 + U32(header.data() + 4);
    if (std::memcmp(header.data() + 8, "pdta", 4) == 0) {
      std::vector<std::uint8_t> list(size);
      in.seekg(static_cast<std::streamoff>(at));
      in.read(reinterpret_cast<char*>(list.data()), static_cast<std::streamsize>(size));
      return list;
    }
    at += size + (size & 1);
  }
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
    std::vector<float> out(2 * 44100 * 2);
    fluid_synth_noteon(synth, 0, 57, 100);
    fluid_synth_noteon(synth, 0, 64, 100);
    fluid_synth_write_float(synth, 44100, out.data(), 0, 2, out.data(), 1, 2);
    fluid_synth_noteon(synth, 0, 57, 0);
    fluid_synth_noteon(synth, 0, 64, 0);
    fluid_synth_write_float(synth, 44100, out.data() + 2 * 44100, 0, 2, out.data() + 2 * 44100, 1,
                            2);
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

std::size_t ChunkAt(const std::vector<std::uint8_t>& pdta, const char* id) {
  std::size_t at = 12;
  while (at + 8 <= pdta.size() && std::memcmp(pdta.data() + at, id, 4) != 0) {
    at += 8 + U32(pdta.data() + at + 4);
  }
  return at;
}

void SetU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The Distortion Guitar's record in the preset headers.
std::size_t GuitarHeader(const std::vector<std::uint8_t>& pdta) {
  std::size_t at = ChunkAt(pdta, "phdr") + 8;
  while (!(pdta[at + 20] == 30 && pdta[at + 21] == 0 && pdta[at + 22] == 0)) at += 38;
  return at;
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
               [](auto& p) {
                 const std::size_t at = ChunkAt(p, "igen") + 4;
                 p[at + 3] = 0x7F;
               }},
        Damage{"a bag index past the bags",
               [](auto& p) { SetU16(p, GuitarHeader(p) + 38 + 24, 0xFFFF); }},
        Damage{"bags running backwards", [](auto& p) { SetU16(p, GuitarHeader(p) + 38 + 24, 0); }},
        Damage{"an instrument number past the instruments",
               [](auto& p) {
                 // Every instrument generator of the guitar's zones names a missing instrument.
                 const std::size_t pgen = ChunkAt(p, "pgen");
                 for (std::size_t at = pgen + 8; at + 4 <= pgen + 8 + U32(&p[pgen + 4]); at += 4) {
                   if (p[at] == 41 && p[at + 1] == 0) SetU16(p, at + 2, 0xFFFE);
                 }
               }},
        Damage{"a sample number past the samples", [](auto& p) {
                 const std::size_t igen = ChunkAt(p, "igen");
                 for (std::size_t at = igen + 8; at + 4 <= igen + 8 + U32(&p[igen + 4]); at += 4) {
                   if (p[at] == 53 && p[at + 1] == 0) SetU16(p, at + 2, 0xFFFE);
                 }
               }}));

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

// The sound module as the program loads it: the real one, built beside the tests, and folders
// where it is missing or damaged. Links only what the program links, not the outputs themselves.
#include "sound/sound_module_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sound/midi_out.h"
#include "tests/sound/recording_output.h"

namespace tavik::sound {
namespace {

using testing::ScopedOpeners;

std::string NewEmptyFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavik-module-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder";
  return pattern;
}

TEST(SoundModuleTest, TheBuiltModuleGivesTheOutputsOpeners) {
  const LoadedSoundModule module = LoadSoundModule(TAVIK_SOUND_MODULE_DIR);
  ASSERT_TRUE(module) << module.reason();
  // A system port, the built-in synthesizer, a software synthesizer's port.
  ASSERT_EQ(module->outputs.size(), 3u);
  for (const OutputOpener& opener : module->outputs) {
    const OpenedOutput opened = opener("Nothing By This Name");
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.reason(), "") << "a name no output serves is no failure";
  }
}

TEST(SoundModuleTest, TheProgramLooksBesideItself) {
  // The tests are built into the program's folder.
  EXPECT_EQ(std::filesystem::path(ProgramFolder()),
            std::filesystem::canonical(TAVIK_SOUND_MODULE_DIR));
}

TEST(SoundModuleTest, AMissingModuleOpensNothingAndSaysWhy) {
  const std::string folder = NewEmptyFolder();
  ScopedOpeners openers({SoundModuleOutputOpener(folder)});
  for (const std::string_view name : {kGsWavetableSynth, kGsWavetableSwSynth}) {
    EXPECT_EQ(MIDIOut_OpenA(std::string(name).c_str()), 0u) << name;
    const std::string why = LastOpenFailure();
    EXPECT_NE(why.find("the sound module " + folder + "/guitar-tavik-sound.so could not be loaded"),
              std::string::npos)
        << why;
    EXPECT_NE(why.find("reinstall Guitar Tavik"), std::string::npos) << why;
  }
  std::filesystem::remove_all(folder);
}

TEST(SoundModuleTest, ADamagedModuleOpensNothingAndSaysWhy) {
  const std::string folder = NewEmptyFolder();
  std::ofstream(std::filesystem::path(folder) / kSoundModuleFileName) << "not a shared object";
  ScopedOpeners openers({SoundModuleOutputOpener(folder)});
  EXPECT_EQ(MIDIOut_OpenA(std::string(kGsWavetableSynth).c_str()), 0u);
  const std::string why = LastOpenFailure();
  EXPECT_NE(why.find("could not be loaded"), std::string::npos) << why;
  // dlopen's own words name the file.
  EXPECT_NE(why.find("guitar-tavik-sound.so: "), std::string::npos) << why;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavik::sound

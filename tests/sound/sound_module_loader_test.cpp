// The sound module as the program loads it: the real one, built beside the tests, and folders
// where it is missing or damaged. Links only what the program links, not the outputs themselves.
#include "sound/sound_module_loader.h"

#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// What the module beside the program is, and the words the open's failure must hold. None of them
// may kill the program (a truncated file is mapped past its end: SIGBUS) or block it (a FIFO).
struct BadModuleCase {
  const char* what;
  std::function<void(const std::filesystem::path& module)> make;
  const char* why;
  friend void PrintTo(const BadModuleCase& c, std::ostream* out) { *out << c.what; }
};

std::string BuiltModuleBytes() {
  std::ifstream in(std::filesystem::path(TAVIK_SOUND_MODULE_DIR) / kSoundModuleFileName,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the built module's last loadable segment ends: past it lie only sections dlopen does not
// read (debug information, in a debug build), and a cut there does no harm.
std::size_t LoadableEnd() {
  const std::string bytes = BuiltModuleBytes();
  ElfW(Ehdr) header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  std::size_t end = 0;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD)
      end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

std::function<void(const std::filesystem::path&)> CutTo(std::size_t bytes) {
  return [bytes](const std::filesystem::path& module) {
    const std::string whole = BuiltModuleBytes();
    ASSERT_GT(LoadableEnd(), bytes);
    std::ofstream(module, std::ios::binary) << whole.substr(0, bytes);
  };
}

class BadModuleTest : public ::testing::TestWithParam<BadModuleCase> {};

TEST_P(BadModuleTest, OpensNothingAndSaysWhy) {
  const std::string folder = NewEmptyFolder();
  GetParam().make(std::filesystem::path(folder) / kSoundModuleFileName);
  ScopedOpeners openers({SoundModuleOutputOpener(folder)});
  EXPECT_EQ(MIDIOut_OpenA(std::string(kGsWavetableSynth).c_str()), 0u);
  EXPECT_EQ(LastOpenFailure(), "the sound module " + folder +
                                   "/guitar-tavik-sound.so could not be loaded (" + GetParam().why +
                                   "); reinstall Guitar Tavik");
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, BadModuleTest,
    ::testing::Values(BadModuleCase{"text",
                                    [](const std::filesystem::path& module) {
                                      std::ofstream(module) << "not a shared object";
                                    },
                                    "damaged file"},
                      BadModuleCase{"cut at 4 KB", CutTo(4096), "damaged file"},
                      BadModuleCase{"cut at 20 KB", CutTo(20000), "damaged file"},
                      BadModuleCase{"cut at half", CutTo(LoadableEnd() / 2), "damaged file"},
                      BadModuleCase{"a byte short", CutTo(LoadableEnd() - 1), "damaged file"},
                      BadModuleCase{"FIFO",
                                    [](const std::filesystem::path& module) {
                                      ASSERT_EQ(mkfifo(module.c_str(), 0600), 0);
                                    },
                                    "not a regular file"},
                      BadModuleCase{"folder",
                                    [](const std::filesystem::path& module) {
                                      std::filesystem::create_directory(module);
                                    },
                                    "not a regular file"}),
    [](const ::testing::TestParamInfo<BadModuleCase>& info) {
      std::string name;
      for (const char c : std::string(info.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace tavik::sound

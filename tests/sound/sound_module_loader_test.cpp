// The program's two modules as it loads them, through the one loader both share: the real ones,
// built beside the tests with the digests the build recorded, and folders where they are missing
// or damaged. Links only what the program links, not the outputs or the analysis themselves.
#include "sound/sound_module_loader.h"

#include <elf.h>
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

#include "app/module_digests.h"
#include "listen/module/hearing.h"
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

ModulePlace BuiltSoundModule() {
  return ModuleIn(std::string(TAVIK_MODULE_DIR), kSoundModuleFileName, app::kSoundModuleDigest);
}

TEST(SoundModuleTest, TheBuiltModuleGivesTheOutputsOpeners) {
  const LoadedSoundModule module = LoadSoundModule(BuiltSoundModule());
  ASSERT_TRUE(module) << module.reason();
  // A system port, the built-in synthesizer, a software synthesizer's port.
  ASSERT_EQ(module->outputs.size(), 3u);
  for (const OutputOpener& opener : module->outputs) {
    const OpenedOutput opened = opener("Nothing By This Name");
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.reason(), "") << "a name no output serves is no failure";
  }
}

TEST(SoundModuleTest, TheBuiltListeningModuleMakesAHearing) {
  const auto module = listen_module::LoadHearingModule(
      ModuleIn(std::string(TAVIK_MODULE_DIR), listen_module::kHearingModuleFileName,
               app::kHearingModuleDigest));
  ASSERT_TRUE(module) << module.reason();
  EXPECT_NE(module->make(kCaptureRate), nullptr);
}

TEST(SoundModuleTest, AMissingModuleOpensNothingAndSaysWhy) {
  const std::string folder = NewEmptyFolder();
  ScopedOpeners openers(
      {SoundModuleOutputOpener(ModuleIn(folder, kSoundModuleFileName, app::kSoundModuleDigest))});
  for (const std::string_view name : {kGsWavetableSynth, kGsWavetableSwSynth}) {
    EXPECT_EQ(MIDIOut_OpenA(std::string(name).c_str()), 0u) << name;
    EXPECT_EQ(LastOpenFailure(), "the sound module " + folder +
                                     "/guitar-tavik-sound.so could not be loaded (file not found); "
                                     "reinstall Guitar Tavik")
        << name;
  }
  std::filesystem::remove_all(folder);
}

TEST(SoundModuleTest, WithoutTheProgramsFolderNeitherModuleIsLookedFor) {
  const auto folder = Result<std::string>::Failure("the program's own folder cannot be found");
  const ModulePlace place = ModuleIn(folder, kSoundModuleFileName, app::kSoundModuleDigest);
  EXPECT_EQ(LoadSoundModule(place).reason(), folder.reason());
  EXPECT_EQ(listen_module::LoadHearingModule(place).reason(), folder.reason());
}

// The program's two modules, each through its own loader.
struct Module {
  const char* what;
  std::string_view file_name;
  const ModuleDigest& recorded;
  std::function<std::string(const ModulePlace&)> load_failure;
};

const Module kModules[] = {
    {"sound module", kSoundModuleFileName, app::kSoundModuleDigest,
     [](const ModulePlace& place) { return LoadSoundModule(place).reason(); }},
    {"listening module", listen_module::kHearingModuleFileName, app::kHearingModuleDigest,
     [](const ModulePlace& place) { return listen_module::LoadHearingModule(place).reason(); }},
};

std::string BuiltModuleBytes(const Module& module) {
  std::ifstream in(std::filesystem::path(TAVIK_MODULE_DIR) / module.file_name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<ElfW(Phdr)> Segments(const std::string& bytes) {
  ElfW(Ehdr) header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  std::memcpy(segments.data(), bytes.data() + header.e_phoff, segments.size() * sizeof(ElfW(Phdr)));
  return segments;
}

// Where the module's last loadable segment ends: past it lie only sections dlopen does not read
// (debug information, in a debug build), and a cut there does no harm.
std::size_t LoadableEnd(const std::string& bytes) {
  std::size_t end = 0;
  for (const ElfW(Phdr) & segment : Segments(bytes)) {
    if (segment.p_type == PT_LOAD) {
      end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
    }
  }
  return end;
}

// What lies beside the program in the module's place, made from the built module's bytes.
using MakeModule = std::function<void(std::string built, const std::filesystem::path& module)>;

MakeModule Written(std::function<void(std::string& bytes)> change) {
  return [change = std::move(change)](std::string bytes, const std::filesystem::path& module) {
    change(bytes);
    std::ofstream(module, std::ios::binary) << bytes;
  };
}

// Cut at `fraction` of the loadable bytes, or `from_end` bytes short of their end.
MakeModule CutTo(double fraction, std::size_t from_end = 0) {
  return Written([fraction, from_end](std::string& bytes) {
    const auto end = static_cast<std::size_t>(static_cast<double>(LoadableEnd(bytes)) * fraction);
    bytes.resize(end - from_end);
  });
}

// The middle of the code overwritten with garbage, the size unchanged: a header and segments as
// whole as the build left them.
void OverwriteCode(std::string& bytes) {
  for (const ElfW(Phdr) & segment : Segments(bytes)) {
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const std::size_t middle = segment.p_offset + segment.p_filesz / 2;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(middle - 512), 1024, '\xff');
    return;
  }
  ADD_FAILURE() << "no code segment";
}

// The header says another processor, as a module copied from another machine's package does.
void ForAnotherMachine(std::string& bytes) {
  ElfW(Ehdr) header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  header.e_machine = header.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  std::memcpy(bytes.data(), &header, sizeof header);
}

// None of them may kill the program (a truncated file is mapped past its end: SIGBUS; garbage
// code: SIGILL) or block it (a FIFO).
struct BadModuleCase {
  const char* what;
  MakeModule make;
  const char* why;
  friend void PrintTo(const BadModuleCase& c, std::ostream* out) { *out << c.what; }
};

class BadModuleTest : public ::testing::TestWithParam<BadModuleCase> {};

TEST_P(BadModuleTest, LoadsNothingAndSaysWhy) {
  for (const Module& module : kModules) {
    const std::string folder = NewEmptyFolder();
    const std::filesystem::path path = std::filesystem::path(folder) / module.file_name;
    GetParam().make(BuiltModuleBytes(module), path);
    EXPECT_EQ(module.load_failure(ModuleIn(folder, module.file_name, module.recorded)),
              "the " + std::string(module.what) + " " + path.string() + " could not be loaded (" +
                  GetParam().why + "); reinstall Guitar Tavik");
    std::filesystem::remove_all(folder);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, BadModuleTest,
    ::testing::Values(
        BadModuleCase{"text", Written([](std::string& bytes) { bytes = "not a shared object"; }),
                      "damaged file"},
        BadModuleCase{"cut at 4 KB", Written([](std::string& bytes) { bytes.resize(4096); }),
                      "damaged file"},
        BadModuleCase{"cut at half", CutTo(0.5), "damaged file"},
        BadModuleCase{"a byte short", CutTo(1.0, 1), "damaged file"},
        BadModuleCase{"code overwritten, same size", Written(OverwriteCode), "damaged file"},
        BadModuleCase{"the last loaded byte changed",
                      Written([](std::string& bytes) { bytes[LoadableEnd(bytes) - 1] ^= 1; }),
                      "damaged file"},
        BadModuleCase{"another machine", Written(ForAnotherMachine), "built for another machine"},
        BadModuleCase{"FIFO",
                      [](const std::string&, const std::filesystem::path& module) {
                        ASSERT_EQ(mkfifo(module.c_str(), 0600), 0);
                      },
                      "not a regular file"},
        BadModuleCase{"folder",
                      [](const std::string&, const std::filesystem::path& module) {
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

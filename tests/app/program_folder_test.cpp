// The program's folder as /proc/self/exe gives it, also once a package upgrade has renamed a new
// file over the running one; never a relative folder.
#include "app/program_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace tavik::app {
namespace {

// The kernel appends " (deleted)" to the link once the running file has been unlinked or replaced.
// Only an ending of that form is dropped; inside a folder's name it stays. A link that is
// relative, empty or without a file name gives no folder.
TEST(ProgramFolderTest, TheFolderOfWhatTheKernelNames) {
  const struct {
    const char* link;
    const char* folder;  // nullptr: no folder
  } cases[] = {
      {"/usr/libexec/guitar-tavik/guitar-tavik", "/usr/libexec/guitar-tavik"},
      {"/usr/libexec/guitar-tavik/guitar-tavik (deleted)", "/usr/libexec/guitar-tavik"},
      {"/opt/a (deleted) b/guitar-tavik", "/opt/a (deleted) b"},
      {"/guitar-tavik", "/"},
      {"guitar-tavik", nullptr},
      {"./guitar-tavik", nullptr},
      {" (deleted)", nullptr},
      {"", nullptr},
      {"/usr/libexec/guitar-tavik/", nullptr},
  };
  for (const auto& c : cases) {
    const auto folder = ProgramFolderOf(c.link);
    if (c.folder == nullptr) {
      // The streamed text is evaluated only when the expectation fails, which means there is a
      // folder, so *folder is not reached without a value.
      EXPECT_FALSE(folder) << c.link << " gave " << *folder;
    } else {
      ASSERT_TRUE(folder) << c.link << ": " << folder.reason();
      EXPECT_EQ(*folder, c.folder) << c.link;
    }
  }
}

TEST(ProgramFolderTest, TheRunningProgramsFolder) {
  const auto folder = FindProgramFolder();
  ASSERT_TRUE(folder) << folder.reason();
  // The expected side is canonical because /proc/self/exe has its links resolved, while the
  // build's path may pass through one.
  EXPECT_EQ(std::filesystem::path(*folder), std::filesystem::canonical(TAVIK_TEST_FOLDER));
}

TEST(ProgramFolderTest, WithoutTheLinkItSaysWhy) {
  const auto folder = FindProgramFolder("/nonexistent/proc/self/exe");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.reason(),
            "the program's own folder cannot be found (/nonexistent/proc/self/exe: No such file "
            "or directory); is /proc mounted?");
}

}  // namespace
}  // namespace tavik::app

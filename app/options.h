// The command line, read before Qt sees it: --listen, --judge, and --help and --version as GNU
// programs answer them.
#pragma once

#include <cstdio>
#include <span>
#include <string>

namespace tavik::app {

struct Options {
  bool listen = false;
  bool judge = false;  // gives the verdicts from what is heard; listens too
};

enum class OptionsAction { kRun, kHelp, kVersion, kMisuse };

struct ParsedOptions {
  OptionsAction action = OptionsAction::kRun;
  Options options;
  std::string misuse;  // what was wrong, for kMisuse
};

// args as main has them, the program's name first.
ParsedOptions ParseOptions(std::span<char* const> args);

// Exit status for a command line that was not understood, as GNU programs use it.
inline constexpr int kMisuseStatus = 2;

void PrintHelp(std::FILE* out);
void PrintVersion(std::FILE* out);
// One line on what was wrong, one short usage line.
void PrintMisuse(std::FILE* out, const std::string& misuse);

}  // namespace tavik::app

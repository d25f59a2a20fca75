/*
 * Turns the argument list into one ParsedOptions and holds the texts that answer it. The parser
 * neither prints nor exits: main picks the printer, the stream and the exit status from the
 * returned action. TAVIK_VERSION has to be a string literal, as it is joined to its neighbours at
 * compile time.
 */
#include "app/options.h"

#include <string_view>

#ifndef TAVIK_VERSION
#error "TAVIK_VERSION is set by the build"
#endif

namespace tavik::app {

// Scans left to right and returns at the first argument that settles the action, so "--listen
// --bogus --help" is a misuse, not a request for help. Without arguments the action stays kRun.
ParsedOptions ParseOptions(std::span<char* const> args) {
  ParsedOptions parsed;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The first of --help and --version answers, whatever follows, as GNU programs do.
    if (arg == "--help") {
      parsed.action = OptionsAction::kHelp;
      return parsed;
    }
    if (arg == "--version") {
      parsed.action = OptionsAction::kVersion;
      return parsed;
    }
    if (arg == "--listen") {
      parsed.options.listen = true;
      continue;
    }
    // Sets listen as well, so callers can test listen alone before making a microphone.
    if (arg == "--judge") {
      parsed.options.listen = true;
      parsed.options.judge = true;
      continue;
    }
    parsed.action = OptionsAction::kMisuse;
    // A lone "-" counts as an option here, an empty argument as unexpected.
    parsed.misuse = arg.starts_with('-') ? "unrecognized option '" + std::string(arg) + "'"
                                         : "unexpected argument '" + std::string(arg) + "'";
    return parsed;
  }
  return parsed;
}

void PrintHelp(std::FILE* out) {
  std::fputs(
      "Usage: guitar-tavik [--listen] [--judge]\n"
      "A drill for guitar power chords: it asks for a chord, you play it on your guitar and say\n"
      "whether you managed; it then sounds the chord and shows its fingering.\n"
      "\n"
      "      --listen   listen through the microphone while a question waits, and say which\n"
      "                 power chord was heard (you still give the verdict)\n"
      "      --judge    listen, and give the verdict from what is heard: OK on the chord\n"
      "                 asked, NG after three other strums or ten seconds; the next question\n"
      "                 comes by itself, and the buttons still work\n"
      "      --help     display this help and exit\n"
      "      --version  output version information and exit\n",
      out);
}

void PrintVersion(std::FILE* out) { std::fputs("guitar-tavik " TAVIK_VERSION "\n", out); }

void PrintMisuse(std::FILE* out, const std::string& misuse) {
  std::fprintf(out,
               "guitar-tavik: %s\n"
               "Usage: guitar-tavik [--listen] [--judge] [--help] [--version]\n",
               misuse.c_str());
}

}  // namespace tavik::app

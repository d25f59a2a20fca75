// The system's General MIDI SoundFont, for tests that play the real thing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "sound/module/synth_engine.h"

namespace tavik::sound::testing {

inline std::optional<std::string> InstalledSoundFont() {
  for (const std::string& path : DefaultSoundFonts()) {
    if (std::filesystem::is_regular_file(path)) return path;
  }
  return std::nullopt;
}

}  // namespace tavik::sound::testing

#define SKIP_WITHOUT_SOUNDFONT()                                                               \
  if (!::tavik::sound::testing::InstalledSoundFont()) {                                        \
    GTEST_SKIP() << "no General MIDI SoundFont installed (Debian package fluid-soundfont-gm)"; \
  }

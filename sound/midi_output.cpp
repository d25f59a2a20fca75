/*
 * Turns a list of openers into one output or one failure.
 */
#include "sound/midi_output.h"

namespace tavik::sound {

OpenedOutput FirstThatOpens(const std::vector<OutputOpener>& openers, std::string_view name) {
  std::string reason;
  for (const OutputOpener& opener : openers) {
    OpenedOutput opened = opener(name);
    if (opened) return opened;
    // An empty reason leaves room for a later opener's real one.
    if (reason.empty()) reason = opened.reason();
  }
  return OpenedOutput::Failure(std::move(reason));
}

}  // namespace tavik::sound

// Ways to the same end asked in turn: the outputs a device name can open, the captures of the
// sound input. One rule for both, so that a stuck sound server stops either search alike.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "sound/result.h"

namespace tavik::sound {

// Asks the openers in turn with `arguments` and keeps the first that opens; openers after it are
// not asked. Without one, the first reason given ("" when every opener said the request is not
// its own). A failure with try_no_other() ends the search there, and the answer keeps the mark:
// the ways behind it lead to the same stuck place.
template <typename Opener, typename... Arguments>
auto FirstThatOpens(const std::vector<Opener>& openers, const Arguments&... arguments)
    -> std::invoke_result_t<const Opener&, const Arguments&...> {
  using Opened = std::invoke_result_t<const Opener&, const Arguments&...>;
  std::string reason;
  for (const Opener& opener : openers) {
    Opened opened = opener(arguments...);
    if (opened) return opened;
    if (reason.empty()) reason = opened.reason();
    if (opened.try_no_other()) return Opened::Failure(std::move(reason), /*try_no_other=*/true);
  }
  return Opened::Failure(std::move(reason));
}

}  // namespace tavik::sound

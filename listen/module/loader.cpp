#include "listen/module/hearing.h"

namespace tavik::listen_module {
namespace {

constexpr sound::ModuleKind kHearingModule{"listening module", kHearingModuleEntryName,
                                           kHearingModuleAbi};

}  // namespace

// A damaged file or a FIFO in its place would kill or hold the capture's thread inside dlopen,
// and the window's Stop() with it: the loader checks the file first.
sound::Result<HearingModule> LoadHearingModule(const sound::ModulePlace& place) {
  return sound::LoadModule<HearingModule>(kHearingModule, place);
}

}  // namespace tavik::listen_module

#include "listen/module/hearing.h"

namespace tavik::listen_module {
namespace {

constexpr sound::ModuleKind kHearingModule{"listening module", kHearingModuleEntryName,
                                           kHearingModuleAbi};

}  // namespace

// A damaged file or a FIFO in its place would kill or hold the hearing worker's thread inside
// dlopen, and every question would wait for a hearing: the loader checks the file first.
sound::Result<HearingModule> LoadHearingModule(const sound::ModulePlace& place) {
  return sound::LoadModule<HearingModule>(kHearingModule, place);
}

sound::Result<std::unique_ptr<Hearing>> MakeHearing(const sound::ModulePlace& place,
                                                    int sample_rate) {
  const sound::Result<HearingModule> module = LoadHearingModule(place);
  if (!module) return sound::Result<std::unique_ptr<Hearing>>::Failure(module.reason());
  return module->make(sample_rate);
}

}  // namespace tavik::listen_module

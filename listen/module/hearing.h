// Listen mode's analysis behind a module boundary: the listening library and FFTW live in
// guitar-tavik-listen.so beside the program, loaded on the hearing worker's thread as the
// program starts with --listen, so that the program without it loads neither. This header is
// all the two share.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "listen/heard.h"
#include "sound/module_loader.h"
#include "sound/result.h"

namespace tavik::listen_module {

// A StrumListener, seen through virtual calls so the program links none of its code.
class Hearing {
 public:
  virtual ~Hearing() = default;
  virtual std::optional<listen::Heard> Feed(std::span<const float> samples) = 0;
  virtual double LevelDbfs() const = 0;
  virtual void Reset() = 0;
  virtual bool StrumPending() const = 0;
};

struct HearingModule {
  std::function<std::unique_ptr<Hearing>(int sample_rate)> make;
};

// Raised whenever what crosses here changes: a module of another build is refused.
inline constexpr int kHearingModuleAbi = 5;
inline constexpr std::string_view kHearingModuleFileName = "guitar-tavik-listen.so";
inline constexpr const char* kHearingModuleEntryName = "tavik_hearing_module";

// Loads the module at `place` (guitar-tavik-listen.so in the program's folder) once per path; the
// module, or why not in words for the user.
sound::Result<HearingModule> LoadHearingModule(const sound::ModulePlace& place);

// A hearing at `sample_rate` through the module at `place`, or why there is none.
sound::Result<std::unique_ptr<Hearing>> MakeHearing(const sound::ModulePlace& place,
                                                    int sample_rate);

}  // namespace tavik::listen_module

// The entry point: returns the module's interface number and fills `out` only when it is `abi`.
extern "C" int tavik_hearing_module(int abi, tavik::listen_module::HearingModule* out);

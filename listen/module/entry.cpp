// The entry point of guitar-tavik-listen.so: the listening library behind Hearing.
#include "listen/module/hearing.h"
#include "listen/strum_listener.h"

namespace tavik::listen_module {
namespace {

// Wraps a StrumListener in the virtual Hearing interface by plain forwarding, and exports one
// unmangled function that hands the program a factory for such wrappers.
class ListenerHearing final : public Hearing {
 public:
  explicit ListenerHearing(int sample_rate) : listener_(sample_rate) {}
  std::optional<listen::Heard> Feed(std::span<const float> samples) override {
    return listener_.Feed(samples);
  }
  double LevelDbfs() const override { return listener_.LevelDbfs(); }
  void Reset() override { listener_.Reset(); }
  bool StrumPending() const override { return listener_.StrumPending(); }

 private:
  listen::StrumListener listener_;
};

}  // namespace
}  // namespace tavik::listen_module

extern "C" __attribute__((visibility("default"))) int tavik_hearing_module(
    int abi, tavik::listen_module::HearingModule* out) {
  using tavik::listen_module::kHearingModuleAbi;
  // Checked before `out` is touched, as another build's struct may be laid out differently: a
  // caller asking for 4 gets 5 back and nothing written.
  if (abi != kHearingModuleAbi || out == nullptr) return kHearingModuleAbi;
  // The lambda's code and the Hearing's vtable live in this library, so it must stay loaded while
  // either is in use.
  out->make = [](int sample_rate) -> std::unique_ptr<tavik::listen_module::Hearing> {
    return std::make_unique<tavik::listen_module::ListenerHearing>(sample_rate);
  };
  return kHearingModuleAbi;
}

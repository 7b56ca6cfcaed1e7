// One engine install (OpenMoHAA or Reborn) at a time: a gate with one
// permit, taken without waiting and given back however the install ends. It
// records which install holds it, so that a refusal can say which one runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "records/result.hpp"

namespace app::engines {

enum class EngineInstall : std::uint8_t { None, Openmohaa, Reborn };

struct EngineInstallGate {
  std::atomic<EngineInstall> holder{EngineInstall::None};
};

// The permit while it is held; given back when it goes.
class GatePermit {
 public:
  explicit GatePermit(EngineInstallGate& gate) : gate_(&gate) {}
  GatePermit(GatePermit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
  GatePermit& operator=(GatePermit&&) = delete;
  ~GatePermit() { release(); }
  void release() {
    if (gate_ != nullptr) std::exchange(gate_, nullptr)->holder.store(EngineInstall::None);
  }

 private:
  EngineInstallGate* gate_;
};

// Takes the permit for `install` when it is free; else says who holds it.
inline records::Result<GatePermit, EngineInstall> try_take(EngineInstallGate& gate, EngineInstall install) {
  EngineInstall expected = EngineInstall::None;
  if (gate.holder.compare_exchange_strong(expected, install)) return GatePermit(gate);
  return records::Err{expected};
}

}  // namespace app::engines

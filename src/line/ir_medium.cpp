// The infrared medium: every byte one endpoint finishes sending reaches every
// other endpoint at that moment, with the speed it was sent at.
#include "line/ir_medium.h"

#include <algorithm>

namespace line {

void IrMedium::join(IrEndpoint* endpoint) {
  if (!endpoint) return;
  if (std::find(endpoints_.begin(), endpoints_.end(), endpoint) == endpoints_.end()) {
    endpoints_.push_back(endpoint);
  }
}

void IrMedium::leave(IrEndpoint* endpoint) {
  endpoints_.erase(std::remove(endpoints_.begin(), endpoints_.end(), endpoint), endpoints_.end());
}

void IrMedium::transmit(IrEndpoint* from, std::uint8_t byte, std::uint32_t bits_per_second) {
  if (bits_per_second == 0) return;  // no light at no speed
  ++bytes_carried_;
  // A receiver may answer at once or leave the medium; work on a copy and
  // skip whoever left on the way.
  const std::vector<IrEndpoint*> listeners = endpoints_;
  for (IrEndpoint* e : listeners) {
    if (e == from) continue;
    if (std::find(endpoints_.begin(), endpoints_.end(), e) == endpoints_.end()) continue;
    e->ir_receive(byte, bits_per_second);
  }
}

}  // namespace line

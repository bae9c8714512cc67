// The far heap and the C runtime's random generator.
#include "pc/machine.h"
#include "pc/service_entry.h"

namespace pc {

void* farmalloc(unsigned long bytes) {
  Machine& m = enter_active();
  return m.heap.allocate(bytes);
}

void farfree(void* block) {
  Machine& m = enter_active();
  m.heap.release(block);
}

// The generator of the DOS compilers' runtime (a 32-bit linear congruence,
// the high half's low 15 bits as the result).
void crt_srand(unsigned seed) { Machine::current().crt_seed = seed; }

int crt_rand() {
  Machine& m = Machine::current();
  const std::uint32_t next = static_cast<std::uint32_t>(m.crt_seed) * 22695477u + 1u;
  m.crt_seed = next;
  return static_cast<int>(next >> 16 & 0x7FFF);
}

}  // namespace pc

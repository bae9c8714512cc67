// Arbitrary scenario scripts through the parser: it never reads outside the
// text, and what it accepts is a timeline whose times never go back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  host::Scenario scenario;
  std::string error;
  if (!host::parse_scenario(text, "fuzz.txt", scenario, error)) {
    // A refusal names the script and a line.
    if (error.rfind("fuzz.txt:", 0) != 0) std::abort();
    return 0;
  }
  pc::Nanos last = 0;
  for (const host::ScenarioEvent& e : scenario.events) {
    if (e.at < last || e.at > scenario.end || e.line < 1) std::abort();
    last = e.at;
  }
  std::string decoded;
  host::parse_quoted(text, decoded, error);
  return 0;
}

// Arbitrary command lines through the option parser: the input is split at
// zero bytes into arguments. It never reads outside them, and a command line
// it takes is one whose values are all there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"vekpaint"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  host::Options options;
  std::string error;
  if (!host::parse_options(static_cast<int>(words.size()), argv.data(), options, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (options.line.empty()) std::abort();
  if (options.start) {
    const pc::DateTime& t = *options.start;
    if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) std::abort();
  }
  pc::DateTime any{};
  host::parse_datetime(word, any);
  return 0;
}

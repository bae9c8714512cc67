#pragma once
// Running shell commands from the install tests: a path quoted as one word,
// and a command's exit status with its output and errors together.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace install_test {

// `p` as one word of a shell command.
inline std::string shell_word(const std::string& p) {
  std::string word = "'";
  for (char c : p) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

struct Ran {
  int status = -1;
  std::string out;
};

// `command` in sh, its standard error joined to its output; status -1 when
// it did not exit normally.
inline Ran run_command(const std::string& command) {
  Ran ran;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return ran;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) ran.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

}  // namespace install_test

#pragma once
// `vekpaint convert` run in the test's process: its exit status and what it
// said on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cli/cli_convert.h"

namespace host_test {

struct Outcome {
  int status;
  std::string message;
};

inline Outcome convert(const std::vector<std::string>& args) {
  ::testing::internal::CaptureStderr();
  const int status = host::run_convert(args);
  return {status, ::testing::internal::GetCapturedStderr()};
}

}  // namespace host_test

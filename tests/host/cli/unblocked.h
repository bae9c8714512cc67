#pragma once
// For tests that hand a command a fifo: the command must refuse it at once.
// One that waits on it instead fails the test and is let go: after ten
// seconds the fifos are opened and closed from here until the command ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace host_test {

template <typename Call>
int unblocked(const std::vector<std::string>& fifos, Call call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the command waits on a fifo";
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      for (const std::string& fifo : fifos) {
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  return done.get();
}

}  // namespace host_test

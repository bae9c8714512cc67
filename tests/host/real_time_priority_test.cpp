// The real-time run's priority: lowered to the real-time nice value where the
// system permits it, never raised back, and left alone where it is refused.
// Each case runs in a child process, so the test's own priority stays.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "host/real_time_priority.h"

namespace {

// `body` in a child process; its exit status (the child's verdict), -1 when
// it did not exit normally.
int in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Whether this process may lower its nice value to `nice`.
bool may_lower_to(int nice) {
  if (geteuid() == 0) return true;
  rlimit limit{};
  return getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur >= static_cast<rlim_t>(20 - nice);
}

TEST(RealTimePriority, LoweredWherePermittedAndNeverRaised) {
  const bool permitted = may_lower_to(host::kRealTimeNice);
  // From an ordinary nice value: the real-time one where permitted, else as it was.
  EXPECT_EQ(in_child([] {
              if (setpriority(PRIO_PROCESS, 0, 0) != 0 && getpriority(PRIO_PROCESS, 0) != 0) return 3;
              const int got = host::ask_for_real_time_priority();
              return got == getpriority(PRIO_PROCESS, 0) ? (got == host::kRealTimeNice ? 0 : 1) : 2;
            }),
            permitted ? 0 : 1);
  // A thread already running before the real-time value keeps its own.
  if (may_lower_to(-15)) {
    EXPECT_EQ(in_child([] {
                if (setpriority(PRIO_PROCESS, 0, -15) != 0) return 3;
                return host::ask_for_real_time_priority() == -15 && getpriority(PRIO_PROCESS, 0) == -15 ? 0 : 1;
              }),
              0);
  }
  // A process that was made nicer than ordinary and may not go below 0: it
  // stays as nice as it is, and the call does not fail it.
  if (geteuid() != 0) {
    EXPECT_EQ(in_child([] {
                if (setpriority(PRIO_PROCESS, 0, 5) != 0) return 3;
                const int got = host::ask_for_real_time_priority();
                return got <= 5 && got == getpriority(PRIO_PROCESS, 0) ? 0 : 1;
              }),
              0);
  }
}

}  // namespace

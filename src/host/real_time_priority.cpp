// The real-time run's scheduling priority (see real_time_priority.h).
#include "host/real_time_priority.h"

#include <sys/resource.h>

#include <cerrno>

namespace host {

int ask_for_real_time_priority() {
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, 0);
  if (errno != 0 || now <= kRealTimeNice) return now;
  // Refused (EACCES, EPERM) without a privilege or a limit that allows it.
  if (setpriority(PRIO_PROCESS, 0, kRealTimeNice) != 0) return now;
  return getpriority(PRIO_PROCESS, 0);
}

}  // namespace host

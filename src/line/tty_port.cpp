// Opening a serial port of the host (see tty_port.h).
#include "line/tty_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace line {

int open_tty(const std::string& path, termios& original, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    error = "cannot open " + path + ": " + std::strerror(e);
    if (e == EACCES) error += " (is the user in the group that owns it, e.g. dialout? see --list-ports)";
    return -1;
  }
  if (!isatty(fd) || tcgetattr(fd, &original) != 0) {
    error = path + " is not a serial port";
    ::close(fd);
    return -1;
  }
  // Low latency where the driver has it: received bytes are handed on at
  // once instead of on the next timer tick. Refusal changes nothing else.
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
  }
  return fd;
}

}  // namespace line

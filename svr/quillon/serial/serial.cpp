/*
 * Wraps the POSIX terminal interface for a serial port. open_device opens the port and makes reads
 * blocking again, set_options puts it in raw mode with a chosen baud rate and framing, and
 * read_data and send_data move the bytes. Callers open first and then configure. set_options and
 * send_data close the descriptor themselves on failure, so a descriptor that came back with -1
 * from either must not be used again.
 */
#include "svr/quillon/serial/serial.h"

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Maps a numeric rate to its termios constant; an unlisted rate such as 100000 falls back to B9600
// with a printed notice instead of failing.
speed_t baudConstant(int baud) {
  switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default:
      std::printf("\tSorry, Unsupported baud rate, set default 9600!\n");
      return B9600;
  }
}

// This is the shared failure path of set_options: it reports text, closes fd and yields -1, so the
// caller's descriptor is gone.
int refuse(int fd, const char* text) {
  std::fputs(text, stderr);
  close(fd);
  return -1;
}

}  // namespace

extern "C" {

int open_device(const char* path) {
  // O_NONBLOCK keeps open from waiting on the modem lines, and O_NOCTTY stops the port from
  // becoming the process's controlling terminal.
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::perror("Can't Open Serial Port");
    return -1;
  }
  // Clearing every status flag drops O_NONBLOCK again, so later reads block.
  if (fcntl(fd, F_SETFL, 0) < 0) {
    std::printf("fcntl failed!\n");
    close(fd);
    return -1;
  }
  if (isatty(STDIN_FILENO) == 0) std::printf("[%s], standard input is not a terminal device\n", path);
  // Discards anything already queued in either direction before first use.
  tcflush(fd, TCIOFLUSH);
  std::printf("open %s sucess!\n", path);
  return fd;
}

void close_device(int fd) {
  if (fd > 0) close(fd);
}

int set_options(int fd, int baud, int dataBits, char parity, int stopBits) {
  termios options{};
  if (tcgetattr(fd, &options) != 0) {
    std::perror("SetupSerial 1");
    close(fd);
    return -1;
  }
  // CLOCAL ignores the modem control lines and CREAD turns the receiver on; hardware flow control
  // is switched off.
  options.c_cflag |= CLOCAL | CREAD;
  options.c_cflag &= ~CRTSCTS;
  const speed_t speed = baudConstant(baud);
  cfsetispeed(&options, speed);
  cfsetospeed(&options, speed);

  // The size bits must be cleared before CS7 or CS8 is or-ed in.
  options.c_cflag &= ~CSIZE;
  switch (dataBits) {
    case 7: options.c_cflag |= CS7; break;
    case 8: options.c_cflag |= CS8; break;
    default: return refuse(fd, "Unsupported data size\n");
  }
  switch (parity) {
    case 'e':
    case 'E':
      options.c_cflag |= PARENB;
      options.c_cflag &= ~PARODD;
      // INPCK checks parity on input and ISTRIP drops the eighth bit.
      options.c_iflag |= INPCK | ISTRIP;
      break;
    case 'n':
    case 'N':
      options.c_cflag &= ~PARENB;
      options.c_iflag &= ~INPCK;
      break;
    case 'o':
    case 'O':
      options.c_cflag |= PARENB | PARODD;
      options.c_iflag |= INPCK | ISTRIP;
      break;
    default: return refuse(fd, "Unsupported parity\n");
  }
  switch (stopBits) {
    case 1: options.c_cflag &= ~CSTOPB; break;
    case 2: options.c_cflag |= CSTOPB; break;
    default: return refuse(fd, "Unsupported stop bits\n");
  }
  // Raw mode: no software flow control, no CR or LF translation, no output processing, and no line
  // editing, echo or signal keys.
  options.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR);
  options.c_oflag &= ~OPOST;
  options.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
  // With VMIN 1 and VTIME 1, a read waits for a first byte and then returns after 0.1 s without
  // another.
  options.c_cc[VTIME] = 1;
  options.c_cc[VMIN] = 1;
  tcflush(fd, TCIFLUSH);
  if (tcsetattr(fd, TCSANOW, &options) != 0) {
    std::perror("SetupSerial 3");
    close(fd);
    return -1;
  }
  std::printf("Serial set done!\n");
  return 0;
}

int read_data(int fd, char* buffer, int timeoutSeconds, int maxBytes) {
  // A descriptor at or above FD_SETSIZE cannot go into an fd_set, so it reads nothing.
  if (fd < 0 || fd >= FD_SETSIZE || buffer == nullptr) return 0;
  int count = 0;
  while (count < maxBytes) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    // The extra wait is maxBytes microseconds; for example, timeoutSeconds 1 with maxBytes 512
    // waits 1.000512 s for each byte.
    timeval wait{timeoutSeconds + maxBytes / 1000000, maxBytes % 1000000};
    // The set and the wait are rebuilt on every byte because select may change both. A timeout or
    // error ends the read with whatever had arrived.
    if (select(fd + 1, &readable, nullptr, nullptr, &wait) <= 0) break;
    if (read(fd, buffer + count, 1) != 1) break;
    ++count;
  }
  return count;
}

ssize_t send_data(int fd, const char* buffer, size_t len) {
  const ssize_t written = write(fd, buffer, len);
  if (written < 0) {
    std::printf("write device error\n");
    close(fd);
  }
  return written;
}
}

#pragma once

// Serial ports: open, configure, read and write a terminal device.
// Plain C functions with unmangled names.

#include <sys/types.h>

extern "C" {

// Opens path read-write without becoming its controlling terminal, then
// blocking again; the descriptor, or -1.
int open_device(const char* path);

// Closes fd when it is positive.
void close_device(int fd);

// Raw mode at baud (an unsupported rate gives 9600), 7 or 8 data bits, parity
// 'N', 'E' or 'O' (either case), 1 or 2 stop bits. 0, or -1 with fd closed.
int set_options(int fd, int baud, int dataBits, char parity, int stopBits);

// Reads one byte at a time until a wait of timeoutSeconds s + maxBytes us
// passes without one, a read fails or maxBytes arrived; the count read.
int read_data(int fd, char* buffer, int timeoutSeconds, int maxBytes);

// write's result; on failure the line "write device error" and fd is closed.
ssize_t send_data(int fd, const char* buffer, size_t len);
}

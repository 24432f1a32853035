#pragma once

// The controller board's factory self-tests, run on request of the service
// programs. Each returns its result bits (0: passed).

// Serial ports /dev/ttymxc2 (bit 0) and /dev/ttymxc3 (bit 1): receive "Torvix"
// within 5 s (argument 1) or send it for 4 s.
int test_rs232(int argument);
// RS-485 on /dev/ttymxc1 with GPIO 9 as direction line; 1 on failure.
int test_485(int argument);
// Outputs GPIO 117..124 driven and read back (argument 1), or inputs 125-127,
// 133-137 compared with level; bit i for channel i that differs.
int test_io(int argument, int level);
// GPIO 0 in bit 0, GPIO 5 in bit 1.
int test_enable(int argument);
// Hard drives in bits 0-7, USB drives in bits 8-15; -1 without the partition list.
int test_usb(int argument);
// CAN frames received (argument 1) or sent on can0 for 2 s; 0 on success.
int test_can(int argument);
// Output words 0 and 1 looped back to input word 0; bit 1 / bit 2 per round.
int test_net(int argument);

// Serial line set-up of the tests: 115200 baud, data bits 5..8, parity kind
// (0 none, 1 odd, 2 even), 1 or 2 stop bits; -1 on failure.
int setup_port(int fd, int dataBits, int parity, int stopBits);

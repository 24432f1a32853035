#pragma once

// GPIO lines through the kernel's sysfs interface. Every function returns 0,
// or the negative result of open after an ERROR line.

extern "C" {

int gpio_export(unsigned int gpio);
int gpio_unexport(unsigned int gpio);
// "out" when out is non-zero, else "in".
int gpio_set_dir(unsigned int gpio, unsigned int out);
// "1" when value is non-zero, else "0".
int gpio_set_value(unsigned int gpio, unsigned int value);
// *value = 1 unless the line reads '0'.
int gpio_get_value(unsigned int gpio, unsigned int* value);
// Writes edge ("none", "rising", "falling", "both") with its NUL.
int gpio_set_edge(unsigned int gpio, const char* edge);
// The line's value file opened read-only and non-blocking: its descriptor.
int gpio_fd_open(unsigned int gpio);
int gpio_fd_close(int fd);
}

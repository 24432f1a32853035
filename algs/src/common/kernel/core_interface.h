#pragma once

struct Packet;

// Where the kernel logged a line: its source file, function and line. The
// texts are the kernel's own static strings.
struct KernelLogSite {
  const char* file;
  const char* func;
  int line;
};

// Callbacks the data server hands the kernel once, in this order. The kernel
// calls getPackage, sendPackage and log; the table lives as long as the process.
struct core_interface {
  int (*getPackage)(Packet* out);
  void (*sendPackage)(Packet* reply);
  void (*freePackage)(Packet* packet);
  Packet* (*allocPackage)();
  void (*clearPackageQueue)();
  void (*setValue)(const char* key, double value);
  double (*getValue)(const char* key);
  void (*log)(const char* text);
  // Behind the eight: log with where the kernel logged the line, for a host
  // whose log names each line's source. The kernel calls it in place of log
  // when it is set; a host that leaves it null gets every line through log.
  void (*logAt)(const char* text, const KernelLogSite* site);
};

extern core_interface* gp_core_interface_inst;

// Size of every kernel log line, "\r\n" included.
inline constexpr int kKernelLogLineSize = 256;

// Hands one formatted line to the data server's log callback (logAt with the
// site when the host set it, else log); nothing when none is set. Never waits.
void KernelLogSend(const char* text, const KernelLogSite& site);
// Formats one kernel log line (printf-style, bounded to kKernelLogLineSize)
// and hands it to the data server's log callback.
void KernelLogAt(const KernelLogSite& site, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The site of the expression that names it.
#define KERNEL_LOG_SITE (KernelLogSite{__FILE__, __func__, __LINE__})
// One kernel log line, printf-style, logged where it is written.
#define KernelLog(fmt, ...) KernelLogAt(KERNEL_LOG_SITE, fmt __VA_OPT__(, ) __VA_ARGS__)
// An already formatted line, logged where it is written.
#define KernelLogText(text) KernelLogSend(text, KERNEL_LOG_SITE)

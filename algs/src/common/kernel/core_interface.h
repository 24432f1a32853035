#pragma once

struct Packet;

// Callbacks the data server hands the kernel once: eight function pointers in
// this order, owned by the host, which lives as long as the process. The
// kernel calls getPackage, sendPackage and log, and never reads past the
// eighth entry.
struct core_interface {
  int (*getPackage)(Packet* out);
  void (*sendPackage)(Packet* reply);
  void (*freePackage)(Packet* packet);
  Packet* (*allocPackage)();
  void (*clearPackageQueue)();
  void (*setValue)(const char* key, double value);
  double (*getValue)(const char* key);
  void (*log)(const char* text);
};
static_assert(sizeof(core_interface) == 8 * sizeof(void (*)()), "the host's table is eight function pointers");

extern core_interface* gp_core_interface_inst;

// Where the kernel logged a line: its source file, function and line. The
// texts are the kernel's own static strings.
struct KernelLogSite {
  const char* file;
  const char* func;
  int line;
};

// A host's log that names where each kernel line was logged. Optional and
// outside the table: a host hands it through vantrel_set_log_at; the kernel
// then calls it in place of the table's log, with the same texts.
using KernelLogAtFn = void (*)(const char* text, const KernelLogSite* site);
void SetKernelLogAt(KernelLogAtFn logAt);
KernelLogAtFn KernelLogAtSink();

// Size of every kernel log line, "\r\n" included.
inline constexpr int kKernelLogLineSize = 256;

// True when a line would reach the host: a table is set and it logs somewhere.
bool KernelLogWanted();
// Hands one formatted line to the host's log (with the site when the host set
// its site-naming log, else the table's log); nothing when none is set. Never waits.
void KernelLogSend(const char* text, const KernelLogSite& site);
// Formats one kernel log line (printf-style, bounded to kKernelLogLineSize)
// and hands it to the host's log.
void KernelLogAt(const KernelLogSite& site, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The site of the expression that names it.
#define KERNEL_LOG_SITE (KernelLogSite{__FILE__, __func__, __LINE__})
// One kernel log line, printf-style, logged where it is written.
#define KernelLog(fmt, ...) KernelLogAt(KERNEL_LOG_SITE, fmt __VA_OPT__(, ) __VA_ARGS__)
// An already formatted line, logged where it is written.
#define KernelLogText(text) KernelLogSend(text, KERNEL_LOG_SITE)

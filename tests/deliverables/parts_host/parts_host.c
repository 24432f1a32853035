/*
 * A host of the motion library written from its published interface alone,
 * as a PLC-side integrator would write one: it loads libvantrel.so, hands it
 * a callback table of exactly the eight published entries, the robot's
 * parameter block, an enable and a queued move, and asks for a log line.
 *
 * The table sits at the very end of a mapping whose next page is PROT_NONE:
 * a library that reads one word past the eight ends the host with SIGSEGV.
 *
 * usage: zelor-parts-host <libutils.so> <identification-buffer.so> <libvantrel.so>
 * Prints what it saw; exit 0 when every step was answered as published.
 */
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* Command packet: 2056 bytes, [0xAA][0xAA][u16 length][u16 id][u8 ctrl][params]. */
enum { kPacketSize = 2056, kParamsAt = 7 };
typedef struct Packet {
  uint8_t bytes[kPacketSize];
} Packet;
_Static_assert(sizeof(Packet) == 2056, "a command packet is 2056 bytes");

/* The callback table, eight function pointers in this order, owned by the host. */
typedef struct core_interface {
  int (*getPackage)(Packet* dst);
  void (*sendPackage)(Packet* src);
  void (*freePackage)(Packet* packet);
  Packet* (*allocPackage)(void);
  void (*clearPackageQueue)(void);
  void (*setValue)(const char* key, double value);
  double (*getValue)(const char* key);
  void (*log)(const char* text);
} core_interface;
_Static_assert(sizeof(core_interface) == 8 * sizeof(void (*)(void)), "the table is eight function pointers");

/* The robot parameter block handed to vantrel_init_params. */
enum { kParamBlockSize = 712 };

typedef struct Vantrel {
  void (*init)(void* axesGroup, core_interface* itf);
  void (*init_params)(const void* block);
  void (*run)(void);
  void (*recv_visiondata)(const char* text);
  void (*get_version)(int* major, int* minor, int* patch);
} Vantrel;

/* ---- the host's side of the table ---- */

static Packet gRequest;
static int gRequestPending;
static Packet gReply;
static int gReplyReady;

static int getPackage(Packet* dst) {
  if (!gRequestPending || dst == NULL) return 0;
  memcpy(dst, &gRequest, sizeof *dst);
  return 1;
}

static void sendPackage(Packet* src) {
  if (src != NULL && !gReplyReady) {
    memcpy(&gReply, src, sizeof gReply);
    gReplyReady = 1;
  }
  gRequestPending = 0;
}

static void freePackage(Packet* packet) { free(packet); }

static Packet* allocPackage(void) { return calloc(1, sizeof(Packet)); }

static void clearPackageQueue(void) {}

static void setValue(const char* key, double value) { (void)key, (void)value; }

static double getValue(const char* key) { (void)key; return 0; }

/* The library may log from a thread of its own. */
static pthread_mutex_t gLogMutex = PTHREAD_MUTEX_INITIALIZER;
static unsigned gLogLines;
static char gLastLog[256];
static int gSawNullVision;

static void logLine(const char* text) {
  if (text == NULL) return;
  pthread_mutex_lock(&gLogMutex);
  ++gLogLines;
  snprintf(gLastLog, sizeof gLastLog, "%s", text);
  if (strcmp(text, "pVisiondata == NULL!!!\r\n") == 0) gSawNullVision = 1;
  pthread_mutex_unlock(&gLogMutex);
}

/* ---- memory ---- */

/* `size` zeroed bytes ending exactly where a PROT_NONE page begins. */
static void* guardedTail(size_t size) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t span = (size + page - 1) / page * page;
  uint8_t* base = mmap(NULL, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return NULL;
  if (mprotect(base + span, page, PROT_NONE) != 0) return NULL;
  return base + span - size;
}

/* ---- the parameter block ---- */

static void putDoubles(uint8_t* block, size_t at, const double* v, size_t n) { memcpy(block + at, v, n * sizeof *v); }
static void putFloats(uint8_t* block, size_t at, const float* v, size_t n) { memcpy(block + at, v, n * sizeof *v); }
static void putInts(uint8_t* block, size_t at, const int32_t* v, size_t n) { memcpy(block + at, v, n * sizeof *v); }

/* A simulated 200 + 200 mm arm with unit drive scaling. */
static void fillParamBlock(uint8_t* block) {
  memset(block, 0, kParamBlockSize);
  const double limits[9] = {130, 145, 0, 360, -130, -145, -200, -360, 0};
  putDoubles(block, 0, limits, 9);
  const float overSpeed[4] = {3000, 3000, 3000, 3000};
  putFloats(block, 72, overSpeed, 4);
  const float jog[18] = {20, 20, 20, 20, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
  putFloats(block, 156, jog, 18);
  const float ptpCommon[9] = {50, 50, 0, 50, 0, 50, 0, 0, 0};
  putFloats(block, 228, ptpCommon, 9);
  const float ptpJoint[12] = {200, 200, 500, 200, 500, 500, 1000, 500, 5000, 5000, 10000, 5000};
  putFloats(block, 264, ptpJoint, 12);
  const float ptpCoordinate[6] = {1000, 500, 2000, 1000, 10000, 5000};
  putFloats(block, 312, ptpCoordinate, 6);
  const float jump[6] = {20, 0, 0, 20, 20, 0};
  putFloats(block, 336, jump, 6);
  memset(block + 364, 1, 4); /* every joint simulated */
  const double mechanism[5] = {200, 200, 20, 0, 0};
  putDoubles(block, 368, mechanism, 5);
  const double joint[9] = {1, 0, 0, 0, 0, 50, 50, 1, 20};
  putDoubles(block, 408, joint, 9);
  const double one[4] = {1, 1, 1, 1};
  for (size_t at = 480; at < 608; at += 32) putDoubles(block, at, one, 4);
  const int32_t resolution[4] = {131072, 131072, 131072, 131072};
  putInts(block, 608, resolution, 4);
  const int32_t accType = 1;
  putInts(block, 644, &accType, 1);
}

/* ---- exchanges ---- */

static void frame(Packet* p, uint16_t id, uint8_t ctrl, const void* params, uint16_t n) {
  memset(p, 0, sizeof *p);
  p->bytes[0] = 0xAA;
  p->bytes[1] = 0xAA;
  const uint16_t length = (uint16_t)(n + 2);
  memcpy(p->bytes + 2, &length, 2);
  memcpy(p->bytes + 4, &id, 2);
  p->bytes[6] = ctrl;
  if (n > 0) memcpy(p->bytes + kParamsAt, params, n);
}

static uint16_t replyId(void) {
  uint16_t id;
  memcpy(&id, gReply.bytes + 4, 2);
  return id;
}

/* Posts one request and cycles until the library answers it (at most 2 s of cycles). */
static int exchange(const Vantrel* v, const Packet* request) {
  memcpy(&gRequest, request, sizeof gRequest);
  gReplyReady = 0;
  gRequestPending = 1;
  for (int cycle = 0; cycle < 500 && !gReplyReady; ++cycle) v->run();
  gRequestPending = 0;
  return gReplyReady;
}

static int resolve(void* library, const char* name, void** out) {
  *out = dlsym(library, name);
  if (*out == NULL) fprintf(stderr, "libvantrel lacks %s\n", name);
  return *out != NULL;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <libutils.so> <identification-buffer.so> <libvantrel.so>\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  /* The library resolves the settings globals and the identification buffer at load. */
  for (int i = 1; i <= 2; ++i) {
    if (dlopen(argv[i], RTLD_NOW | RTLD_GLOBAL) == NULL) {
      fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
  }
  void* library = dlopen(argv[3], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  Vantrel v;
  if (!resolve(library, "vantrel_init", (void**)&v.init) ||
      !resolve(library, "vantrel_init_params", (void**)&v.init_params) ||
      !resolve(library, "vantrel_run", (void**)&v.run) ||
      !resolve(library, "vantrel_recv_visiondata", (void**)&v.recv_visiondata) ||
      !resolve(library, "vantrel_get_version", (void**)&v.get_version)) {
    return 1;
  }

  core_interface* table = guardedTail(sizeof *table);
  uint8_t* block = guardedTail(kParamBlockSize);
  /* The axes-group record is the runtime's own; a zeroed one stands in (no drive operational). */
  void* axesGroup = guardedTail(16384);
  if (table == NULL || block == NULL || axesGroup == NULL) {
    perror("mmap");
    return 1;
  }
  table->getPackage = getPackage;
  table->sendPackage = sendPackage;
  table->freePackage = freePackage;
  table->allocPackage = allocPackage;
  table->clearPackageQueue = clearPackageQueue;
  table->setValue = setValue;
  table->getValue = getValue;
  table->log = logLine;

  int major = 0, minor = 0, patch = 0;
  v.get_version(&major, &minor, &patch);
  printf("version %d.%d.%d\n", major, minor, patch);

  v.init(axesGroup, table);
  printf("init done\n");
  fillParamBlock(block);
  v.init_params(block);
  for (int cycle = 0; cycle < 10; ++cycle) v.run();
  printf("parameters loaded\n");

  int failures = 0;
  Packet request;
  /* Enable: id 41 written with 0, hand teaching off (motion control wanted). */
  const uint8_t handTeachOff = 0;
  frame(&request, 41, 0x01, &handTeachOff, 1);
  if (exchange(&v, &request) && replyId() == 41) {
    printf("enable answered\n");
  } else {
    printf("enable not answered\n");
    ++failures;
  }

  /* A queued joint move (id 84, write + queued): mode 1 to x 300, y 100, z -20, r 0. */
  uint8_t move[17];
  const float target[4] = {300, 100, -20, 0};
  move[0] = 1;
  memcpy(move + 1, target, sizeof target);
  frame(&request, 84, 0x03, move, sizeof move);
  if (exchange(&v, &request) && replyId() == 84) {
    uint64_t index = 0;
    memcpy(&index, gReply.bytes + kParamsAt, sizeof index);
    printf("move queued at index %llu\n", (unsigned long long)index);
    if (index != 2) ++failures;
  } else {
    printf("move not answered\n");
    ++failures;
  }

  /* A log line: a null vision text is logged and ignored. */
  v.recv_visiondata(NULL);
  for (int cycle = 0; cycle < 250; ++cycle) v.run();

  pthread_mutex_lock(&gLogMutex);
  const int sawNullVision = gSawNullVision;
  const unsigned lines = gLogLines;
  pthread_mutex_unlock(&gLogMutex);
  printf("log lines %u\n", lines);
  if (sawNullVision) {
    printf("null vision logged\n");
  } else {
    printf("null vision not logged\n");
    ++failures;
  }
  printf(failures == 0 ? "host done\n" : "host failed\n");
  return failures == 0 ? 0 : 1;
}

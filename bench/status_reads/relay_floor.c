/* The floor of a status read that crosses two processes: a line read from TCP
 * goes as a System V message to a second process blocked in its receive,
 * which sends it back on a second queue; the line is then written back to the
 * client. The messages carry a body as large as the command queues' (2400
 * bytes). None of the controller's code. One thread per client; each client's
 * messages carry a type of their own.
 *   status_reads_relay_floor <port>
 * Runs until killed; the second process ends with it. */
#define _GNU_SOURCE
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kBody = 2400, kLongestLine = 2048 };

struct message {
  long type;
  char body[kBody];
};

static int toPeer = -1;
static int fromPeer = -1;

static void removeQueues(void) {
  if (toPeer >= 0) msgctl(toPeer, IPC_RMID, NULL);
  if (fromPeer >= 0) msgctl(fromPeer, IPC_RMID, NULL);
}

static void onTerm(int signo) {
  (void)signo;
  removeQueues();
  _exit(0);
}

/* The second process: every request back as it came. */
static void peer(void) {
  struct message m;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  for (;;) {
    if (msgrcv(toPeer, &m, kBody, 0, 0) < 0) {
      if (errno == EINTR) continue;
      _exit(0);
    }
    while (msgsnd(fromPeer, &m, kBody, 0) != 0) {
      if (errno != EINTR) _exit(0);
    }
  }
}

static int sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return 0;
    data += n;
    size -= (size_t)n;
  }
  return 1;
}

/* One line through the second process and back; 0 when a queue failed. */
static int relay(long type, struct message* m, const char* line, size_t size) {
  memset(m->body, 0, sizeof m->body);
  memcpy(m->body, line, size);
  m->type = type;
  if (msgsnd(toPeer, m, kBody, 0) != 0) return 0;
  while (msgrcv(fromPeer, m, kBody, type, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return 1;
}

static void* serve(void* arg) {
  const intptr_t fd = (intptr_t)arg;
  static long nextType = 0;
  const long type = __atomic_add_fetch(&nextType, 1, __ATOMIC_RELAXED);
  struct message* m = malloc(sizeof *m);
  char pending[kLongestLine + 512];
  size_t held = 0;
  while (m != NULL) {
    const ssize_t n = recv((int)fd, pending + held, sizeof pending - held, 0);
    if (n <= 0) break;
    held += (size_t)n;
    size_t start = 0;
    for (size_t end = 0; end < held; ++end) {
      if (pending[end] != '\n') continue;
      const size_t size = end + 1 - start;
      if (!relay(type, m, pending + start, size) || !sendAll((int)fd, m->body, size)) goto done;
      start = end + 1;
    }
    memmove(pending, pending + start, held - start);
    held -= start;
    /* A client that never ends a line is dropped. */
    if (held > kLongestLine) break;
  }
done:
  free(m);
  close((int)fd);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: status_reads_relay_floor <port>\n");
    return 2;
  }
  toPeer = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  fromPeer = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  if (toPeer < 0 || fromPeer < 0) {
    perror("status_reads_relay_floor: msgget");
    removeQueues();
    return 1;
  }
  const pid_t child = fork();
  if (child < 0) {
    perror("status_reads_relay_floor: fork");
    removeQueues();
    return 1;
  }
  if (child == 0) peer();
  signal(SIGTERM, onTerm);
  signal(SIGINT, onTerm);

  const int port = atoi(argv[1]);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 8) != 0) {
    perror("status_reads_relay_floor");
    kill(child, SIGTERM);
    removeQueues();
    return 1;
  }
  for (;;) {
    const int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    pthread_t thread;
    if (pthread_create(&thread, NULL, serve, (void*)(intptr_t)fd) == 0) {
      pthread_detach(thread);
    } else {
      close(fd);
    }
  }
}

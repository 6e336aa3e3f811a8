// Counts the turns of the game's frame loop for scripts/measure-cap.sh. Preloaded into the
// unmodified game, it wraps glfwPollEvents (called once a frame) and keeps the count in the
// 8-byte file named by LOOP_COUNT_FILE, which the script reads at the start and end of a span.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t* loopCount;
static void (*realPollEvents)(void);

__attribute__((constructor)) static void OpenCount(void) {
  const char* path = getenv("LOOP_COUNT_FILE");
  if (path == NULL) return;
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (ftruncate(fd, sizeof(uint64_t)) == 0) {
    void* page = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page != MAP_FAILED) loopCount = page;
  }
  close(fd);
}

void glfwPollEvents(void) {
  if (realPollEvents == NULL) realPollEvents = (void (*)(void))dlsym(RTLD_NEXT, "glfwPollEvents");
  if (loopCount != NULL) ++*loopCount;
  realPollEvents();
}

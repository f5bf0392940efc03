/* Runs a test program with a fresh, empty test folder of its own for each test
 * (taken from the program's --gtest_filter, which ctest passes one test name
 * in), so that tests running at once never share settings, special folders or
 * named objects, and no test reads what an earlier run left. (XDG_CONFIG_HOME
 * stays the user's: with VYX_ROOT set nothing of ours lives there, and
 * fontconfig leaks when it is a long path.)
 *
 *   vyxtestenv <folder of the program's tests> <modules folder> <program> [arguments...]
 *
 * It runs before every test, thousands of times a run, so it is a small C
 * program built without the sanitizers: it starts nothing but the test, and
 * makes and empties the folder itself. */
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int removeEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

/* mkdir -p: the missing folders of path, the last one with mode. */
static int makeFolders(char* path, mode_t mode) {
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    const int failed = mkdir(path, 0777) != 0 && errno != EEXIST;
    *p = '/';
    if (failed) return -1;
  }
  if (mkdir(path, mode) != 0 && errno != EEXIST) return -1;
  return chmod(path, mode);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: vyxtestenv <tests folder> <modules folder> <program> [arguments...]\n");
    return 2;
  }
  const char* folder = argv[1];
  const char* modules = argv[2];
  const char* name = "list";
  for (int i = 3; i < argc; ++i)
    if (strncmp(argv[i], "--gtest_filter=", 15) == 0) name = argv[i] + 15;

  /* The folder's name: the test name's start and a checksum of the whole
   * name (32-bit FNV-1a of its bytes), kept short so that paths the test
   * builds under it stay within the Windows path limit. */
  uint32_t sum = 2166136261u;
  for (const unsigned char* p = (const unsigned char*)name; *p; ++p) sum = (sum ^ *p) * 16777619u;
  char start[25];
  size_t n = 0;
  for (; name[n] && n < 24; ++n) {
    const char c = name[n];
    const int plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    start[n] = plain ? c : '_';
  }
  start[n] = 0;

  const size_t size = strlen(folder) + sizeof start + 16;
  char* root = malloc(size);
  char* run = malloc(size + 4);
  if (!root || !run) return 1;
  snprintf(root, size, "%s/%s-%u", folder, start, (unsigned)sum);
  snprintf(run, size + 4, "%s/run", root);
  struct stat st;
  if (lstat(root, &st) == 0 && nftw(root, removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
    perror(root);
    return 1;
  }
  if (makeFolders(run, 0700) != 0) {
    perror(run);
    return 1;
  }
  if (setenv("VYX_MODULE_DIR", modules, 1) || setenv("VYX_ROOT", root, 1) || setenv("XDG_RUNTIME_DIR", run, 1) ||
      setenv("VYX_SESSION", "process", 1) || setenv("VYX_UNATTENDED", "120", 1))
    return 1;
  execvp(argv[3], argv + 3);
  perror(argv[3]);
  return 127;
}

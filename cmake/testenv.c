/* Runs a test program with a fresh, empty test folder of its own for each test
 * (taken from the program's --gtest_filter, which ctest passes one test name
 * in), so that tests running at once never share settings, special folders or
 * named objects, and no test reads what an earlier run left. (XDG_CONFIG_HOME
 * stays the user's: with VYX_ROOT set nothing of ours lives there, and
 * fontconfig leaks when it is a long path.)
 *
 *   vyxtestenv <folder of the program's tests> <modules folder> <program> [arguments...]
 *   vyxtestenv --batch <folder of the program's tests> <modules folder> <program> [arguments...]
 *   vyxtestenv --batch=<k>/<n> <folder of the program's tests> <modules folder> <program> [arguments...]
 *
 * Every test process pays the sanitizers' start-up (the loader's relocations
 * of the instrumented libraries, the allocator's set-up) and LeakSanitizer's
 * scan at its exit, about a quarter of a CPU second, more than most tests
 * cost themselves. So with --batch the program runs all its tests in one
 * process, in a test folder of its own ("batch"). When that process ends
 * with status 0 (every test passed, no leak, no sanitizer report), it writes
 * the names of the tests that passed to the file "batch.passed" in the
 * program's folder, stamped with the ctest run it belongs to. ctest runs
 * every test's own entry after the batch (DEPENDS); an entry whose name is in
 * that file of the same ctest run passes at once, saying so. Every other
 * entry (the batch failed, crashed, leaked or ran out of time, the test was
 * skipped, or the batch was not part of this run) runs its test alone in its
 * own fresh folder as before, so a failure is reported, and runs, exactly as
 * it would without the batch. The batch's entry itself fails (status 1) when
 * a test in it failed, crashed, leaked, ended the process or ran out of time:
 * a test that fails only after the tests the shuffled order put before it
 * passes alone, so only the batch shows it.
 *
 * A program whose tests take long splits its batch in n parts (--batch=k/n,
 * k from 0: GoogleTest's shards), each an entry of its own that ctest runs
 * at the same time as the others, so that no one process holds the end of
 * the run; part k writes "batch.passed.k".
 *
 * The batch runs its tests in a shuffled order, a new one each run, so that
 * a test that passes only after a neighbour that happens to run before it
 * does not pass unseen run after run. The seed is the batch's first line;
 * VYX_TEST_SEED=<seed> runs that order again. When the batch fails, its last
 * line names the tests that failed (or the one that was running when the
 * process ended) with the seed.
 *
 * A test that ends the process with status 0 before the program's last test
 * (exit(0) in a test) leaves GoogleTest's premature-exit file behind
 * (TEST_PREMATURE_EXIT_FILE, which the batch sets): that batch has failed
 * too, though its status says otherwise.
 *
 * It runs before every test, thousands of times a run, so it is a small C
 * program built without the sanitizers: it starts nothing but the test, and
 * makes and empties the folder itself. */
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <ftw.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* A batch that has not ended after this many seconds is stopped; its tests
 * then run one by one (ctest's own limit for the batch's entry is longer).
 * VYX_BATCH_SECONDS sets another limit (the launcher's own tests use a short
 * one). */
#define BATCH_SECONDS 1200
static const char kOkMark[] = "[       OK ] ";
static const char kRunMark[] = "[ RUN      ] ";
static const char kFailedMark[] = "[  FAILED  ] ";
static const char kSkippedMark[] = "[  SKIPPED ] ";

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

/* Makes the test's fresh folder under `folder` and sets the variables that
 * lead the test there. */
static int prepare(const char* folder, const char* modules, const char* name) {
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
  if (!root || !run) return -1;
  snprintf(root, size, "%s/%s-%u", folder, start, (unsigned)sum);
  snprintf(run, size + 4, "%s/run", root);
  struct stat st;
  if (lstat(root, &st) == 0 && nftw(root, removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
    perror(root);
    return -1;
  }
  if (makeFolders(run, 0700) != 0) {
    perror(run);
    return -1;
  }
  if (setenv("VYX_MODULE_DIR", modules, 1) || setenv("VYX_ROOT", root, 1) || setenv("XDG_RUNTIME_DIR", run, 1) ||
      setenv("VYX_SESSION", "process", 1) || setenv("VYX_UNATTENDED", "120", 1))
    return -1;
  return 0;
}

/* The ctest run this launcher belongs to: ctest's process (our parent) and
 * its start time, which tells it from a later process given the same id. */
static int runStamp(char* out, size_t size) {
  const pid_t parent = getppid();
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)parent);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  char stat[1024];
  const size_t n = fread(stat, 1, sizeof stat - 1, f);
  fclose(f);
  stat[n] = 0;
  /* Field 22 (start time) is the 20th after the command's closing ')'. */
  const char* p = strrchr(stat, ')');
  for (int field = 2; p && field < 22; ++field) p = strchr(p + 1, ' ');
  if (!p) return -1;
  snprintf(out, size, "run %d %llu\n", (int)parent, strtoull(p + 1, NULL, 10));
  return 0;
}

/* The most parts a batch is split in. */
#define MAX_PARTS 16

/* The file of the names that passed in the batch, or in its part (from 0;
 * -1: the batch is whole). */
static char* passedPath(const char* folder, int part) {
  const size_t size = strlen(folder) + 24;
  char* path = malloc(size);
  if (path && part < 0) snprintf(path, size, "%s/batch.passed", folder);
  if (path && part >= 0) snprintf(path, size, "%s/batch.passed.%d", folder, part);
  return path;
}

/* Whether this ctest run's batch of the program, or a part of it, saw the
 * test pass. */
static int passedIn(const char* path, const char* stamp, const char* name) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  int found = 0;
  char* line = NULL;
  size_t cap = 0;
  ssize_t len = getline(&line, &cap, f);
  if (len > 0 && strcmp(line, stamp) == 0) {
    const size_t want = strlen(name);
    while (!found && (len = getline(&line, &cap, f)) > 0)
      found = (size_t)len == want + 1 && memcmp(line, name, want) == 0 && line[want] == '\n';
  }
  free(line);
  fclose(f);
  return found;
}

static int passedInBatch(const char* folder, const char* name) {
  char stamp[96];
  if (runStamp(stamp, sizeof stamp) != 0) return 0;
  int found = 0;
  for (int part = -1; part < MAX_PARTS && !found; ++part) {
    char* path = passedPath(folder, part);
    found = path && passedIn(path, stamp, name);
    free(path);
  }
  return found;
}

/* The seed of the batch's order: VYX_TEST_SEED, else a new one (1 to 99999,
 * GoogleTest's range; 0 would make it pick its own unseen). */
static unsigned batchSeed(void) {
  const char* given = getenv("VYX_TEST_SEED");
  if (given && *given) {
    char* end = NULL;
    const unsigned long seed = strtoul(given, &end, 10);
    if (*end == 0 && seed >= 1 && seed <= 99999) return (unsigned)seed;
    fprintf(stderr, "vyxtestenv: VYX_TEST_SEED must be a number from 1 to 99999; a new seed is taken\n");
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const uint32_t mix = (uint32_t)now.tv_nsec * 2654435761u ^ (uint32_t)now.tv_sec ^ (uint32_t)getpid() << 16;
  return 1 + mix % 99999;
}

/* The names of the batch's failed tests, as one line: "A.b, C.d". */
struct Names {
  char* text;
  size_t size;
};
static int listed(const struct Names* names, const char* name, size_t n) {
  const char* text = names->text;
  for (const char* p = text; p && *p; p = strchr(p, ',') ? strchr(p, ',') + 2 : NULL)
    if (strncmp(p, name, n) == 0 && (p[n] == 0 || p[n] == ',')) return 1;
  return 0;
}
static void addName(struct Names* names, const char* name, size_t n) {
  /* GoogleTest names each failure twice, at its end and in its summary. */
  if (n == 0 || listed(names, name, n)) return;
  const size_t at = names->text ? strlen(names->text) : 0;
  if (at + n + 3 > names->size) {
    const size_t size = (at + n + 3) * 2;
    char* grown = realloc(names->text, size);
    if (!grown) return;
    names->text = grown;
    names->size = size;
  }
  snprintf(names->text + at, names->size - at, "%s%.*s", at ? ", " : "", (int)n, name);
}

static pid_t batchChild;
static volatile sig_atomic_t batchStopped;
/* Stops the batch's process group on the time-out (SIGALRM), or when the
 * launcher itself is stopped: the group has left the launcher's, so a
 * signal to that reaches the tests only from here. The whole group, because
 * a process the tests started would keep the output open, and the launcher
 * waiting for its end. */
static void stopBatch(int sig) {
  if (sig == SIGALRM) batchStopped = 1;
  if (batchChild > 0) {
    kill(-batchChild, SIGKILL);
    kill(batchChild, SIGKILL);
  }
}

static unsigned batchSeconds(void) {
  const char* given = getenv("VYX_BATCH_SECONDS");
  if (given && *given) {
    char* end = NULL;
    const unsigned long seconds = strtoul(given, &end, 10);
    if (*end == 0 && seconds >= 1 && seconds <= 86400) return (unsigned)seconds;
  }
  return BATCH_SECONDS;
}

/* Runs all the program's tests in one process, passing its output through,
 * and on status 0 writes the names of the tests that passed. */
static int runBatch(const char* folder, int part, int parts, int argc, char** argv) {
  char stamp[96];
  char* path = passedPath(folder, parts > 1 ? part : -1);
  const size_t size = path ? strlen(path) + 8 : 0;
  char* temporary = malloc(size + 1);
  if (!path || !temporary || runStamp(stamp, sizeof stamp) != 0) return 1;
  snprintf(temporary, size, "%s.new", path);
  remove(path);
  char* premature = malloc(size + 16);
  if (!premature) return 1;
  snprintf(premature, size + 16, "%s.unfinished", path);
  remove(premature);

  const unsigned seed = batchSeed();
  char seedArgument[40];
  snprintf(seedArgument, sizeof seedArgument, "--gtest_random_seed=%u", seed);
  printf("vyxtestenv: the tests run in a shuffled order, seed %u (VYX_TEST_SEED=%u repeats it)\n", seed, seed);

  char** args = calloc((size_t)argc + 5, sizeof *args);
  if (!args) return 1;
  for (int i = 0; i < argc; ++i) args[i] = argv[i];
  args[argc] = "--gtest_color=no";
  args[argc + 1] = "--gtest_brief=0";
  args[argc + 2] = "--gtest_shuffle";
  args[argc + 3] = seedArgument;

  int out[2];
  if (pipe(out) != 0) return 1;
  fflush(stdout);
  batchChild = fork();
  if (batchChild < 0) return 1;
  if (batchChild == 0) {
    setpgid(0, 0);
    unsetenv("GTEST_SHARD_INDEX");
    unsetenv("GTEST_TOTAL_SHARDS");
    if (parts > 1) {
      char number[16];
      snprintf(number, sizeof number, "%d", part);
      setenv("GTEST_SHARD_INDEX", number, 1);
      snprintf(number, sizeof number, "%d", parts);
      setenv("GTEST_TOTAL_SHARDS", number, 1);
    }
    setenv("TEST_PREMATURE_EXIT_FILE", premature, 1);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execvp(args[0], args);
    perror(args[0]);
    _exit(127);
  }
  setpgid(batchChild, batchChild);
  close(out[1]);
  signal(SIGALRM, stopBatch);
  signal(SIGINT, stopBatch);
  signal(SIGTERM, stopBatch);
  signal(SIGHUP, stopBatch);
  const unsigned seconds = batchSeconds();
  alarm(seconds);

  FILE* names = fopen(temporary, "w");
  FILE* from = fdopen(out[0], "r");
  if (!names || !from) return 1;
  fputs(stamp, names);
  long passed = 0;
  struct Names failed = {NULL, 0};
  char running[512] = "";
  char* line = NULL;
  size_t cap = 0;
  ssize_t len;
  while ((len = getline(&line, &cap, from)) > 0) {
    fwrite(line, 1, (size_t)len, stdout);
    if (strncmp(line, kRunMark, sizeof kRunMark - 1) == 0) {
      /* "[ RUN      ] Suite.Name": the test under way, until its end. */
      snprintf(running, sizeof running, "%.*s", (int)strcspn(line + sizeof kRunMark - 1, "\n"),
               line + sizeof kRunMark - 1);
      continue;
    }
    if (strncmp(line, kFailedMark, sizeof kFailedMark - 1) == 0) {
      /* "[  FAILED  ] Suite.Name (12 ms)", and again without the time in
       * the summary ("Suite/0.Name/1, where GetParam() = ..." for a
       * parameter); "[  FAILED  ] 2 tests, listed below:" is no name. */
      const char* name = line + sizeof kFailedMark - 1;
      const size_t n = strcspn(name, " ,\n");
      if (n > 0 && strchr(name, '.') && strchr(name, '.') < name + n) addName(&failed, name, n);
      running[0] = 0;
      continue;
    }
    if (strncmp(line, kSkippedMark, sizeof kSkippedMark - 1) == 0) {
      running[0] = 0;
      continue;
    }
    if (strncmp(line, kOkMark, sizeof kOkMark - 1) != 0) continue;
    running[0] = 0;
    /* "[       OK ] Suite.Name (12 ms)" */
    const char* name = line + sizeof kOkMark - 1;
    const char* end = strstr(name, " (");
    if (!end) continue;
    fprintf(names, "%.*s\n", (int)(end - name), name);
    ++passed;
  }
  free(line);
  fclose(from);
  int status = 0;
  while (waitpid(batchChild, &status, 0) < 0 && errno == EINTR) {
  }
  alarm(0);
  /* GoogleTest removes the file when it ends normally. */
  struct stat st;
  const int unfinished = lstat(premature, &st) == 0;
  remove(premature);
  free(premature);
  const int clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !unfinished && !batchStopped;
  if (fclose(names) != 0 || !clean || rename(temporary, path) != 0) {
    remove(temporary);
    if (batchStopped)
      printf("vyxtestenv: the batch ran out of its %u seconds: its tests run one by one\n", seconds);
    else if (WIFSIGNALED(status))
      printf("vyxtestenv: the batch ended on signal %d: its tests run one by one\n", WTERMSIG(status));
    else if (WEXITSTATUS(status) == 0 && unfinished)
      printf("vyxtestenv: the batch ended with status 0 before its last test: its tests run one by one\n");
    else
      printf("vyxtestenv: the batch ended with status %d: its tests run one by one\n", WEXITSTATUS(status));
    if (running[0]) addName(&failed, running, strlen(running));
    printf("vyxtestenv: with seed %u (VYX_TEST_SEED=%u), failed: %s\n", seed, seed,
           failed.text ? failed.text : "no test (the process failed after its tests)");
    free(failed.text);
    fflush(stdout);
    return 1;
  }
  free(failed.text);
  printf("vyxtestenv: %ld tests passed in one process; their own entries pass without running again\n", passed);
  return 0;
}

int main(int argc, char** argv) {
  const int batch = argc > 1 && strncmp(argv[1], "--batch", 7) == 0;
  int part = 0, parts = 1;
  if (batch) {
    if (argv[1][7] == '=' && (sscanf(argv[1] + 8, "%d/%d", &part, &parts) != 2 || parts < 1 || parts > MAX_PARTS ||
                              part < 0 || part >= parts))
      argc = 0;
    else if (argv[1][7] != 0 && argv[1][7] != '=')
      argc = 0;
    --argc;
    ++argv;
  }
  if (argc < 4) {
    fprintf(stderr, "usage: vyxtestenv [--batch[=<k>/<n>]] <tests folder> <modules folder> <program> [arguments...]\n");
    return 2;
  }
  const char* folder = argv[1];
  const char* modules = argv[2];
  char batchName[24] = "batch";
  if (parts > 1) snprintf(batchName, sizeof batchName, "batch-%d", part);
  const char* name = batch ? batchName : "list";
  for (int i = 3; i < argc && !batch; ++i)
    if (strncmp(argv[i], "--gtest_filter=", 15) == 0) name = argv[i] + 15;

  if (!batch && strcmp(name, "list") != 0 && passedInBatch(folder, name)) {
    printf("[       OK ] %s: passed in the batch of all the program's tests, in this ctest run\n", name);
    return 0;
  }
  if (prepare(folder, modules, name) != 0) return 1;
  if (batch) return runBatch(folder, part, parts, argc - 3, argv + 3);
  execvp(argv[3], argv + 3);
  perror(argv[3]);
  return 127;
}

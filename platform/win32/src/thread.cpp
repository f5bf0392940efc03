// Threads, thread ids and priorities, thread-local slots, critical sections,
// Sleep.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <vector>

#include "waitable.h"
#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/sync.h"
#include "win32/time.h"

namespace win32 {
namespace {

HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

std::atomic<DWORD> g_nextThreadId{4};

DWORD newThreadId() {
  DWORD id = g_nextThreadId.fetch_add(4);
  if (id == 0) id = g_nextThreadId.fetch_add(4);  // after a wrap, never 0
  return id;
}

// Trivially destructible, so it stays readable in thread-exit destructors.
// Read by every GetCurrentThreadId (the kit asks it on each tag read): the
// initial-exec model reads it from the thread pointer without a call.
__attribute__((tls_model("initial-exec"))) thread_local DWORD t_threadId = 0;

pid_t systemThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool validPriority(int priority) {
  return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
         priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

// Best effort: the nice value of one Linux thread. Raising it back needs a
// privilege the process usually lacks; the failure is ignored.
void applyPriority(pid_t tid, int priority) {
  int nice = priority == THREAD_PRIORITY_IDLE            ? 19
             : priority == THREAD_PRIORITY_TIME_CRITICAL ? -15
                                                         : -5 * priority;
  if (tid > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

class Thread : public Waitable {
 public:
  const char* kind() const override { return "thread"; }
  bool tryAcquire(DWORD, bool& abandoned) override {
    abandoned = false;
    return done;
  }
  void undo(DWORD, bool) override {}

  // Guarded by waitLock().
  DWORD id = 0;
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  pid_t systemId = 0;  // 0 until the thread runs
};

// The calling thread's own record. Threads that CreateThread did not start
// get one on first use; it only carries their priority.
struct Current {
  std::shared_ptr<Thread> thread;
  bool exiting = false;  // ExitThread was called
  DWORD exitCode = 0;
};

Current& current() {
  thread_local Current c;
  return c;
}

std::shared_ptr<Thread> currentThread() {
  Current& c = current();
  if (!c.thread) {
    c.thread = std::make_shared<Thread>();
    c.thread->id = GetCurrentThreadId();
    c.thread->systemId = systemThreadId();
  }
  return c.thread;
}

struct Start {
  std::shared_ptr<Thread> thread;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

// Marks the thread ended when its start routine returns, and also when it
// leaves through ExitThread (whose unwinding runs this destructor).
struct Finish {
  Current& self;
  DWORD code = 0;
  ~Finish() {
    abandonOwnedMutexes();
    auto thread = std::move(self.thread);
    {
      std::lock_guard<std::mutex> guard(waitLock());
      thread->exitCode = self.exiting ? self.exitCode : code;
      thread->done = true;
    }
    notifyWaiters();
  }
};

void* threadMain(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  t_threadId = start->thread->id;
  Current& self = current();
  self.thread = start->thread;
  int priority;
  {
    std::lock_guard<std::mutex> guard(waitLock());
    self.thread->systemId = systemThreadId();
    priority = self.thread->priority;
  }
  if (priority != THREAD_PRIORITY_NORMAL) applyPriority(self.thread->systemId, priority);
  LPTHREAD_START_ROUTINE routine = start->routine;
  LPVOID parameter = start->parameter;
  start.reset();
  Finish finish{self};
  finish.code = routine(parameter);
  return nullptr;
}

std::shared_ptr<Thread> threadOf(HANDLE handle) {
  if (handle == kCurrentThread) return currentThread();
  auto thread = findHandleAs<Thread>(handle);
  if (!thread) SetLastError(ERROR_INVALID_HANDLE);
  return thread;
}

// ---- thread-local slots ----------------------------------------------------------

constexpr DWORD kTlsSlots = 1088;

// A slot's generation: 0 while free, a new number at every TlsAlloc, so that
// values stored before the slot was last allocated read as null.
std::array<std::atomic<uint64_t>, kTlsSlots>& tlsGenerations() {
  static auto* g = new std::array<std::atomic<uint64_t>, kTlsSlots>();
  return *g;
}
std::mutex& tlsLock() {
  static auto* m = new std::mutex;
  return *m;
}
uint64_t g_tlsGeneration = 0;  // guarded by tlsLock()

struct TlsValue {
  uint64_t generation = 0;
  LPVOID value = nullptr;
};

std::vector<TlsValue>& tlsValues() {
  thread_local std::vector<TlsValue> values;
  return values;
}

// ---- critical sections -------------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque),
              "CRITICAL_SECTION must hold a pthread mutex");

pthread_mutex_t* mutexOf(LPCRITICAL_SECTION section) {
  return reinterpret_cast<pthread_mutex_t*>(section->opaque);
}

}  // namespace
}  // namespace win32

DWORD GetCurrentThreadId() {
  if (!win32::t_threadId) win32::t_threadId = win32::newThreadId();
  return win32::t_threadId;
}

HANDLE GetCurrentThread() { return win32::kCurrentThread; }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<win32::Thread>();
  thread->id = win32::newThreadId();
  HANDLE handle = win32::addHandle(thread);
  auto* arg = new win32::Start{thread, start, parameter};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t pthread;
  int rc = pthread_create(&pthread, &attr, &win32::threadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    win32::removeHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = thread->id;
  return handle;
}

void ExitThread(DWORD exitCode) {
  win32::current().exiting = true;
  win32::current().exitCode = exitCode;
  // The thread's start routine never returns; Finish records the code.
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto thread = win32::threadOf(handle);
  if (!thread) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(win32::waitLock());
  *exitCode = thread->exitCode;
  return TRUE;
}

DWORD GetThreadId(HANDLE handle) {
  auto thread = win32::threadOf(handle);
  return thread ? thread->id : 0;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  auto thread = win32::threadOf(handle);
  if (!thread) return FALSE;
  if (!win32::validPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pid_t systemId;
  bool done;
  {
    std::lock_guard<std::mutex> guard(win32::waitLock());
    thread->priority = priority;
    systemId = thread->systemId;
    done = thread->done;
  }
  if (!done) win32::applyPriority(systemId, priority);
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  auto thread = win32::threadOf(handle);
  if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> guard(win32::waitLock());
  return thread->priority;
}

namespace {
std::atomic<win32::SleepSource> g_sleepSource{nullptr};
}  // namespace

win32::SleepSource win32::setSleepSource(SleepSource source) {
  return g_sleepSource.exchange(source, std::memory_order_acq_rel);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  win32::runBeforeBlockHook();
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  if (win32::SleepSource source = g_sleepSource.load(std::memory_order_acquire)) {
    source(milliseconds);
    return;
  }
  // A sleeping thread is idle to the watch for stalled waits: under the
  // virtual clock its sleep brings nothing new.
  win32::IdleThread idle;
  idle.function = "Sleep";
  idle.timed = true;
  const bool watched = win32::watchingStalls();
  if (watched) win32::beginIdle(idle, false);
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  if (watched) win32::endIdle(idle, true, false);
}

BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!processMask || !systemMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  constexpr int kBits = static_cast<int>(sizeof(DWORD_PTR) * 8);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  DWORD_PTR mine = 0;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < kBits; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) mine |= DWORD_PTR{1} << cpu;
  }
  // The system's processors: every one configured.
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  DWORD_PTR system = 0;
  for (int cpu = 0; cpu < kBits && cpu < configured; ++cpu) system |= DWORD_PTR{1} << cpu;
  system |= mine;
  *processMask = mine;
  *systemMask = system;
  return TRUE;
}

BOOL SwitchToThread() { return sched_yield() == 0; }

DWORD TlsAlloc() {
  std::lock_guard<std::mutex> guard(win32::tlsLock());
  auto& generations = win32::tlsGenerations();
  for (DWORD i = 0; i < win32::kTlsSlots; ++i) {
    if (generations[i].load() == 0) {
      generations[i].store(++win32::g_tlsGeneration);
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  std::lock_guard<std::mutex> guard(win32::tlsLock());
  if (index >= win32::kTlsSlots || win32::tlsGenerations()[index].load() == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32::tlsGenerations()[index].store(0);
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  uint64_t generation = index < win32::kTlsSlots ? win32::tlsGenerations()[index].load() : 0;
  if (!generation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);  // tells a stored null from a failure
  auto& values = win32::tlsValues();
  if (index >= values.size() || values[index].generation != generation) return nullptr;
  return values[index].value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  uint64_t generation = index < win32::kTlsSlots ? win32::tlsGenerations()[index].load() : 0;
  if (!generation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& values = win32::tlsValues();
  if (index >= values.size()) values.resize(index + 1);
  values[index] = win32::TlsValue{generation, value};
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(win32::mutexOf(section), &attr);
  pthread_mutexattr_destroy(&attr);
  section->RecursionCount = 0;
  section->OwningThread = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
  InitializeCriticalSection(section);
  return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_destroy(win32::mutexOf(section));
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_lock(win32::mutexOf(section));
  ++section->RecursionCount;
  section->OwningThread = GetCurrentThreadId();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (pthread_mutex_trylock(win32::mutexOf(section)) != 0) return FALSE;
  ++section->RecursionCount;
  section->OwningThread = GetCurrentThreadId();
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // Leaving a section the thread does not hold is a caller's fault; it is
  // ignored rather than corrupting the count.
  if (section->OwningThread != GetCurrentThreadId() || section->RecursionCount <= 0) return;
  if (--section->RecursionCount == 0) section->OwningThread = 0;
  pthread_mutex_unlock(win32::mutexOf(section));
}

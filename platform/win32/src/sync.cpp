// Events, semaphores, mutexes, their names, and the waits.
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared_object.h"
#include "waitable.h"
#include "win32/errors.h"
#include "win32/stallwatch.h"
#include "win32/sync.h"
#include "win32/testsupport.h"
#include "win32/utf.h"
#include "narrow.h"

namespace win32 {
namespace {

// A thread inside a wait, so that PulseEvent can release it and a change of
// one of its objects wakes it (and no thread that waits on other objects).
struct Waiter {
  const std::vector<std::shared_ptr<Waitable>>* objects;
  bool all;
  int pulsed = -1;
  std::condition_variable wake;  // waited on with waitLock()
};

std::list<Waiter*>& waiters() {
  static auto* list = new std::list<Waiter*>;
  return *list;
}

enum class Kind : uint32_t { Event = 1, Semaphore = 2, Mutex = 3 };

// ---- named objects ----------------------------------------------------------------

class SyncObject;

struct NameEntry {
  std::weak_ptr<SyncObject> object;
  std::shared_ptr<SharedFile> file;
};

struct Names {
  std::mutex lock;
  std::unordered_map<std::string, NameEntry> entries;
};

Names& names() {
  static auto* n = new Names;
  return *n;
}

class SyncObject : public Waitable {
 public:
  explicit SyncObject(Kind kind) : kind_(kind) {}
  ~SyncObject() override {
    if (key_.empty()) return;
    Names& n = names();
    std::lock_guard<std::mutex> guard(n.lock);
    auto it = n.entries.find(key_);
    if (it != n.entries.end() && it->second.object.expired() && it->second.file == file_)
      n.entries.erase(it);
    // Closed under the lock: closing a second descriptor of the same file
    // would drop this process's locks on it.
    file_.reset();
  }
  Kind syncKind() const { return kind_; }
  bool sharedAcrossProcesses() const override { return file_ != nullptr; }
  void waitBegins() override {
    if (file_) file_->beginWait();
  }
  void waitEnds() override {
    if (file_) file_->endWait();
  }
  // With waitLock() held.
  bool waitedOnElsewhere() const { return file_ && file_->waitedOnElsewhere(); }
  std::string name() const override { return key_; }
  void attach(const std::string& key, std::shared_ptr<SharedFile> file) {
    key_ = key;
    file_ = std::move(file);
  }

 protected:
  Kind kind_;
  std::string key_;
  std::shared_ptr<SharedFile> file_;
};

class Event : public SyncObject {
 public:
  Event(bool manual, bool signalled) : SyncObject(Kind::Event), manual_(manual), signalled_(signalled) {}
  const char* kind() const override { return "event"; }

  bool tryAcquire(DWORD, bool& abandoned) override {
    abandoned = false;
    if (file_) {
      if (int32_t seen = 0; file_->peekValue(seen) && !seen) return false;
      SharedFile::Guard guard(*file_);
      SharedState st = file_->read();
      if (!st.value) return false;
      if (!manual_) {
        st.value = 0;
        file_->write(st);
      }
      return true;
    }
    if (!signalled_) return false;
    if (!manual_) signalled_ = false;
    return true;
  }
  void undo(DWORD, bool) override {
    if (!manual_) setState(true);
  }
  // With waitLock() held. True when the state may have changed: a local
  // event set or reset twice changes nothing the second time.
  bool setState(bool signalled) {
    if (!file_) {
      const bool changed = signalled_ != signalled;
      signalled_ = signalled;
      return changed;
    }
    {
      SharedFile::Guard guard(*file_);
      SharedState st = file_->read();
      st.value = signalled ? 1 : 0;
      file_->write(st);
    }
    return true;
  }
  bool manual() const { return manual_; }

 private:
  bool manual_;
  bool signalled_;
};

class Semaphore : public SyncObject {
 public:
  Semaphore(LONG count, LONG maximum) : SyncObject(Kind::Semaphore), count_(count), maximum_(maximum) {}
  const char* kind() const override { return "semaphore"; }

  bool tryAcquire(DWORD, bool& abandoned) override {
    abandoned = false;
    if (file_) {
      if (int32_t seen = 0; file_->peekValue(seen) && seen <= 0) return false;
      SharedFile::Guard guard(*file_);
      SharedState st = file_->read();
      if (st.value <= 0) return false;
      --st.value;
      file_->write(st);
      return true;
    }
    if (count_ <= 0) return false;
    --count_;
    return true;
  }
  void undo(DWORD, bool) override { add(1, nullptr); }
  // With waitLock() held. False (ERROR_TOO_MANY_POSTS) beyond the maximum.
  bool add(LONG n, LONG* previous) {
    if (file_) {
      SharedFile::Guard guard(*file_);
      SharedState st = file_->read();
      if (static_cast<int64_t>(st.value) + n > st.maximum) return false;
      if (previous) *previous = st.value;
      st.value += n;
      file_->write(st);
      return true;
    }
    if (static_cast<int64_t>(count_) + n > maximum_) return false;
    if (previous) *previous = count_;
    count_ += n;
    return true;
  }

 private:
  LONG count_;
  LONG maximum_;
};

class Mutex : public SyncObject, public OwnedByThread, public std::enable_shared_from_this<Mutex> {
 public:
  Mutex() : SyncObject(Kind::Mutex) {}
  const char* kind() const override { return "mutex"; }

  bool tryAcquire(DWORD threadId, bool& abandoned) override {
    abandoned = false;
    if (owner_ == threadId) {
      ++count_;
      return true;
    }
    if (owner_ != 0) return false;
    if (file_) {
      if (!file_->tryLockOwner()) return false;  // a thread of another process owns it
      SharedFile::Guard guard(*file_);
      SharedState st = file_->read();
      abandoned = st.value != 0;  // marked owned, yet its owner's lock is gone
      st.value = 1;
      file_->write(st);
    } else {
      abandoned = abandoned_;
      abandoned_ = false;
    }
    owner_ = threadId;
    count_ = 1;
    rememberOwned(std::weak_ptr<OwnedByThread>(shared_from_this()));
    return true;
  }

  void undo(DWORD, bool abandoned) override {
    if (--count_) return;
    owner_ = 0;
    forgetOwned(this);
    if (file_) {
      {
        SharedFile::Guard guard(*file_);
        SharedState st = file_->read();
        st.value = abandoned ? 1 : 0;
        file_->write(st);
      }
      file_->unlockOwner();
    } else {
      abandoned_ = abandoned;
    }
  }

  // With waitLock() held.
  bool release(DWORD threadId) {
    if (owner_ != threadId || count_ == 0) return false;
    if (--count_) return true;
    owner_ = 0;
    forgetOwned(this);
    if (file_) {
      {
        SharedFile::Guard guard(*file_);
        SharedState st = file_->read();
        st.value = 0;
        file_->write(st);
      }
      file_->unlockOwner();
    }
    return true;
  }

  void abandonBy(DWORD threadId) override {
    if (owner_ != threadId) return;
    owner_ = 0;
    count_ = 0;
    // A shared mutex keeps its owned mark, which the next owner reads.
    if (file_)
      file_->unlockOwner();
    else
      abandoned_ = true;
  }

  // Makes the creator of a new, unpublished mutex its owner (a shared one
  // has its owner lock and mark set by the creator already).
  void takeInitially(DWORD threadId) {
    owner_ = threadId;
    count_ = 1;
    rememberOwned(std::weak_ptr<OwnedByThread>(shared_from_this()));
  }

 private:
  static void forgetOwned(OwnedByThread* mutex);

  DWORD owner_ = 0;
  unsigned count_ = 0;
  bool abandoned_ = false;
};

// ---- mutexes a thread owns ----------------------------------------------------------

struct OwnedList {
  std::vector<std::pair<OwnedByThread*, std::weak_ptr<OwnedByThread>>> items;
  ~OwnedList() { abandonAll(); }
  void abandonAll();
};

OwnedList& ownedList() {
  thread_local OwnedList list;
  return list;
}

void Mutex::forgetOwned(OwnedByThread* mutex) {
  auto& items = ownedList().items;
  items.erase(std::remove_if(items.begin(), items.end(),
                             [mutex](const auto& item) { return item.first == mutex; }),
              items.end());
}

// ---- creating and opening ---------------------------------------------------------

// "Local\" is the default namespace; "Global\" a separate one.
std::string keyOf(const std::string& name) {
  static const std::string local = "Local\\";
  if (name.compare(0, local.size(), local) == 0) return name.substr(local.size());
  return name;
}

struct ObjectSpec {
  Kind kind;
  bool manual = false;      // event
  bool signalled = false;   // event
  LONG count = 0;           // semaphore
  LONG maximum = 0;         // semaphore
  bool initialOwner = false;  // mutex
};

std::shared_ptr<SyncObject> makeObject(const ObjectSpec& spec) {
  switch (spec.kind) {
    case Kind::Event:
      return std::make_shared<Event>(spec.manual, spec.signalled);
    case Kind::Semaphore:
      return std::make_shared<Semaphore>(spec.count, spec.maximum);
    case Kind::Mutex:
      return std::make_shared<Mutex>();
  }
  return nullptr;
}

SharedState stateOf(const ObjectSpec& spec) {
  SharedState st;
  st.magic = kSharedMagic;
  st.kind = static_cast<uint32_t>(spec.kind);
  st.manual = spec.manual;
  st.value = spec.kind == Kind::Event ? (spec.signalled ? 1 : 0)
             : spec.kind == Kind::Semaphore ? spec.count
                                            : 0;
  st.maximum = spec.maximum;
  return st;
}

// A spec that rebuilds the local side of an object another process made.
ObjectSpec specOf(const SharedState& st) {
  ObjectSpec spec;
  spec.kind = static_cast<Kind>(st.kind);
  spec.manual = st.manual != 0;
  spec.maximum = st.maximum;
  return spec;
}

bool validName(const char* name) {
  if (strlen(name) > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

// Creates an object, or with a name in use answers that one. `create` false
// only opens an existing name.
HANDLE createOrOpen(const ObjectSpec& spec, const char* name, bool create) {
  std::shared_ptr<SyncObject> object;  // released after the lock below
  if (!name || !*name) {
    object = makeObject(spec);
    if (spec.kind == Kind::Mutex && spec.initialOwner)
      static_cast<Mutex*>(object.get())->takeInitially(GetCurrentThreadId());
    HANDLE h = addHandle(object);
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  if (!validName(name)) return nullptr;
  std::string key = keyOf(name);
  Names& n = names();
  std::lock_guard<std::mutex> guard(n.lock);
  std::shared_ptr<SharedFile> file;  // closed under the lock
  auto it = n.entries.find(key);
  if (it != n.entries.end()) {
    object = it->second.object.lock();
    file = it->second.file;
  }
  if (object) {
    if (object->syncKind() != spec.kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    HANDLE h = addHandle(object);
    SetLastError(create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  }
  if (!file) file = SharedFile::open(key, create);
  bool existed = false;
  bool wrongKind = false;
  ObjectSpec actual = spec;
  for (int attempt = 0; file; ++attempt) {
    bool removed = false;
    {
      SharedFile::Guard fileGuard(*file);
      removed = file->removed();
      if (!removed) {
        existed = file->openElsewhere();
        if (existed) {
          SharedState st = file->read();
          wrongKind = st.magic != kSharedMagic || st.kind != static_cast<uint32_t>(spec.kind);
          actual = specOf(st);
        } else if (create) {
          SharedState st = stateOf(spec);
          if (spec.kind == Kind::Mutex && spec.initialOwner) {
            file->tryLockOwner();
            st.value = 1;
          }
          file->write(st);
        }
        if (!wrongKind && (existed || create)) file->markPresent();
      }
    }
    if (!removed) break;
    // Its last user deleted the file while this one opened it: open anew.
    file = attempt < 3 ? SharedFile::open(key, create) : nullptr;
  }
  if (wrongKind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!create && !existed) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  object = makeObject(actual);
  object->attach(key, file);
  if (spec.kind == Kind::Mutex && spec.initialOwner && !existed)
    static_cast<Mutex*>(object.get())->takeInitially(GetCurrentThreadId());
  n.entries[key] = NameEntry{object, file};
  HANDLE h = addHandle(object);
  SetLastError(existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

template <class T>
std::shared_ptr<T> objectOf(HANDLE handle) {
  auto object = findHandleAs<T>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

namespace {

thread_local BeforeBlockHook t_beforeBlock = nullptr;
thread_local bool t_inBeforeBlock = false;

}  // namespace

BeforeBlockHook setBeforeBlockHook(BeforeBlockHook hook) {
  const BeforeBlockHook old = t_beforeBlock;
  t_beforeBlock = hook;
  return old;
}

void runBeforeBlockHook() {
  if (!t_beforeBlock || t_inBeforeBlock) return;
  t_inBeforeBlock = true;
  struct Done {
    ~Done() { t_inBeforeBlock = false; }
  } done;
  t_beforeBlock();
}

std::mutex& waitLock() {
  static auto* m = new std::mutex;
  return *m;
}

// ---- the watch for stalled waits ------------------------------------------------------

namespace {

std::atomic<DWORD> g_watcher{0};  // the watching thread, 0 while off
std::atomic<StallReport> g_stallReport{nullptr};
std::atomic<uint64_t> g_progress{1};
uint64_t g_idleStamp = 0;  // guarded by waitLock()

std::list<IdleThread*>& idleThreads() {
  static auto* list = new std::list<IdleThread*>;
  return *list;
}

// The progress count at which this thread's last timed wait or sleep ended
// by its time with nothing happening meanwhile (0: it did not).
thread_local uint64_t t_timedOutAt = 0;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's background thread, which it starts beside the first
// thread of the process, runs none of our code and so can signal nothing; it
// never idles in one of our waits, so counted as running it would keep the
// watch from ever seeing a stall. It is the one thread that blocks every
// signal that can be blocked (SIGKILL and SIGSTOP cannot; glibc keeps 32 and
// 33 for itself).
bool sanitizerThread(const char* id) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%s/status", id);
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[256];
  unsigned long long blocked = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "SigBlk:", 7) == 0) blocked = std::strtoull(line + 7, nullptr, 16);
  std::fclose(f);
  const unsigned long long unblockable = (1ull << (SIGKILL - 1)) | (1ull << (SIGSTOP - 1)) | (3ull << 31);
  return (blocked | unblockable) == ~0ull;
}
#endif

// The threads of the process, as the kernel lists them (their ids, sorted).
std::vector<long> processThreads() {
  std::vector<long> ids;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return ids;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
#if defined(__SANITIZE_THREAD__)
    if (sanitizerThread(entry->d_name)) continue;
#endif
    ids.push_back(std::strtol(entry->d_name, nullptr, 10));
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The threads the watching thread saw at its last look (guarded by
// waitLock()): a thread that started or ended since is progress, since a
// thread may set what another polls and end without signalling anything.
std::vector<long>& threadsSeen() {
  static auto* seen = new std::vector<long>;
  return *seen;
}

// A thread that was idle once tells its end as progress.
struct ExitNote {
  bool armed = false;
  ~ExitNote() {
    if (armed) g_progress.fetch_add(1);
  }
};
thread_local ExitNote t_exitNote;

std::string handleText(HANDLE handle) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

// "event 0x14 \"name\"" for each object of a wait, with waitLock() held.
std::string describeWait(const IdleThread& idle) {
  std::string out = idle.function;
  if (idle.count == 0) return out;
  out += idle.count == 1 ? " on " : idle.all ? " on all of " : " on any of ";
  for (DWORD i = 0; i < idle.count; ++i) {
    if (i) out += ", ";
    auto object = findHandleAs<Waitable>(idle.handles[i]);
    out += object ? object->kind() : "object";
    out += " " + handleText(idle.handles[i]);
    if (object && !object->name().empty()) out += " \"" + object->name() + "\"";
  }
  return out;
}

// With waitLock() held: every thread of the process idle, none of them able
// to end its wait by what another process does, and each one that waits
// with a time-out spent (see win32/stallwatch.h). `self` is the watching
// thread's own entry.
bool processStalled(const IdleThread& self, std::string* text) {
  auto& list = idleThreads();
  std::vector<long> threads = processThreads();
  if (threads != threadsSeen()) {
    threadsSeen() = std::move(threads);
    g_progress.fetch_add(1);
    return false;
  }
  if (list.size() != threadsSeen().size()) return false;
  const uint64_t now = g_progress.load();
  uint64_t latestUntimed = 0;
  for (const IdleThread* idle : list) {
    if (idle->elsewhere) return false;
    if (!idle->timed) latestUntimed = std::max(latestUntimed, idle->stamp);
  }
  for (const IdleThread* idle : list)
    if (idle->timed && (!idle->spent || idle->epoch != now || idle->stamp < latestUntimed)) return false;
  *text = describeWait(self) + " waits for ever: every thread of the process waits or sleeps, so nothing can "
          "signal it, and the virtual clock cannot move (VYX_UNATTENDED)";
  std::string others;
  for (const IdleThread* idle : list) {
    if (idle == &self) continue;
    others += others.empty() ? "; the other threads: " : "; ";
    others += describeWait(*idle);
  }
  *text += others;
  return true;
}

bool watchedHere() {
  const DWORD watcher = g_watcher.load(std::memory_order_relaxed);
  return watcher != 0 && watcher == GetCurrentThreadId();
}

}  // namespace

StallError::StallError(const std::string& what) : std::runtime_error(what) {}
StallError::~StallError() = default;

uint64_t unattendedLimitMs() {
  const char* text = std::getenv("VYX_UNATTENDED");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  return seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : uint64_t{0};
}

void watchStalls(StallReport report) {
  g_stallReport = report;
  g_watcher = report && unattendedLimitMs() > 0 ? GetCurrentThreadId() : 0;
}

void noteProgress() { g_progress.fetch_add(1); }

bool watchingStalls() { return g_watcher.load(std::memory_order_relaxed) != 0; }

void beginIdle(IdleThread& idle, bool locked) {
  std::unique_lock<std::mutex> guard(waitLock(), std::defer_lock);
  if (!locked) guard.lock();
  idle.epoch = g_progress.load();
  idle.spent = idle.timed && t_timedOutAt == idle.epoch;
  idle.stamp = ++g_idleStamp;
  idleThreads().push_back(&idle);
  t_exitNote.armed = true;
}

void endIdle(IdleThread& idle, bool timedOut, bool locked) {
  std::unique_lock<std::mutex> guard(waitLock(), std::defer_lock);
  if (!locked) guard.lock();
  idleThreads().remove(&idle);
  t_timedOutAt = timedOut && idle.epoch == g_progress.load() ? idle.epoch : 0;
}

IdleScope::IdleScope() {
  if (!watchingStalls()) return;
  auto* idle = new IdleThread;
  idle->function = "a message wait";
  beginIdle(*idle, false);
  entry_ = idle;
}

IdleScope::~IdleScope() {
  if (!entry_) return;
  endIdle(*entry_, false, false);
  delete entry_;
}

void notifyWaiters(const Waitable* changed) {
  std::lock_guard<std::mutex> guard(waitLock());
  notifyWaitersLocked(changed);
}

void notifyWaitersLocked(const Waitable* changed) {
  g_progress.fetch_add(1);
  for (Waiter* waiter : waiters()) {
    bool concerned = changed == nullptr;
    for (size_t i = 0; !concerned && i < waiter->objects->size(); ++i)
      concerned = (*waiter->objects)[i].get() == changed;
    if (concerned) waiter->wake.notify_one();
  }
}

void rememberOwned(std::weak_ptr<OwnedByThread> mutex) {
  auto locked = mutex.lock();
  ownedList().items.emplace_back(locked.get(), std::move(mutex));
}

void abandonOwnedMutexes() { ownedList().abandonAll(); }

void OwnedList::abandonAll() {
  std::vector<std::shared_ptr<OwnedByThread>> owned;  // released after the lock
  if (items.empty()) return;
  DWORD self = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> guard(waitLock());
    for (auto& item : items)
      if (auto mutex = item.second.lock()) owned.push_back(std::move(mutex));
    items.clear();
    for (auto& mutex : owned) mutex->abandonBy(self);
  }
  notifyWaiters();
}


bool waitedOnElsewhere(HANDLE object) {
  auto named = findHandleAs<SyncObject>(object);
  if (!named) return false;
  std::lock_guard<std::mutex> lock(waitLock());
  return named->waitedOnElsewhere();
}

size_t waitingThreads(HANDLE object) {
  std::shared_ptr<Waitable> wanted;
  if (object) {
    wanted = findHandleAs<Waitable>(object);
    if (!wanted) return 0;
  }
  // A waiter is in the list from its first look at its objects until it
  // returns, and leaves the lock only inside its wait.
  std::lock_guard<std::mutex> lock(waitLock());
  size_t count = 0;
  for (const Waiter* waiter : waiters()) {
    bool concerned = !wanted;
    for (size_t i = 0; !concerned && i < waiter->objects->size(); ++i)
      concerned = (*waiter->objects)[i] == wanted;
    if (concerned) ++count;
  }
  return count;
}

}  // namespace win32

using win32::Event;
using win32::Mutex;
using win32::Semaphore;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  win32::ObjectSpec spec{win32::Kind::Event};
  spec.manual = manualReset != FALSE;
  spec.signalled = initialState != FALSE;
  return win32::createOrOpen(spec, name, true);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name) {
  if (!name) return CreateEventA(attributes, manualReset, initialState, nullptr);
  return CreateEventA(attributes, manualReset, initialState, win32::narrow(name).c_str());
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return win32::createOrOpen(win32::ObjectSpec{win32::Kind::Event}, name, false);
}

HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name) {
  if (!name) return OpenEventA(access, inherit, nullptr);
  return OpenEventA(access, inherit, win32::narrow(name).c_str());
}

static BOOL changeEvent(HANDLE handle, bool signalled) {
  auto event = win32::objectOf<Event>(handle);
  if (!event) return FALSE;
  // One look under the lock: the state set and the waiters on the event
  // woken. An event that was set already has no waiter left to wake: each
  // would have taken it.
  std::lock_guard<std::mutex> guard(win32::waitLock());
  if (event->setState(signalled) && signalled) win32::notifyWaitersLocked(event.get());
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return changeEvent(event, true); }
BOOL ResetEvent(HANDLE event) { return changeEvent(event, false); }

BOOL PulseEvent(HANDLE handle) {
  auto event = win32::objectOf<Event>(handle);
  if (!event) return FALSE;
  {
    std::lock_guard<std::mutex> guard(win32::waitLock());
    for (win32::Waiter* waiter : win32::waiters()) {
      if (waiter->all || waiter->pulsed >= 0) continue;
      const auto& objects = *waiter->objects;
      for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].get() == event.get()) {
          waiter->pulsed = static_cast<int>(i);
          break;
        }
      }
      if (waiter->pulsed >= 0 && !event->manual()) break;
    }
    event->setState(false);
  }
  win32::notifyWaiters(event.get());
  return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  win32::ObjectSpec spec{win32::Kind::Semaphore};
  spec.count = initialCount;
  spec.maximum = maximumCount;
  return win32::createOrOpen(spec, name, true);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCWSTR name) {
  if (!name) return CreateSemaphoreA(attributes, initialCount, maximumCount, nullptr);
  return CreateSemaphoreA(attributes, initialCount, maximumCount, win32::narrow(name).c_str());
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return win32::createOrOpen(win32::ObjectSpec{win32::Kind::Semaphore}, name, false);
}

HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name) {
  if (!name) return OpenSemaphoreA(access, inherit, nullptr);
  return OpenSemaphoreA(access, inherit, win32::narrow(name).c_str());
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
  auto semaphore = win32::objectOf<Semaphore>(handle);
  if (!semaphore) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> guard(win32::waitLock());
    if (!semaphore->add(releaseCount, previousCount)) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
  }
  win32::notifyWaiters(semaphore.get());
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  win32::ObjectSpec spec{win32::Kind::Mutex};
  spec.initialOwner = initialOwner != FALSE;
  return win32::createOrOpen(spec, name, true);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  if (!name) return CreateMutexA(attributes, initialOwner, nullptr);
  return CreateMutexA(attributes, initialOwner, win32::narrow(name).c_str());
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return win32::createOrOpen(win32::ObjectSpec{win32::Kind::Mutex}, name, false);
}

HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name) {
  if (!name) return OpenMutexA(access, inherit, nullptr);
  return OpenMutexA(access, inherit, win32::narrow(name).c_str());
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = win32::objectOf<Mutex>(handle);
  if (!mutex) return FALSE;
  {
    std::lock_guard<std::mutex> guard(win32::waitLock());
    if (!mutex->release(GetCurrentThreadId())) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
  }
  win32::notifyWaiters(mutex.get());
  return TRUE;
}

namespace {
std::atomic<win32::WaitSource> g_waitSource{nullptr};
}  // namespace

win32::WaitSource win32::setWaitSource(WaitSource source) {
  return g_waitSource.exchange(source, std::memory_order_acq_rel);
}

namespace win32 {
namespace {

// The waits of WaitForSingleObject and WaitForMultipleObjects; `function`
// names the caller's entry for a stall. A watched wait that nothing can end
// answers WAIT_FAILED with the stall's text in `stalled`.
DWORD waitForObjects(const char* function, DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                     std::string* stalled) {
  using Clock = std::chrono::steady_clock;
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Waitable>> objects;  // released after the lock
  bool polled = false;
  for (DWORD i = 0; i < count; ++i) {
    auto object = findHandleAs<Waitable>(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (waitAll) {
      for (auto& earlier : objects) {
        if (earlier == object) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    polled = polled || object->sharedAcrossProcesses();
    objects.push_back(std::move(object));
  }
  // Outside the wait lock: the hook sets events.
  if (milliseconds != 0) runBeforeBlockHook();
  const DWORD self = GetCurrentThreadId();
  const bool forever = milliseconds == INFINITE;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  std::chrono::milliseconds poll(1);
  bool askedSource = false;

  std::unique_lock<std::mutex> lock(waitLock());
  Waiter waiter{&objects, waitAll != FALSE, -1, {}};
  auto& list = waiters();
  auto registered = list.insert(list.end(), &waiter);
  struct Unregister {
    std::list<Waiter*>& list;
    std::list<Waiter*>::iterator it;
    ~Unregister() { list.erase(it); }
  } unregister{list, registered};
  // Once the first look found nothing to take, the objects know of the
  // blocked wait until it returns; so does the watch for stalled waits.
  struct Blocked {
    std::vector<std::shared_ptr<Waitable>>& objects;
    IdleThread idle;
    bool began = false;
    bool watched = false;
    bool timedOut = false;
    void begin() {
      if (began) return;
      began = true;
      for (auto& object : objects) object->waitBegins();
      watched = watchingStalls();
      if (watched) beginIdle(idle, true);
    }
    ~Blocked() {
      if (!began) return;
      for (auto& object : objects) object->waitEnds();
      if (watched) endIdle(idle, timedOut, true);
    }
  } blocked{objects, IdleThread{function, handles, count, waitAll != FALSE, !forever, false, polled}};
  // The watching thread looks again at the other threads this often while
  // it waits: they change without waking it.
  const bool watcher = watchedHere();
  constexpr std::chrono::milliseconds kWatchStep(20);

  for (;;) {
    if (waitAll) {
      std::vector<bool> abandoned(count, false);
      DWORD taken = 0;
      for (; taken < count; ++taken) {
        bool a = false;
        if (!objects[taken]->tryAcquire(self, a)) break;
        abandoned[taken] = a;
      }
      if (taken == count) {
        for (DWORD i = 0; i < count; ++i)
          if (abandoned[i]) return WAIT_ABANDONED_0 + i;
        return WAIT_OBJECT_0;
      }
      while (taken-- > 0) objects[taken]->undo(self, abandoned[taken]);
    } else {
      for (DWORD i = 0; i < count; ++i) {
        bool abandoned = false;
        if (objects[i]->tryAcquire(self, abandoned)) return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
      }
    }
    if (waiter.pulsed >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(waiter.pulsed);
    Clock::time_point now = Clock::now();
    if (!forever && now >= deadline) {
      blocked.timedOut = true;
      return WAIT_TIMEOUT;
    }
    // An installed wait source may take the whole time-out at once (asked
    // once, outside the lock: it may move a clock that other code reads);
    // the objects are looked at once more after it.
    if (!forever && !askedSource) {
      askedSource = true;
      if (WaitSource source = g_waitSource.load(std::memory_order_acquire)) {
        lock.unlock();
        const bool passed = source(milliseconds);
        lock.lock();
        if (passed) {
          deadline = now;
          continue;
        }
      }
    }
    blocked.begin();
    if (watcher && blocked.watched && processStalled(blocked.idle, stalled)) {
      return WAIT_FAILED;
    }
    Clock::time_point wake = forever ? Clock::time_point::max() : deadline;
    if (polled) {
      wake = std::min(wake, now + poll);
      poll = std::min(poll * 2, std::chrono::milliseconds(16));
    }
    if (watcher && blocked.watched) wake = std::min(wake, now + kWatchStep);
    if (wake == Clock::time_point::max())
      waiter.wake.wait(lock);
    else
      waiter.wake.wait_until(lock, wake);
  }
}

// Says a stall on standard error and to the watch's report, then throws it.
[[noreturn]] void failStalled(const std::string& text) {
  // Said here too: callers that turn exceptions into error codes lose the text.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (StallReport report = g_stallReport.load()) report(text.c_str());
  throw StallError(text);
}

}  // namespace
}  // namespace win32

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::string stalled;
  const DWORD result = win32::waitForObjects("WaitForSingleObject", 1, &handle, FALSE, milliseconds, &stalled);
  if (!stalled.empty()) win32::failStalled(stalled);
  return result;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  std::string stalled;
  const DWORD result =
      win32::waitForObjects("WaitForMultipleObjects", count, handles, waitAll, milliseconds, &stalled);
  if (!stalled.empty()) win32::failStalled(stalled);
  return result;
}

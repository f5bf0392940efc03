// Running a module as a source: pumping a page through its chain, reading
// its output block by block, and scanning one page from a driver.
#include <map>
#include <mutex>

#include "runtime.h"

namespace qorb {
namespace {

// The levels stack, page and zone as opened through a module's entry: each
// message goes to the descriptor that the N message of its level filled in.
struct PageRun {
  VyxModuleStruct top{};
  VyxModuleStruct level[3]{};  // stack, page, zone
  int opened = 0;
  bool ended = false;
  int32_t failure = 0;  // the error that stopped the run

  const VyxModuleStruct& at(int depth) const {  // 0 top, 1 stack, 2 page, 3 zone
    for (int d = depth; d > 0; --d)
      if (level[d - 1].entry) return level[d - 1];
    return top;
  }
  const VyxModuleStruct& current() const { return at(opened); }

  int32_t open(uint32_t message) {
    const int32_t r = sendTo(current(), message, 0, reinterpret_cast<intptr_t>(&level[opened]));
    if (r < 0) {
      level[opened] = VyxModuleStruct{};
      return r;
    }
    ++opened;
    return 0;
  }

  // Ends every level opened so far; answers the first error. The end
  // messages carry the failure that stopped the run (0 after a whole page),
  // so that the modules behind can tell a page that broke off.
  int32_t close() {
    int32_t first = 0;
    while (opened > 0) {
      const int32_t r = sendTo(at(opened), VYX_DRV_ESTACK + opened - 1, failure, 0);
      if (r < 0 && first >= 0) first = r;
      level[opened - 1] = VyxModuleStruct{};
      --opened;
    }
    return first;
  }

  // One data message: > 0 a byte count, 0 at the end of the data, or an error.
  // An observer sees each block delivered into the buffer.
  int32_t pull(void* buffer, int32_t size, VyxDataObserver observe = nullptr, void* user = nullptr) {
    const int32_t r = sendTo(current(), VYX_DRV_DATA, size, reinterpret_cast<intptr_t>(buffer));
    if (r == 0 || VyxPlainError(r) == VYX_ERR_ENDZONE) {
      ended = true;
      return 0;
    }
    if (r < 0) {
      ended = true;
      failure = r;
    }
    if (r > 0 && observe) observe(user, buffer, r > size ? size : r);
    return r;
  }
};

bool validRecord(const VyxModuleStruct* record) { return record && record->entry; }

int32_t clampSize(int32_t size) { return size > 0xFFFF ? 0xFFFF : size; }

// Opens stack, page and zone of a source chain and announces the data. At
// the zone's start the source is asked to send its stored tags on (a file's
// resolution, description, annotations), as a scanned page's are: every
// module that is not a source passes VYX_DRV_FORWARD on, so it reaches the
// whole chain.
int32_t openSource(PageRun& run) {
  for (uint32_t message : {VYX_DRV_NSTACK, VYX_DRV_NPAGE, VYX_DRV_NZONE}) {
    const int32_t r = run.open(message);
    if (r < 0) return r;
  }
  for (uint32_t message : {VYX_DRV_FORWARD, VYX_DRV_NDATA, VYX_DRV_SDATA}) {
    const int32_t r = sendTo(run.current(), message, 0, 0);
    if (r < 0) return r;
  }
  return 0;
}

std::mutex g_readersLock;
std::map<int32_t, PageRun> g_readers;
int32_t g_lastReader = 0;

}  // namespace

int32_t pump(const VyxModuleStruct* record, void* buffer, int32_t size) {
  if (!validRecord(record) || !buffer || size <= 0) return VYX_ERR_PARAM;
  PageRun run;
  run.top = *record;
  int32_t r = openSource(run);
  while (r >= 0 && !run.ended) r = run.pull(buffer, clampSize(size));
  if (r < 0) run.failure = r;
  const int32_t closed = run.close();
  return r < 0 ? r : (closed < 0 ? closed : 0);
}

int32_t beginRead(const VyxModuleStruct* record) {
  if (!validRecord(record)) return VYX_ERR_PARAM;
  PageRun run;
  run.top = *record;
  const int32_t r = openSource(run);
  if (r < 0) {
    run.failure = r;
    run.close();
    return r;
  }
  std::lock_guard<std::mutex> guard(g_readersLock);
  const int32_t reader = nextId(g_lastReader, g_readers);
  g_readers.emplace(reader, run);
  return reader;
}

int32_t readBlock(int32_t reader, void* buffer, int32_t size) {
  if (!buffer || size <= 0) return VYX_ERR_PARAM;
  PageRun run;
  {
    std::lock_guard<std::mutex> guard(g_readersLock);
    auto it = g_readers.find(reader);
    if (it == g_readers.end()) return VYX_ERR_BADHANDLE;
    run = it->second;
  }
  if (run.ended) return VYX_ERR_ENDZONE;
  const int32_t r = run.pull(buffer, clampSize(size));
  std::lock_guard<std::mutex> guard(g_readersLock);
  auto it = g_readers.find(reader);
  if (it != g_readers.end()) {
    it->second.ended = run.ended;
    it->second.failure = run.failure;
  }
  return r == 0 ? VYX_ERR_ENDZONE : r;
}

int32_t endRead(int32_t reader) {
  PageRun run;
  {
    std::lock_guard<std::mutex> guard(g_readersLock);
    auto it = g_readers.find(reader);
    if (it == g_readers.end()) return VYX_ERR_BADHANDLE;
    run = it->second;
    g_readers.erase(it);
  }
  return run.close();
}

int32_t scanPage(const VyxModuleStruct* record, void* buffer, int32_t size, VyxDataObserver observe, void* user) {
  if (!validRecord(record) || !buffer || size <= 0) return VYX_ERR_PARAM;
  PageRun run;
  run.top = *record;
  int32_t r = run.open(VYX_DRV_NSTACK);
  if (r >= 0) r = run.open(VYX_DRV_NPAGE);
  if (r >= 0) r = sendTo(run.current(), VYX_DRV_SPAGE, 0, 0);
  if (r >= 0) r = run.open(VYX_DRV_NZONE);
  if (r >= 0) r = sendTo(run.current(), VYX_DRV_FORWARD, 0, 0);
  if (r >= 0) r = sendTo(run.current(), VYX_DRV_NDATA, 0, 0);
  while (r >= 0 && !run.ended) r = run.pull(buffer, clampSize(size), observe, user);
  if (r < 0) run.failure = r;
  const int32_t closed = run.close();
  return r < 0 ? r : (closed < 0 ? closed : 0);
}

}  // namespace qorb

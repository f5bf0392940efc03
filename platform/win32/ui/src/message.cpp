// Message queues, sending and posting, the message loop's sources (posted
// messages, WM_PAINT, WM_TIMER, WM_QUIT), timers on the clock, and hooks.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "internal.h"
#include "win32/errors.h"
#include "win32/time.h"
#include "win32/ui/driver.h"

namespace win32::ui {

namespace {

// One cross-thread send, shared by both sides: send waits on it while processSent on the receiving
// thread fills in result and then done. The receiver uses sender to lock and wake the waiting
// queue, whose thread stays inside send until done is set.
struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  LRESULT result = 0;
  bool done = false;
  struct Queue* sender = nullptr;
};

// The message state of one thread. m guards the two message lists, the quit flag with its code,
// and dead. inSend is changed and read just by the owning thread, so it is used without the lock.
// Posted messages wait for the message loop to take them; sent ones are run directly by
// processSent.
struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  bool dead = false;
  int inSend = 0;
};

// A repeating timer. due is an absolute time on the nowMs() clock, so it follows the virtual clock
// in test mode. seq grows with each SetTimer call and decides between timers due at the same
// millisecond. takeTimer reports a timer only to its own thread.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  TIMERPROC proc;
  UINT elapse;
  uint64_t due;
  uint64_t seq;
  std::thread::id thread;
};

struct Hook {
  int kind;
  HOOKPROC proc;
  HHOOK handle;
};

// State shared by all threads. m is not recursive, so no hook or timer procedure may run while it
// is held: a hook calling CallNextHookEx would lock it again.
struct QueueState {
  std::mutex m;  // queues map, timers, hooks
  std::map<std::thread::id, std::shared_ptr<Queue>> queues;
  std::vector<Timer> timers;
  std::vector<Hook> hooks;  // newest first
  uint64_t timerSeq = 0;
  UINT_PTR nextThreadTimer = 0x7FFF0000;
  uintptr_t nextHook = 0x00400004;
};

// The object is created on first use and never deleted, so it stays usable while static and
// thread-local destructors run at exit.
QueueState& queueState() {
  static QueueState* s = new QueueState;
  return *s;
}

// Runs when its thread ends. Messages still waiting in the queue are marked done with their result
// left at 0, so their senders stop waiting for a thread that will not answer.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    std::lock_guard<std::mutex> g(queue->m);
    queue->dead = true;
    for (auto& s : queue->sent) {
      s->done = true;
      if (s->sender) s->sender->cv.notify_all();
    }
    queue->sent.clear();
  }
};
thread_local QueueHolder t_queue;

// Creates the calling thread's queue on first use and registers it for other threads to find.
// t_queue keeps the queue for the thread's lifetime; if the system reuses a thread id, the new
// queue replaces the old entry in the map.
Queue& myQueue() {
  if (!t_queue.queue) {
    t_queue.queue = std::make_shared<Queue>();
    std::lock_guard<std::mutex> g(queueState().m);
    queueState().queues[std::this_thread::get_id()] = t_queue.queue;
  }
  return *t_queue.queue;
}

// Null means that the thread never had a queue or has ended. For the calling thread the queue is
// created if needed, so the result is not null. The shared pointer keeps the queue alive for the
// caller even if its thread ends meanwhile.
std::shared_ptr<Queue> queueOf(std::thread::id thread) {
  if (thread == std::this_thread::get_id()) {
    myQueue();
    return t_queue.queue;
  }
  std::lock_guard<std::mutex> g(queueState().m);
  auto it = queueState().queues.find(thread);
  if (it == queueState().queues.end() || it->second->dead) return nullptr;
  return it->second;
}

// w keeps the window record alive through the call, even if the procedure destroys its own window.
// A window without a procedure gets the default handling.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = find(hwnd);
  if (!w) return 0;
  WNDPROC proc = w->proc;
  return proc ? proc(hwnd, msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
}

// Runs the messages other threads sent to this one.
bool processSent(Queue& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<SentMessage> s;
    {
      // The message is taken off the list under the lock but run after the lock is released, so
      // that the window procedure can itself send, post or enter another message loop on this
      // queue.
      std::lock_guard<std::mutex> g(q.m);
      if (q.sent.empty()) return any;
      s = q.sent.front();
      q.sent.pop_front();
    }
    any = true;
    // A count rather than a flag, because a procedure running here can enter processSent again
    // through a nested send or message loop.
    q.inSend++;
    LRESULT r = callProc(s->hwnd, s->msg, s->wp, s->lp);
    q.inSend--;
    Queue* sender = s->sender;
    {
      // result is written before done and both under the sender's lock, so a sender that sees done
      // in its wait also sees the result.
      std::lock_guard<std::mutex> g(sender->m);
      s->result = r;
      s->done = true;
    }
    win32::noteProgress();
    sender->cv.notify_all();
  }
}

// ---- the clock ----

std::atomic<bool> g_testMode{false};
std::atomic<uint64_t> g_virtualNow{1000};
std::atomic<uint64_t> g_clockTarget{0};
std::atomic<bool> g_clockPending{false};

uint64_t realMs() {
  static const auto start = std::chrono::steady_clock::now();
  return 1000 + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

// WM_QUIT passes every filter, so a filtered loop can still end. A window filter also accepts
// messages of the window's descendants but rejects thread messages, which have no window. A range
// of 0 to 0 means no limit.
bool matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (m.message == WM_QUIT) return true;
  if (filter && m.hwnd != filter && !(m.hwnd && isDescendant(filter, m.hwnd))) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// The due timer of this thread with the earliest time, if any.
bool takeTimer(HWND filter, UINT first, UINT last, bool remove, MSG* out) {
  // With a message range that leaves out WM_TIMER, no timer is reported and none is rearmed.
  if (!(first == 0 && last == 0) && !(WM_TIMER >= first && WM_TIMER <= last)) return false;
  uint64_t now = nowMs();
  std::lock_guard<std::mutex> g(queueState().m);
  Timer* best = nullptr;
  for (auto& t : queueState().timers) {
    if (t.thread != std::this_thread::get_id() || t.due > now) continue;
    if (filter && t.hwnd != filter && !(t.hwnd && isDescendant(filter, t.hwnd))) continue;
    // The earliest due time wins; with equal times the timer set first, which has the lower seq,
    // goes first.
    if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)) best = &t;
  }
  if (!best) return false;
  out->hwnd = best->hwnd;
  out->message = WM_TIMER;
  out->wParam = best->id;
  out->lParam = reinterpret_cast<LPARAM>(best->proc);
  out->time = static_cast<DWORD>(now);
  GetCursorPos(&out->pt);
  // The next due time counts from now, not from the missed one, so a late loop gets one message
  // instead of a burst. A 100 ms timer due at 1000 but taken at 1350 is next due at 1450. Without
  // remove it stays due and the next look finds it again.
  if (remove) best->due = now + best->elapse;
  return true;
}

// Covers just the calling thread's timers, whatever their window; UINT64_MAX means it has none.
uint64_t nextTimerDue() {
  std::lock_guard<std::mutex> g(queueState().m);
  uint64_t best = UINT64_MAX;
  for (auto& t : queueState().timers)
    if (t.thread == std::this_thread::get_id()) best = std::min(best, t.due);
  return best;
}

void callGetMessageHooks(MSG* msg, bool remove) {
  // The hook is copied under the lock and called after its release, because it may call
  // CallNextHookEx or remove itself, which both take the same lock.
  std::vector<Hook> hooks;
  {
    std::lock_guard<std::mutex> g(queueState().m);
    for (auto& h : queueState().hooks)
      if (h.kind == WH_GETMESSAGE) {
        hooks.push_back(h);
        break;
      }
  }
  // The newest hook runs; it passes the message on with CallNextHookEx.
  for (auto& h : hooks) h.proc(HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg));
}

enum class Found { Message, Quit, None };

// One look at this thread's sources, in the system's order: sent messages,
// posted messages, WM_QUIT, WM_PAINT, WM_TIMER.
Found look(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
  Queue& q = myQueue();
  processSent(q);
  {
    std::unique_lock<std::mutex> g(q.m);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!matches(*it, filter, first, last)) continue;
      *out = *it;
      if (remove) q.posted.erase(it);
      if (remove && (out->message == WM_KEYUP || out->message == WM_SYSKEYUP)) {
        // keyUpTaken runs without the queue lock. The iterator is no longer valid after the erase,
        // so from here on only the copy in out is used.
        g.unlock();
        keyUpTaken(out->wParam);
      }
      return out->message == WM_QUIT ? Found::Quit : Found::Message;
    }
    // The quit flag is looked at after the posted messages, so messages posted before or after
    // PostQuitMessage are still delivered first if they match the filter.
    if (q.quit) {
      *out = MSG{};
      out->message = WM_QUIT;
      out->wParam = static_cast<WPARAM>(q.quitCode);
      if (remove) q.quit = false;
      return Found::Quit;
    }
  }
  if ((first == 0 && last == 0) || (WM_PAINT >= first && WM_PAINT <= last))
    if (anyPaintPending(std::this_thread::get_id(), filter, out)) return Found::Message;
  if (takeTimer(filter, first, last, remove, out)) return Found::Message;
  return Found::None;
}

// A count per thread, since one modal loop can open another, such as a dialog opened from a
// dialog.
thread_local int t_modalLoops = 0;

// Waits for the next message of a blocking loop. In test mode an empty
// queue moves the virtual clock toward a pending advance, runs the test
// driver's next action, and with nothing left fails the test; otherwise it
// sleeps until a message arrives or a timer is due -- in a modal loop with
// VYX_UNATTENDED set, only that long before it fails.
Found waitMessage(MSG* out, HWND filter, UINT first, UINT last) {
  // 0 switches the limit off, which is the case in test mode and outside modal loops. The time is
  // measured from the start of this call, and a message found ends the call, so each wait gets the
  // full limit.
  const uint64_t unattended = testMode() || !inModalLoop() ? 0 : unattendedLimitMs();
  const uint64_t began = unattended ? realMs() : 0;
  for (;;) {
    Found f = look(out, filter, first, last, true);
    if (f != Found::None) return f;
    if (testMode()) {
      // A pending clock advance is finished before the next action runs, so timers due within it
      // are delivered before the driver acts again.
      if (advancePendingClock()) continue;
      if (runNextAction()) continue;
      // Another thread may still post: wait a little before giving up.
      Queue& q = myQueue();
      std::unique_lock<std::mutex> g(q.m);
      bool arrived;
      {
        win32::IdleScope idle;
        arrived = q.cv.wait_for(g, std::chrono::milliseconds(stallGraceMs()),
                                [&] { return !q.posted.empty() || !q.sent.empty() || q.quit; });
      }
      if (arrived) continue;
      g.unlock();
      stall("a message loop");
    }
    if (unattended && realMs() - began >= unattended) stallUnattended("a modal loop");
    Queue& q = myQueue();
    // Read before q.m is locked, so that the timer lock and the queue lock are not held together
    // here.
    uint64_t due = nextTimerDue();
    std::unique_lock<std::mutex> g(q.m);
    auto ready = [&] { return !q.posted.empty() || !q.sent.empty() || q.quit; };
    if (ready()) continue;
    if (due == UINT64_MAX) {
      // ready does not cover WM_PAINT or the unattended limit, so a sleep lasts at most 250 ms
      // before the loop looks at everything again.
      q.cv.wait_for(g, std::chrono::milliseconds(250), ready);
    } else {
      uint64_t now = nowMs();
      // A timer due in 40 ms gives a wait of 40 ms; one due in 1000 ms is reached through several
      // waits of up to 250 ms. A timer already due skips the wait.
      if (due > now) q.cv.wait_for(g, std::chrono::milliseconds(std::min<uint64_t>(due - now, 250)), ready);
    }
  }
}

}  // namespace

bool testMode() { return g_testMode.load(); }

ModalLoop::ModalLoop() { ++t_modalLoops; }
ModalLoop::~ModalLoop() { --t_modalLoops; }
bool inModalLoop() { return t_modalLoops > 0; }

void ensureThreadQueue() { myQueue(); }

uint64_t nowMs() { return testMode() ? g_virtualNow.load() : realMs(); }

DWORD messageTime() { return static_cast<DWORD>(nowMs()); }

namespace {
ULONGLONG virtualTicks() { return g_virtualNow.load(); }
}  // namespace

// In test mode GetTickCount follows the virtual clock.
void setTestMode(bool on) {
  // The virtual clock starts from the real one, so timers set before the switch keep due times
  // that make sense. Switching on again while already on does not reset the clock.
  if (on && !g_testMode.load()) g_virtualNow = realMs();
  g_testMode = on;
  g_clockPending = false;
  win32::setTickSource(on ? virtualTicks : nullptr);
}

// Only records the target; advancePendingClock moves the clock later from the message loop.
// Advances add up: at 1000, queuing 200 and then 300 gives a target of 1500.
void queueClockAdvance(uint64_t ms) {
  uint64_t base = g_clockPending.load() ? g_clockTarget.load() : g_virtualNow.load();
  g_clockTarget = base + ms;
  g_clockPending = true;
}

void advanceClockNow(uint64_t ms) {
  g_virtualNow += ms;
  win32::noteProgress();
}

// In test mode this returns at once with the virtual clock moved on; timers passed over are found
// due at the next look.
void waitOnClock(uint32_t ms) {
  if (testMode())
    advanceClockNow(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Moves in steps, stopping at each timer of this thread so that it fires at its own time. From
// 1000 with a target of 1500 and a 200 ms timer due at 1200, the calls stop at 1200, then 1400,
// and then reach 1500, where the advance ends.
bool advancePendingClock() {
  if (!g_clockPending.load()) return false;
  win32::noteProgress();
  uint64_t target = g_clockTarget.load();
  uint64_t due = nextTimerDue();
  if (due <= target && due > g_virtualNow.load()) {
    g_virtualNow = due;
  } else {
    // Also taken when a timer is already due but the caller's filter kept it back; stopping for it
    // would never reach the target. max keeps the clock from going back if advanceClockNow has
    // already passed the target.
    g_virtualNow = std::max(g_virtualNow.load(), target);
    g_clockPending = false;
  }
  return true;
}

void wakeThread(std::thread::id thread) {
  if (auto q = queueOf(thread)) q->cv.notify_all();
}

// Timers of the window go whichever thread set them, but posted messages are dropped from the
// calling thread's queue alone.
void forgetWindow(HWND hwnd) {
  {
    std::lock_guard<std::mutex> g(queueState().m);
    auto& v = queueState().timers;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Timer& t) { return t.hwnd == hwnd; }), v.end());
  }
  Queue& q = myQueue();
  // The keys are collected under the lock and handed to keyUpTaken after it is released, as look
  // does.
  std::vector<WPARAM> keysUp;
  {
    std::lock_guard<std::mutex> g(q.m);
    for (const MSG& m : q.posted)
      if (m.hwnd == hwnd && (m.message == WM_KEYUP || m.message == WM_SYSKEYUP)) keysUp.push_back(m.wParam);
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                   q.posted.end());
  }
  // Keys whose WM_KEYUP went with the window come up all the same.
  for (WPARAM vk : keysUp) keyUpTaken(vk);
}

// Returns the procedure's result, or 0 with the last error set when the window does not exist. On
// the window's own thread it is a plain call that passes by the queue.
LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->thread == std::this_thread::get_id()) return callProc(hwnd, msg, wp, lp);
  auto target = queueOf(w->thread);
  if (!target) return callProc(hwnd, msg, wp, lp);  // the owning thread has ended
  // Another thread's window: its thread runs the message in its message
  // loop while this one waits, still answering what is sent to it.
  Queue& mine = myQueue();
  auto s = std::make_shared<SentMessage>();
  s->hwnd = hwnd;
  s->msg = msg;
  s->wp = wp;
  s->lp = lp;
  s->sender = &mine;
  {
    std::lock_guard<std::mutex> g(target->m);
    // Checked again under the lock, because the thread may have ended since queueOf; a message
    // added now would have nobody to mark it done.
    if (target->dead) return callProc(hwnd, msg, wp, lp);
    target->sent.push_back(s);
  }
  win32::noteProgress();
  target->cv.notify_all();
  for (;;) {
    // Answering incoming messages on each turn keeps two threads that send to each other from
    // waiting forever.
    processSent(mine);
    std::unique_lock<std::mutex> g(mine.m);
    if (s->done) return s->result;
    win32::IdleScope idle;
    // Wakes for the answer or for a message sent to this thread, and looks again after 20 ms in
    // either case.
    mine.cv.wait_for(g, std::chrono::milliseconds(20), [&] { return s->done || !mine.sent.empty(); });
    if (s->done) return s->result;
  }
}

void notifyParent(HWND hwnd, int code) {
  auto w = find(hwnd);
  if (!w || !w->parent) return;
  // The id goes into the low word and the code into the high word, each cut to 16 bits: id 5 with
  // code 2 gives 0x00020005.
  send(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), static_cast<WORD>(code)),
       reinterpret_cast<LPARAM>(hwnd));
}

void postTo(std::thread::id thread, const MSG& m) {
  auto q = queueOf(thread);
  if (!q) return;
  {
    std::lock_guard<std::mutex> g(q->m);
    q->posted.push_back(m);
  }
  win32::noteProgress();
  q->cv.notify_all();
}

// Tells of posted messages and a pending quit; sent messages, paints and timers do not count.
bool hasPosted() {
  Queue& q = myQueue();
  std::lock_guard<std::mutex> g(q.m);
  return !q.posted.empty() || q.quit;
}

size_t hookCount(int kind) {
  std::lock_guard<std::mutex> g(queueState().m);
  size_t n = 0;
  for (const Hook& h : queueState().hooks) n += h.kind == kind;
  return n;
}

}  // namespace win32::ui

using namespace win32::ui;

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (hwnd == HWND_BROADCAST) {
    // The loop runs over a list returned by value, so procedures may create or destroy windows
    // meanwhile; send just returns 0 for a window that has gone.
    for (HWND t : childrenOf(nullptr)) send(t, msg, wp, lp);
    return 1;
  }
  return send(hwnd, msg, wp, lp);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m{hwnd, msg, wp, lp, messageTime(), POINT{0, 0}};
  GetCursorPos(&m.pt);
  // A message without a window goes to the calling thread's own queue. The loop can read it there,
  // but DispatchMessageA drops it unless it is a WM_TIMER with a procedure.
  if (!hwnd) {
    postTo(std::this_thread::get_id(), m);
    return TRUE;
  }
  if (hwnd == HWND_BROADCAST) {
    for (HWND t : childrenOf(nullptr)) PostMessageA(t, msg, wp, lp);
    return TRUE;
  }
  auto w = check(hwnd);
  if (!w) return FALSE;
  // The owning thread may have ended while its window record remains; nobody would take the
  // message, so the post fails.
  if (w->thread != std::this_thread::get_id() && !queueOf(w->thread)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  postTo(w->thread, m);
  return TRUE;
}

// Sets a flag instead of queuing a message, which lets look report the quit after the posted
// messages. A second call before the quit is taken replaces the exit code.
void PostQuitMessage(int exitCode) {
  Queue& q = myQueue();
  {
    std::lock_guard<std::mutex> g(q.m);
    q.quit = true;
    q.quitCode = exitCode;
  }
  win32::noteProgress();
  q.cv.notify_all();
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last) {
  // -1 is not FALSE, so a loop that tests just for nonzero keeps running on this error; msg is not
  // filled in.
  if (!msg || (hwnd && !check(hwnd))) return -1;
  Found f = waitMessage(msg, hwnd, first, last);
  callGetMessageHooks(msg, true);
  return f == Found::Quit ? FALSE : TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  if (!msg) return FALSE;
  // Never waits. A WM_QUIT found here returns TRUE like other messages, so the caller must check
  // for it.
  Found f = look(msg, hwnd, first, last, (remove & PM_REMOVE) != 0);
  // In test mode a polling loop with nothing to do lets the test driver act
  // (on a thread with a user interface: actionsMayRunHere).
  while (f == Found::None && testMode() && (advancePendingClock() || (actionsMayRunHere() && runNextAction())))
    f = look(msg, hwnd, first, last, (remove & PM_REMOVE) != 0);
  if (f == Found::None) return FALSE;
  callGetMessageHooks(msg, (remove & PM_REMOVE) != 0);
  return TRUE;
}

BOOL WaitMessage() {
  MSG m;
  Found f = waitMessage(&m, nullptr, 0, 0);
  // Put it back: WaitMessage only waits.
  if (f == Found::Quit) {
    // Taking the quit cleared the flag, so it is set again with the same code for the next
    // GetMessageA or PeekMessageA.
    PostQuitMessage(static_cast<int>(m.wParam));
  } else if (m.message != WM_PAINT && m.message != WM_TIMER) {
    Queue& q = myQueue();
    std::lock_guard<std::mutex> g(q.m);
    // Back at the front, so the order of the posted messages is kept.
    q.posted.push_front(m);
  }
  return TRUE;
}

// True just while a message from another thread is running; a send within the same thread calls
// the procedure directly and does not count.
BOOL InSendMessage() { return myQueue().inSend > 0; }

namespace {
// Returns 0 for a key that gives no character.
int charOfKey(WPARAM vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  // Shift and Caps Lock cancel each other out. Key codes of letters are the capitals, so adding 32
  // gives the small letter: 65 for A becomes 97 for a.
  if (vk >= 'A' && vk <= 'Z') return (shift != caps) ? static_cast<int>(vk) : static_cast<int>(vk) + 32;
  if (vk >= '0' && vk <= '9' && !shift) return static_cast<int>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return '0' + static_cast<int>(vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 27;
    default: return 0;
  }
}
}  // namespace

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
    // The result tells whether this was a key message, not whether a character was made, so a key
    // up gives TRUE too.
    return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
  }
  int ch = charOfKey(msg->wParam);
  if (!ch) return TRUE;
  // The character comes next, before any later input.
  MSG c{msg->hwnd, static_cast<UINT>(msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR), static_cast<WPARAM>(ch),
        msg->lParam, messageTime(), msg->pt};
  Queue& q = myQueue();
  {
    std::lock_guard<std::mutex> g(q.m);
    q.posted.push_front(c);
  }
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // takeTimer puts the timer's procedure into lParam. It is called directly, so this works for
  // timers without a window and passes by the window procedure.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, messageTime());
    return 0;
  }
  if (!msg->hwnd) return 0;
  if (!check(msg->hwnd)) return 0;
  LRESULT r = callProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  // A window that did not paint on WM_PAINT is validated, so that the loop
  // does not spin on it.
  if (msg->message == WM_PAINT && find(msg->hwnd)) ValidateRect(msg->hwnd, nullptr);
  return r;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd && !check(hwnd)) return 0;
  // Intervals are held between 10 and 0x7FFFFFFF ms; an interval of 0 becomes 10, which keeps a
  // rearmed timer from being due again at once.
  if (elapse < 10) elapse = 10;
  if (elapse > 0x7FFFFFFF) elapse = 0x7FFFFFFF;
  std::lock_guard<std::mutex> g(queueState().m);
  auto& v = queueState().timers;
  // Without a window the id passed in is ignored and a new one is handed out; the caller needs the
  // returned id for KillTimer.
  if (!hwnd) id = queueState().nextThreadTimer++;
  for (auto& t : v)
    if (t.hwnd == hwnd && t.id == id && hwnd) {
      // Setting a window's timer again replaces it: the wait starts over from now, and the new seq
      // puts it behind others due at the same time.
      t.proc = proc;
      t.elapse = elapse;
      t.due = nowMs() + elapse;
      t.seq = queueState().timerSeq++;
      return id;
    }
  v.push_back(Timer{hwnd, id, proc, elapse, nowMs() + elapse, queueState().timerSeq++, std::this_thread::get_id()});
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::mutex> g(queueState().m);
  auto& v = queueState().timers;
  auto it = std::find_if(v.begin(), v.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == v.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  v.erase(it);
  return TRUE;
}

HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE, DWORD) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(queueState().m);
  HHOOK h = reinterpret_cast<HHOOK>(queueState().nextHook);
  queueState().nextHook += 4;
  // Inserting at the front keeps the list newest first, the order that callGetMessageHooks and
  // CallNextHookEx depend on.
  queueState().hooks.insert(queueState().hooks.begin(), Hook{kind, proc, h});
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  std::lock_guard<std::mutex> g(queueState().m);
  auto& v = queueState().hooks;
  auto it = std::find_if(v.begin(), v.end(), [&](const Hook& h) { return h.handle == hook; });
  if (it == v.end()) return FALSE;
  v.erase(it);
  return TRUE;
}

// Finds the caller's own hook by its handle and goes on to the next older one of the same kind.
// The result is 0 at the end of the chain or when the handle is no longer registered.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp) {
  HOOKPROC next = nullptr;
  {
    std::lock_guard<std::mutex> g(queueState().m);
    auto& v = queueState().hooks;
    auto it = std::find_if(v.begin(), v.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == v.end()) return 0;
    int kind = it->kind;
    for (++it; it != v.end(); ++it)
      if (it->kind == kind) {
        next = it->proc;
        break;
      }
  }
  // Called after the lock is released, since the next hook usually calls this function again.
  return next ? next(code, wp, lp) : 0;
}

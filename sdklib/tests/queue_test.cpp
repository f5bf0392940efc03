// Message objects, queues with their byte budget and scan-ahead limit,
// command structures and the driver's model names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/command.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/filtermanager.h"
#include "sdklib/settings.h"
#include "sdklib/testsupport.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "testtags.h"
#include "win32/debug.h"
#include "win32/testsupport.h"
#include "win32/ui/driver.h"
#include "win32/ui/user.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the code under test has set what the predicate reads (a
// counter, a trace line); false when that never happens. It decides from
// the code's own state, never from how long it waited.
template <class Pred>
bool Reached(Pred pred) {
  for (int i = 0; i < 20000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// The trace log of the test, written to a file of its own and read back.
class TraceText {
 public:
  TraceText()
      : path_(std::filesystem::temp_directory_path() /
              ("queue_trace_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log")) {
    std::filesystem::remove(path_);
    SDKDebugSetFile(path_.string().c_str());
  }
  ~TraceText() {
    SDKDebugSetFile(nullptr);
    std::filesystem::remove(path_);
  }
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::filesystem::path path_;
};

TEST(Messages, KindsClonesAndOwnership) {
  struct Case {
    SDKMsgC* message;
    int32_t kind;
  } cases[] = {
      {new SDKMsgWindowStartC(1), 0}, {new SDKMsgWindowDoneC, 1},      {new SDKMsgTagLongC(282, 300), 2},
      {new SDKMsgDataC<4096>, 3},      {new SDKMsgErrorC(-4401), 4},   {new SDKMsgScanDoneC, 5},
      {new SDKMsgTagAsciiC(5007, "x"), 6}, {new SDKMsgTagRatC(5008, 1, 2), 7}, {new SDKMsgBardataReadyC, 8},
      {new SDKMsgNextPageC, 9},        {new SDKMsgEndorserDataStartC, 10}, {new SDKMsgEndorserDataReadyC, 11},
  };
  for (auto& c : cases) {
    std::unique_ptr<SDKMsgC> message(c.message);
    EXPECT_EQ(message->GetType(), c.kind);
    EXPECT_EQ(message->m_pNext, nullptr);
    std::unique_ptr<SDKMsgC> copy(message->Clone());
    EXPECT_EQ(copy->GetType(), c.kind);
    EXPECT_NE(copy.get(), message.get());
  }
  EXPECT_STREQ(SDKMsgKindNames[3], "SDK_MSG_DATA,         // 3");
  // A text tag message's clone has its own text.
  auto* text = new SDKMsgTagAsciiC(5007, "page.tif");
  std::unique_ptr<SDKMsgC> textCopy(text->Clone());
  delete text;
  EXPECT_STREQ(static_cast<SDKMsgTagAsciiC*>(textCopy.get())->GetText(), "page.tif");
  // Address values travel whole in long tag messages.
  const intptr_t address = static_cast<intptr_t>(0x123456789abcLL);
  SDKMsgTagLongC pointer(30775, address);
  std::unique_ptr<SDKMsgC> pointerCopy(pointer.Clone());
  EXPECT_EQ(static_cast<SDKMsgTagLongC*>(pointerCopy.get())->m_lValue, address);
  // Errors: the tick count only for "no page", the simulated flag kept.
  SDKMsgErrorC noPage(VYX_ERR_NOPAGE, true);
  EXPECT_NE(noPage.m_dwTicks, 0u);
  std::unique_ptr<SDKMsgC> errorCopy(noPage.Clone());
  EXPECT_EQ(static_cast<SDKMsgErrorC*>(errorCopy.get())->m_bSimulated, 1);
  EXPECT_EQ(SDKMsgErrorC(VYX_ERR_CANCEL).m_dwTicks, 0u);
}

TEST(Messages, DataClonesShareTheBlock) {
  SDKMsgDataBlock* block = SDKMsgDataBlock::Create(64);
  std::memcpy(block->GetData(), "0123456789", 10);
  auto* first = new SDKMsgDataC<8192>;
  EXPECT_EQ(first->m_lLength, 8192);
  first->SetBlock(block, 4);
  first->m_lLength = 6;
  first->m_lLineOrder = 2;
  EXPECT_EQ(block->Release(), 1);  // the creator lets go; the message keeps it
  std::unique_ptr<SDKMsgC> second(first->Clone());
  delete first;
  auto* data = static_cast<SDKMsgDataBaseC*>(second.get());
  EXPECT_EQ(std::memcmp(data->GetData(), "456789", 6), 0);
  EXPECT_EQ(data->m_lLength, 6);
  EXPECT_EQ(data->m_lLineOrder, 2);
  EXPECT_EQ(data->GetBlock(), block);
  // Without a block the data are inline, and the clone copies them.
  SDKMsgDataC<16> inline16;
  std::memcpy(inline16.GetData(), "abc", 4);
  std::unique_ptr<SDKMsgC> inlineCopy(inline16.Clone());
  EXPECT_STREQ(reinterpret_cast<char*>(static_cast<SDKMsgDataBaseC*>(inlineCopy.get())->GetData()), "abc");
  EXPECT_NE(static_cast<SDKMsgDataBaseC*>(inlineCopy.get())->GetData(), inline16.GetData());
}

// A data message's inline bytes start on a cache line whatever its size,
// made by new or as a clone, or on the stack.
TEST(Messages, InlineDataStartsOnACacheLine) {
  const auto aligned = [](SDKMsgC* m) {
    return reinterpret_cast<uintptr_t>(static_cast<SDKMsgDataBaseC*>(m)->GetData()) % 64 == 0;
  };
  std::vector<std::unique_ptr<SDKMsgC>> messages;
  messages.emplace_back(new SDKMsgDataC<0>);
  messages.emplace_back(new SDKMsgDataC<1>);
  messages.emplace_back(new SDKMsgDataC<65550>);
  messages.emplace_back(new SDKMsgDataC<0x40000>(SDKMsgUnfilled));
  for (size_t i = 0, n = messages.size(); i < n; ++i) messages.emplace_back(messages[i]->Clone());
  for (size_t i = 0; i < messages.size(); ++i) EXPECT_TRUE(aligned(messages[i].get())) << i;
  SDKMsgDataC<100> onStack;
  EXPECT_TRUE(aligned(&onStack));
}

// Deletes what is left in a queue.
void DrainAll(SDKQueueC& queue) {
  while (SDKMsgC* m = queue.GetBuffer(1, nullptr, 0)) delete m;
}

TEST(Queues, FirstInFirstOut) {
  SDKQueueC queue;
  EXPECT_TRUE(queue.IsEmpty());
  for (int32_t w = 0; w < 3; ++w) queue.PutBuffer(new SDKMsgWindowStartC(w), 0);
  EXPECT_FALSE(queue.IsEmpty());
  for (int32_t w = 0; w < 3; ++w) {
    std::unique_ptr<SDKMsgC> m(queue.GetBuffer(0, nullptr, 0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<SDKMsgWindowStartC*>(m.get())->m_lWindow, w);
  }
  EXPECT_TRUE(queue.IsEmpty());
  // Refilled after it ran empty.
  queue.PutBuffer(new SDKMsgScanDoneC, 0);
  std::unique_ptr<SDKMsgC> m(queue.GetBuffer(0, nullptr, 0));
  EXPECT_EQ(m->GetType(), SDK_MSG_SCAN_DONE);
}

// A queue whose wake-up event a test can see threads wait on.
struct WatchedQueue : SDKQueueC {
  HANDLE Event() const { return m_hEvent; }
};

TEST(Queues, TimeoutAndWaiting) {
  WatchedQueue queue;
  const auto start = Clock::now();
  EXPECT_EQ(queue.GetBuffer(250, nullptr, 0), nullptr);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(waited, 250);
  EXPECT_LT(waited, 5000);
  // Timeout 0 waits until a message arrives: the message is put while the
  // reader is blocked on the empty queue.
  bool readerWaiting = false;
  std::thread producer([&] {
    readerWaiting = Reached([&] { return win32::waitingThreads(queue.Event()) >= 1; });
    queue.PutBuffer(new SDKMsgNextPageC, 0);
  });
  std::unique_ptr<SDKMsgC> m(queue.GetBuffer(0, nullptr, 0));
  producer.join();
  EXPECT_TRUE(readerWaiting);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetType(), SDK_MSG_NEXTPAGE);
}

bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// A held queue takes messages at once but wakes its consumer only when the
// last hold ends; holds nest.
TEST(Queues, AHoldKeepsTheWakeUpUntilItsLastRelease) {
  WatchedQueue queue;
  queue.Hold();
  {
    SDKQueueHoldC inner(queue);
    queue.PutBuffer(new SDKMsgWindowStartC(1), 0);
    queue.PutBuffer(new SDKMsgNextPageC, 0);
    EXPECT_FALSE(Signalled(queue.Event()));
  }
  EXPECT_FALSE(Signalled(queue.Event()));  // the outer hold still lasts
  // A consumer that looks takes held messages as any others.
  std::unique_ptr<SDKMsgC> first(queue.GetBuffer(0, nullptr, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetType(), SDK_MSG_WINDOW_START);
  queue.Release();
  EXPECT_TRUE(Signalled(queue.Event()));
  std::unique_ptr<SDKMsgC> second(queue.GetBuffer(0, nullptr, 0));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetType(), SDK_MSG_NEXTPAGE);
  // Without a hold a put into the empty queue wakes at once.
  ResetEvent(queue.Event());
  queue.PutBuffer(new SDKMsgScanDoneC, 0);
  EXPECT_TRUE(Signalled(queue.Event()));
  DrainAll(queue);
}

// A producer that holds the queue and must wait for its consumer (the byte
// budget) wakes the consumer first: a consumer blocked in its wait gets the
// held data at once and the producer goes on.
TEST(Queues, AHeldProducerWakesItsConsumerBeforeItWaits) {
  struct BudgetQueue : SDKMaxByteQueueC {
    HANDLE Event() const { return m_hEvent; }
  } queue;
  queue.SetMaxBytes(0);
  std::atomic<bool> put{false};
  std::thread producer([&] {
    SDKQueueHoldC hold(queue);
    auto* one = new SDKMsgDataC<16>;
    one->m_lLength = 1;
    queue.PutBuffer(one, 0);
    put = true;
  });
  ASSERT_TRUE(Reached([&] { return queue.GetBytes() == 1u; }));
  EXPECT_TRUE(Reached([&] { return Signalled(queue.Event()); }));
  EXPECT_FALSE(put);
  delete queue.GetBuffer(0, nullptr, 0);
  producer.join();
  EXPECT_TRUE(put);
}

// A consumer that holds its output while more input waits delivers the held
// wake-up before it blocks on its empty input.
TEST(Queues, AConsumersHeldOutputWakesBeforeTheConsumerWaits) {
  WatchedQueue input, output;
  std::atomic<int> taken{0};
  std::thread consumer([&] {
    SDKOutputHoldC hold;
    hold.Begin(&output);
    output.PutBuffer(new SDKMsgWindowStartC(1), 0);
    delete input.GetBuffer(0, nullptr, 0);  // blocks: the input is empty
    ++taken;
    hold.End();
  });
  EXPECT_TRUE(Reached([&] { return Signalled(output.Event()); }));
  EXPECT_TRUE(Reached([&] { return win32::waitingThreads(input.Event()) >= 1; }));
  EXPECT_EQ(taken, 0);
  input.PutBuffer(new SDKMsgNextPageC, 0);
  consumer.join();
  EXPECT_EQ(taken, 1);
  DrainAll(output);
}

// A thread that holds a queue wakes its consumer before it blocks in any
// wait or sleep, and the hook it puts in place for that runs the thread's
// own hook too and gives it back when the last hold ends.
std::atomic<int> ownHookRuns{0};
void OwnHook() { ++ownHookRuns; }

TEST(Queues, AHoldingThreadWakesItsConsumerBeforeItBlocks) {
  WatchedQueue queue;
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> released{false};
  ownHookRuns = 0;
  std::thread producer([&] {
    win32::setBeforeBlockHook(OwnHook);
    {
      SDKQueueHoldC hold(queue);
      queue.PutBuffer(new SDKMsgNextPageC, 0);
      WaitForSingleObject(go, INFINITE);  // the consumer is woken before this
    }
    released = true;
    EXPECT_EQ(win32::setBeforeBlockHook(nullptr), OwnHook);
  });
  EXPECT_TRUE(Reached([&] { return Signalled(queue.Event()); }));
  EXPECT_FALSE(released);
  SetEvent(go);
  producer.join();
  EXPECT_EQ(ownHookRuns, 1);
  CloseHandle(go);
  DrainAll(queue);
}

std::atomic<int> yields{0};
int32_t CancelAtOnce() {
  ++yields;
  return VYX_ERR_CANCEL;
}

TEST(Queues, YieldAnsweringAnErrorIsThrownBeforeTheQueueIsRead) {
  SDKQueueC queue;
  queue.PutBuffer(new SDKMsgScanDoneC, 0);
  yields = 0;
  EXPECT_EQ(Thrown([&] { queue.GetBuffer(0, &CancelAtOnce, 0); }), VYX_ERR_CANCEL);
  EXPECT_EQ(yields, 1);
  EXPECT_FALSE(queue.IsEmpty());
  DrainAll(queue);
}

TEST(Queues, ByteBudgetPausesAndReleasesTheProducer) {
  SDKMaxByteQueueC queue;
  queue.SetMaxBytes(0);
  auto* empty = new SDKMsgDataC<16>;
  empty->m_lLength = 0;
  queue.PutBuffer(empty, 0);  // length 0: no pause
  EXPECT_EQ(queue.GetBytes(), 0u);
  std::atomic<bool> put{false};
  std::thread producer([&] {
    auto* one = new SDKMsgDataC<16>;
    one->m_lLength = 1;
    queue.PutBuffer(one, 0);
    put = true;
  });
  // The producer has counted its byte: past the budget it cannot go on
  // until a consumer takes the byte away.
  ASSERT_TRUE(Reached([&] { return queue.GetBytes() == 1u; }));
  EXPECT_FALSE(put);  // held back while one byte is queued
  delete queue.GetBuffer(0, nullptr, 0);  // the empty one
  EXPECT_EQ(queue.GetBytes(), 1u);
  EXPECT_FALSE(put);
  delete queue.GetBuffer(0, nullptr, 0);  // the one byte: the producer goes on
  producer.join();
  EXPECT_TRUE(put);
  EXPECT_EQ(queue.GetBytes(), 0u);
  // No budget at all.
  queue.SetMaxBytes(0xFFFFFFFFu);
  auto* big = new SDKMsgDataC<16>;
  queue.PutBuffer(big, 0);
  EXPECT_EQ(queue.GetBytes(), 16u);
  DrainAll(queue);
}

// Puts windows into a scan queue on a thread of its own and counts the
// window-done messages that returned.
struct ScanProducer {
  SDKScanQueueC& queue;
  std::atomic<int> done{0};
  std::thread thread;
  ScanProducer(SDKScanQueueC& q, int windows) : queue(q) {
    thread = std::thread([this, windows] {
      for (int w = 0; w < windows; ++w) {
        queue.PutBuffer(new SDKMsgWindowStartC(1), 0);
        queue.PutBuffer(new SDKMsgWindowDoneC, 0);
        ++done;
      }
    });
  }
  // Waits until the producer has started `windows` windows: the queue counts
  // each start before its window-done may wait.
  int Started(int windows) {
    EXPECT_TRUE(Reached([&] { return queue.GetPagesScannedAhead() == windows; }));
    return done;
  }
};

TEST(Queues, ScanAheadPages) {
  struct Case {
    int32_t pages;
    int free;
  } cases[] = {{1, 0}, {5, 4}, {0, 0}, {-3, 0}};
  for (const auto& c : cases) {
    SDKScanQueueC queue;
    queue.SetMaxBytes(0xFFFFFFFFu);
    queue.SetScanAheadPages(c.pages);
    ScanProducer producer(queue, 6);
    // n - 1 windows freely; the n-th waits until one is finished: once it
    // has started, exactly the free ones are done.
    EXPECT_EQ(producer.Started(c.free + 1), c.free) << c.pages;
    EXPECT_EQ(queue.GetPagesScannedAhead(), c.free + 1) << c.pages;
    for (int w = 0; w < 6; ++w) {
      delete queue.GetBuffer(0, nullptr, 0);  // window start
      delete queue.GetBuffer(0, nullptr, 0);  // window done
      queue.FinishedWindow();
    }
    producer.thread.join();
    EXPECT_EQ(producer.done, 6);
    EXPECT_EQ(queue.GetPagesScannedAhead(), 0);
    DrainAll(queue);
  }
}

// A new scan-ahead limit set while the producer waits after a window lets
// that producer go and holds the next windows to the new limit; the waiting
// producer's semaphore is never closed under it.
TEST(Queues, ScanAheadPagesChangedWhileTheProducerWaits) {
  SDKScanQueueC queue;
  queue.SetMaxBytes(0xFFFFFFFFu);
  queue.SetScanAheadPages(1);
  ScanProducer producer(queue, 3);
  // The first window is done and queued: its producer waits (or is about to).
  producer.Started(1);
  ASSERT_TRUE(Reached([&] { return !queue.IsEmpty() && producer.done == 0; }));
  delete queue.GetBuffer(0, nullptr, 0);  // window start
  ASSERT_TRUE(Reached([&] { return !queue.IsEmpty(); }));
  delete queue.GetBuffer(0, nullptr, 0);  // window done
  queue.SetScanAheadPages(2);
  // The waiting producer goes on: one more window is free under the new
  // limit, the third waits for a finished window.
  ASSERT_TRUE(Reached([&] { return producer.done == 2; }));
  for (int w = 0; w < 2; ++w) {
    delete queue.GetBuffer(0, nullptr, 0);
    delete queue.GetBuffer(0, nullptr, 0);
    queue.FinishedWindow();
  }
  producer.thread.join();
  EXPECT_EQ(producer.done, 3);
  DrainAll(queue);
}

// VYX_UNATTENDED as the stall tests set it, restored afterwards.
class UnattendedSeconds {
 public:
  explicit UnattendedSeconds(const char* seconds) {
    if (const char* old = std::getenv("VYX_UNATTENDED")) saved_ = old, had_ = true;
    setenv("VYX_UNATTENDED", seconds, 1);
  }
  ~UnattendedSeconds() {
    if (had_)
      setenv("VYX_UNATTENDED", saved_.c_str(), 1);
    else
      unsetenv("VYX_UNATTENDED");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// The application's yield: its message loop, where the test driver acts.
int32_t PumpMessages() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return 0;
}

// Under the test driver's virtual clock the application waits for a page
// the scan thread never delivers: the scan thread waits for the window the
// application took but never finished. The wait fails, naming both waits,
// well before the unattended time is up, instead of hanging.
TEST(ScanQueueStall, APageTheScanThreadNeverDeliversFailsWithinTheUnattendedTime) {
  UnattendedSeconds unattended("5");
  win32::ui::Driver driver;
  SDKScanQueueC queue;
  queue.SetMaxBytes(0xFFFFFFFFu);
  queue.SetScanAheadPages(1);
  ScanProducer scanThread(queue, 2);
  delete queue.GetBuffer(-1, &PumpMessages, 0);  // window start
  delete queue.GetBuffer(-1, &PumpMessages, 0);  // window done, not finished
  const Clock::time_point began = Clock::now();
  std::string stalled;
  try {
    delete queue.GetBuffer(-1, &PumpMessages, 0);
    ADD_FAILURE() << "a page came";
  } catch (const win32::ui::StallError& e) {
    stalled = e.what();
  }
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
  EXPECT_NE(stalled.find("WaitForSingleObject on event"), std::string::npos) << stalled;
  EXPECT_NE(stalled.find("the other threads: WaitForSingleObject on semaphore"), std::string::npos) << stalled;
  EXPECT_EQ(driver.firstStall(), stalled);
  // Finished at last, the window lets the scan thread deliver the next page.
  queue.FinishedWindow();
  delete queue.GetBuffer(-1, &PumpMessages, 0);
  delete queue.GetBuffer(-1, &PumpMessages, 0);
  queue.FinishedWindow();
  scanThread.thread.join();
  EXPECT_EQ(scanThread.done, 2);
}

// The scan thread delivers its page once the scanner has warmed up for two
// seconds of the process's clock; the test driver moves the virtual clock
// in the application's message loop, which its yield runs. The sleeping scan
// thread is no stall: the page comes.
TEST(ScanQueueStall, APageDeliveredWhenTheVirtualClockMovesComes) {
  UnattendedSeconds unattended("5");
  win32::ui::Driver driver;
  SDKQueueC queue;
  const DWORD start = GetTickCount();
  std::thread scanThread([&] {
    while (GetTickCount() - start < 2000) Sleep(10);
    queue.PutBuffer(new SDKMsgWindowStartC(1), 0);
  });
  driver.advance(2000);
  std::unique_ptr<SDKMsgC> page;
  try {
    page.reset(queue.GetBuffer(-1, &PumpMessages, 0));
  } catch (const win32::ui::StallError& e) {
    ADD_FAILURE() << e.what();
  }
  scanThread.join();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetType(), SDK_MSG_WINDOW_START);
  EXPECT_GE(GetTickCount() - start, 2000u);
  EXPECT_EQ(driver.firstStall(), "");
}

// The page-memory lock is taken on one thread and may be given back by
// another; a second taker waits until then.
TEST(LockManager, TakenOnOneThreadReleasedOnAnother) {
  TraceText trace;
  CLockManager lock;
  lock.Lock();
  std::atomic<bool> second{false};
  std::atomic<bool> released{false};
  std::atomic<bool> heldUntilReleased{false};
  std::thread waiter([&] {
    lock.Lock();
    heldUntilReleased = released.load();
    second = true;
  });
  // The waiter has asked for the lock (its "Locking." line): it is still
  // held by the first taker.
  ASSERT_TRUE(Reached([&] {
    const std::string text = trace.text();
    const size_t first = text.find("Locking.");
    return first != std::string::npos && text.find("Locking.", first + 1) != std::string::npos;
  }));
  EXPECT_FALSE(second.load());

  std::thread releaser([&] {  // released by a third thread
    released = true;
    lock.Unlock();
  });
  releaser.join();
  waiter.join();
  EXPECT_TRUE(second.load());
  EXPECT_TRUE(heldUntilReleased.load()) << "the waiter went on only after the release";

  // Now held by the waiter's take; give it back from here and take it again.
  lock.Unlock();
  std::atomic<bool> again{false};
  std::thread taker([&] {
    lock.Lock();
    again = true;
    lock.Unlock();
  });
  taker.join();
  EXPECT_TRUE(again.load());
}

TEST(Commands, PackingBigEndianFieldsAndBits) {
  static const unsigned char initial[3] = {0xAA, 0xBB, 0xCC};
  CMDField fields[] = {
      {nullptr, CMD_BYTE, 1, 0, "Opcode", 0x12},
      {nullptr, CMD_WORD, 2, 0, "Length", 0x3456},
      {nullptr, CMD_DWORD, 4, 0, "Address", 0x789ABCDE},
      {nullptr, CMD_3BYTE, 3, 0, "Count", 0x010203},
      {nullptr, CMD_BITFIELD, 1, 0, "Flags", 0},
      {nullptr, CMD_BIT, 0, 0x80, "High", 1},
      {nullptr, CMD_BIT, 0, 0x0C, "Middle", 2},
      {nullptr, CMD_ARRAY, 3, 0, "Data", reinterpret_cast<intptr_t>(initial)},
      {nullptr, CMD_ARRAY, 6, 0, "Zeros", 0},
      {nullptr, CMD_END, 0, 0, nullptr, 0},
  };
  CMD cmd(fields);
  ASSERT_EQ(cmd.Init("Test"), 0);
  ASSERT_EQ(cmd.GetSize(), 20u);
  const unsigned char want[20] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x01, 0x02, 0x03,
                                  0x88, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(cmd.GetBuffer(), want, sizeof want), 0);
  EXPECT_EQ(fields[5].GetBit(), 1u);
  EXPECT_EQ(fields[6].GetBit(), 2u);
  fields[6].SetBit(3);
  EXPECT_EQ(cmd.GetBuffer()[10], 0x8C);
  fields[6].SetBit(7);  // only the masked bits change
  EXPECT_EQ(cmd.GetBuffer()[10], 0x8C);
  fields[1].SetWord(0xBEEF);
  EXPECT_EQ(fields[1].GetWord(), 0xBEEFu);
  EXPECT_EQ(cmd.GetBuffer()[1], 0xBE);
  EXPECT_EQ(fields[2].GetDwordValue(), 0x789ABCDEu);
  EXPECT_EQ(fields[3].Get3Byte(), 0x010203u);
  // A mask that is not one run of bits.
  CMDField bad[] = {{nullptr, CMD_BITFIELD, 1, 0, "Flags", 0},
                    {nullptr, CMD_BIT, 0, 0x05, "Odd", 1},
                    {nullptr, CMD_END, 0, 0, nullptr, 0}};
  CMD broken(bad);
  EXPECT_EQ(broken.Init("Broken"), 99);
  EXPECT_EQ(bad[1].mask, 0);
  EXPECT_EQ(bad[1].GetBit(), 0u);
  struct Mask {
    uint8_t mask;
    int32_t shift;
  } masks[] = {{0x01, 0}, {0x80, 7}, {0x0C, 2}, {0xF0, 4}, {0xFF, 0}, {0x00, 99}, {0x05, 99}, {0x81, 99}};
  for (const auto& m : masks) EXPECT_EQ(CMDMaskShift(m.mask), m.shift) << static_cast<int>(m.mask);
}

TEST(Commands, DumpTable) {
  UseOwnRoot();
  SDKResetSettingsCache();
  SDKDebugShutdown();
  WriteText(SDKGetSettingsFile(), "[Scanner]\r\nSDKDebug=2\r\n");
  std::vector<std::string> output;
  win32::setDebugOutputSink([&](std::string_view text) { output.emplace_back(text); });
  static const unsigned char bytes[6] = {'A', 'B', 0x01, '%', 'E', 'F'};
  CMDField fields[] = {{nullptr, CMD_BYTE, 1, 0, "Opcode", 0x41},
                       {nullptr, CMD_WORD, 2, 0, "Length", 0x0102},
                       {nullptr, CMD_BITFIELD, 1, 0, "Flags", 0},
                       {nullptr, CMD_BIT, 0, 0x30, "Mode", 2},
                       {nullptr, CMD_ARRAY, 6, 0, "Data", reinterpret_cast<intptr_t>(bytes)},
                       {nullptr, CMD_END, 0, 0, nullptr, 0}};
  CMD cmd(fields);
  ASSERT_EQ(cmd.Init("Probe"), 0);
  cmd.Dump(SDKDBG_IO_CMD);
  win32::setDebugOutputSink({});
  SDKDebugShutdown();
  RemoveFile(SDKGetSettingsFile());
  // The trace writes each line's heading and text apart: the whole output,
  // searched for the expected texts in order.
  std::string all;
  for (const auto& piece : output) all += piece;
  const std::string rule = "--- ----- ------------------------- ---------- ----------- -----";
  const std::vector<std::string> want = {
      "Dump of \"Probe\" (10 bytes):",
      "Off Size  Name                      Decimal    Bytes       Ascii",
      rule,
      "0   byte  Opcode                    65         41          A",
      "1   word  Length                    258        01 02       ..",
      "3   btfld                                      20",
      "3   bit   Mode                      2          ",
      "4   6     Data                                 41 42 01 25 AB.%",
      std::string(47, ' ') + "45 46       EF",
      rule,
  };
  size_t at = 0;
  for (const auto& text : want) {
    const size_t found = all.find(text, at);
    ASSERT_NE(found, std::string::npos) << "[" << text << "] after\n" << all.substr(at);
    at = found + text.size();
  }
}

TEST(Commands, FormatStringAppendsWithinTheCapacity) {
  char buffer[25] = "0123456789";
  EXPECT_EQ(SDKFormatString(buffer, 25, "%s", "abcde"), 15);
  EXPECT_STREQ(buffer, "0123456789abcde");
  EXPECT_EQ(SDKFormatStringStatus(), 0u);
  std::strcpy(buffer, "0123456789");
  EXPECT_EQ(SDKFormatString(buffer, 25, "%s", "abcdefghijklmnopqrst"), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(SDKFormatStringStatus(), 0x8007007Au);
  EXPECT_EQ(SDKFormatString(nullptr, 25, "%d", 1), 0);
  EXPECT_EQ(SDKFormatStringStatus(), 0x80070057u);
  std::strcpy(buffer, "x");
  EXPECT_EQ(SDKFormatString(buffer, 25, "%-3d|%5.2f|%%", 7, 1.5), 12);
  EXPECT_STREQ(buffer, "x7  | 1.50|%");
  const char* notAConversion = "%q";
  EXPECT_EQ(SDKFormatString(buffer, 25, notAConversion, 1), 12);  // nothing added
  EXPECT_EQ(SDKFormatStringStatus(), 0x80070057u);
  EXPECT_STREQ(buffer, "x7  | 1.50|%");
}

}  // namespace

namespace {

// A driver with a ScannerID tag and a few model strings.
struct ModelDriver : SDKDriverBaseC {
  SDKTestAsciiTagC scannerId{this, "ScannerID", 1290};
  std::vector<std::pair<uint32_t, const char*>> strings;
  ModelDriver() {
    SDKTestTagSetC::Start(this);
    FixupTagIds();
  }
  int32_t LoadString(uint32_t number, char* buffer, int32_t size) override {
    for (const auto& s : strings)
      if (s.first == number) {
        std::strncpy(buffer, s.second, static_cast<size_t>(size) - 1);
        buffer[size - 1] = 0;
        return static_cast<int32_t>(std::strlen(buffer));
      }
    return 0;
  }
};

TEST(ModelNames, NameListAndMatch) {
  // The names are the module's from its first question on: this test asks
  // first, and leaves nothing to the next.
  SDKTestForgetModelNames();
  struct Forget {
    ~Forget() { SDKTestForgetModelNames(); }
  } forget;
  ModelDriver driver;
  driver.scannerId.SetAscii("");
  EXPECT_STREQ(driver.GetModelName(), "");  // an empty answer is not kept
  driver.scannerId.SetAscii("VX-400");
  EXPECT_STREQ(driver.GetModelName(), "VX-400");
  driver.scannerId.SetAscii("VX-900");
  EXPECT_STREQ(driver.GetModelName(), "VX-400");  // the first one stays for the process

  driver.strings = {{150, "VX-100"}, {151, "VX-200"}, {153, "VX-400"}};
  const char* list = driver.GetModelList();
  EXPECT_STREQ(list, "VX-100");
  EXPECT_STREQ(list + 7, "VX-200");
  EXPECT_EQ(list[14], 0);  // 152 is missing: the list ends
  driver.strings.clear();
  EXPECT_EQ(driver.GetModelList(), list);  // built once

  struct Case {
    const char *candidate, *model;
    bool match;
  } cases[] = {{"vx-400", "VX-400", true}, {"", "", false}, {"VX-40", "VX-400", false}, {nullptr, "VX", false}};
  for (const auto& c : cases)
    EXPECT_EQ(driver.MatchModelName(c.candidate, c.model), c.match) << (c.candidate ? c.candidate : "null");
}

}  // namespace

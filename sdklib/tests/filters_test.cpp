// The page filter framework with small filters that record what they see:
// the dispatch by kind, the loop's continue, abandon and stop, chains of
// filters and groupers in groupers, and the driver's manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorb/vyx.h"
// The window system's headers first: their GetMessage macro must not rename
// the filters' GetMessage.
#include "win32/ui/user.h"
#include "sdklib/filtermanager.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "win32/msgbox.h"

namespace {

using Kinds = std::vector<int32_t>;

// A filter that records the kinds it handles (read after Stop) and
// abandons the scan at a chosen kind.
struct Recorder : CFilter {
  explicit Recorder(std::string n = "Recorder") : name(std::move(n)) {}
  const char* GetName() override { return name.c_str(); }
  // The kind is noted before the check, so the message that triggers the abandon is recorded too.
  // Whoever handles a message owns it: it is deleted here when -1 ends its way, and otherwise
  // handed to the base class, which passes it on.
  int32_t ProcessMessage(SDKMsgC* message) override {
    kinds.push_back(message->GetType());
    if (message->GetType() == abandonAt) {
      delete message;
      return -1;
    }
    return CFilter::ProcessMessage(message);
  }
  std::string name;
  Kinds kinds;
  // No message in these tests has the kind -100, so a Recorder abandons nothing unless a test sets
  // this.
  int32_t abandonAt = -100;
};

struct Group : CFilterGrouper {
  using CFilterGrouper::CFilterGrouper;
  const char* GetName() override { return "Group"; }
};

// A message of a kind the filters do not know.
struct Stranger : SDKMsgC {
  int32_t GetType() override { return 12; }
  SDKMsgC* Clone() override { return new Stranger; }
};

// The messages are queued in the order written and belong to the queue from then on.
void Put(SDKQueueC& queue, std::initializer_list<SDKMsgC*> messages) {
  for (SDKMsgC* m : messages) queue.PutBuffer(m, 0);
}

// Takes every message of the queue: their kinds (the messages are deleted).
Kinds Drain(SDKQueueC& queue) {
  // Meant for a queue whose filter has been stopped, since a thread still writing could add
  // messages after the loop ends. An error message adds two numbers, its kind and then its code,
  // and the expected lists are written that way.
  Kinds kinds;
  while (!queue.IsEmpty()) {
    SDKMsgC* m = queue.GetBuffer(-1, nullptr, 0);
    kinds.push_back(m->GetType());
    if (m->GetType() == SDK_MSG_ERROR) kinds.push_back(static_cast<SDKMsgErrorC*>(m)->m_lError);
    delete m;
  }
  return kinds;
}

TEST(Filters, AnEmptyGrouperForwardsEverythingOnItsOwnThread) {
  SDKQueueC in, out;
  Group group;
  group.SetGetQueue(&in);
  group.SetPutQueue(&out);
  // With no filter in it, the grouper's output queue is simply the queue it reads.
  EXPECT_EQ(group.GetOutputQueue(), &in);
  EXPECT_EQ(group.GetFilterCount(), 0);
  // The scan done comes last because it ends the loop; Stop waits for the thread, so a test has to
  // queue something that ends it.
  Put(in, {new SDKMsgWindowStartC(1), new SDKMsgTagLongC(256, 100), new Stranger, new SDKMsgScanDoneC});
  group.Start();
  EXPECT_TRUE(group.IsRunning());
  group.Stop();
  EXPECT_FALSE(group.IsRunning());
  EXPECT_EQ(Drain(out), (Kinds{SDK_MSG_WINDOW_START, SDK_MSG_TAG_LONG, 12, SDK_MSG_SCAN_DONE}));
}

TEST(Filters, TheLoopGoesOnStopsOrAbandons) {
  struct Case {
    const char* what;
    int32_t abandonAt;
    std::vector<int32_t> errors;  // error messages before the scan done (0: none)
    Kinds passed;
    Kinds left;
  } cases[] = {
      {"a batch separator passes and the loop goes on", -100, {VYX_ERR_BATCHSEP},
       {SDK_MSG_WINDOW_START, SDK_MSG_ERROR, VYX_ERR_BATCHSEP, SDK_MSG_DATA, SDK_MSG_SCAN_DONE},
       {SDK_MSG_WINDOW_DONE}},
      {"another error passes and ends the loop", -100, {-4401},
       {SDK_MSG_WINDOW_START, SDK_MSG_ERROR, -4401}, {SDK_MSG_DATA, SDK_MSG_SCAN_DONE, SDK_MSG_WINDOW_DONE}},
      {"an abandon swallows the scan up to its scan done", SDK_MSG_WINDOW_START, {},
       {}, {SDK_MSG_WINDOW_DONE}},
      {"... or up to its error", SDK_MSG_WINDOW_START, {-4401}, {}, {SDK_MSG_DATA, SDK_MSG_SCAN_DONE, SDK_MSG_WINDOW_DONE}},
  };
  for (const Case& c : cases) {
    SDKQueueC in, out;
    Recorder filter;
    filter.abandonAt = c.abandonAt;
    filter.SetGetQueue(&in);
    filter.SetPutQueue(&out);
    // The order is fixed: window start, the case's errors, data, scan done, window done. The
    // window done lies behind every point at which a loop may end, so it is left over in each
    // case.
    in.PutBuffer(new SDKMsgWindowStartC(1), 0);
    for (int32_t error : c.errors) in.PutBuffer(new SDKMsgErrorC(error), 0);
    Put(in, {new SDKMsgDataC<16>, new SDKMsgScanDoneC, new SDKMsgWindowDoneC});
    filter.Start();
    filter.Stop();
    EXPECT_EQ(Drain(out), c.passed) << c.what;
    // What remains in the input queue shows where the loop stopped reading. After the error -4401,
    // for example, the data is still there, while after a batch separator it has passed.
    EXPECT_EQ(Drain(in), c.left) << c.what;
  }
}

TEST(Filters, TheFormatIsLearntFromTheTagsAndResetByAWindowStart) {
  SDKQueueC in, out;
  Recorder filter;
  filter.SetGetQueue(&in);
  filter.SetPutQueue(&out);
  Put(in, {new SDKMsgTagLongC(256, 2550), new SDKMsgTagLongC(257, 3300), new SDKMsgTagLongC(258, 8),
           new SDKMsgTagLongC(259, 4), new SDKMsgTagLongC(262, 1), new SDKMsgTagLongC(277, 3),
           new SDKMsgTagLongC(284, 1), new SDKMsgTagLongC(274, 2), new SDKMsgTagRatC(282, 300, 1),
           new SDKMsgTagRatC(283, 200, 1), new SDKMsgScanDoneC});
  filter.Start();
  filter.Stop();
  // The fields have an order of their own, not that of the tags: 277 fills the first with 3, 258
  // the second with 8, 256 and 257 the pair 2550 and 3300, and 282 the last two with 300 and 1.
  // The 2 of tag 274 and the 200 of tag 283 appear nowhere.
  const int32_t* f = filter.GetFormat().fields;
  constexpr int32_t u = FilterImageFormat::kUnset;
  EXPECT_EQ(std::vector<int32_t>(f, f + FilterImageFormat::kFields),
            (std::vector<int32_t>{3, 8, 1, 1, 4, u, u, 2550, 3300, u, u, u, u, u, 300, 1}));
  // The same filter is started again after Stop and still holds the format of the first run, so an
  // unset width here is the work of the window start.
  Put(in, {new SDKMsgWindowStartC(1), new SDKMsgScanDoneC});
  filter.Start();
  filter.Stop();
  EXPECT_EQ(filter.GetFormat().fields[FilterImageFormat::kWidth], u);
  // The output of both runs is still queued and is taken out here, which deletes it.
  Drain(out);
}

TEST(Filters, ChainsWireEachFilterToTheQueueBeforeIt) {
  auto* a = new Recorder("a");
  auto* b = new Recorder("b");
  auto* c = new Recorder("c");
  auto* d = new Recorder("d");
  // The queues are declared before the group, so they are destroyed after it and outlive the
  // filters that point to them.
  SDKQueueC in, out;
  Group group(a, b, c, d);
  group.SetGetQueue(&in);
  group.SetPutQueue(&out);
  EXPECT_EQ(group.GetFilterCount(), 4);
  // Each filter reads the very queue the one before it writes, so the comparison is of pointers,
  // from the outer input to the outer output.
  EXPECT_EQ(a->GetGetQueue(), &in);
  EXPECT_EQ(b->GetGetQueue(), a->GetPutQueue());
  EXPECT_EQ(c->GetGetQueue(), b->GetPutQueue());
  EXPECT_EQ(d->GetGetQueue(), c->GetPutQueue());
  EXPECT_EQ(d->GetPutQueue(), &out) << "the last filter writes the grouper's put queue";
  Put(in, {new SDKMsgWindowStartC(1), new SDKMsgDataC<8>, new SDKMsgScanDoneC});
  group.Start();
  group.Stop();
  for (Recorder* r : {a, b, c, d})
    EXPECT_EQ(r->kinds, (Kinds{SDK_MSG_WINDOW_START, SDK_MSG_DATA, SDK_MSG_SCAN_DONE})) << r->name;
  EXPECT_EQ(Drain(out), (Kinds{SDK_MSG_WINDOW_START, SDK_MSG_DATA, SDK_MSG_SCAN_DONE}));
}

TEST(Filters, AGrouperInAGrouperWritesIntoTheOuterNodesQueue) {
  auto* first = new Recorder("first");
  auto* second = new Recorder("second");
  auto* after = new Recorder("after");
  auto* inner = new Group(first, second);
  SDKQueueC in, out;
  Group outer;
  outer.SetGetQueue(&in);
  // The inner grouper is added while it is not yet known what follows it. Its last filter must end
  // up writing the queue that the next filter of the outer one reads.
  outer.AddFilter(inner);
  outer.AddFilter(after);
  outer.SetPutQueue(&out);
  EXPECT_EQ(first->GetGetQueue(), &in);
  EXPECT_EQ(second->GetPutQueue(), after->GetGetQueue()) << "no queue of the inner grouper in between";
  EXPECT_EQ(inner->GetFilterCount(), 2);
  Put(in, {new SDKMsgTagRatC(282, 200, 1), new SDKMsgScanDoneC});
  outer.Start();
  outer.Stop();
  EXPECT_EQ(after->kinds, (Kinds{SDK_MSG_TAG_RAT, SDK_MSG_SCAN_DONE}));
  EXPECT_EQ(Drain(out), (Kinds{SDK_MSG_TAG_RAT, SDK_MSG_SCAN_DONE}));
}

TEST(Filters, RemoveAllJoinsTheFiltersAndDeletesWhatTheirQueuesHold) {
  SDKQueueC in;
  Group group(new Recorder("a"), new Recorder("b"));
  group.SetGetQueue(&in);
  // Nobody reads the last node's queue: what reaches it stays there.
  Put(in, {new SDKMsgWindowStartC(1), new SDKMsgDataC<64>, new SDKMsgScanDoneC});
  group.Start();
  // Called without a Stop before it: RemoveAll waits for the threads itself. The scan done lets
  // them finish, and the messages left in the last queue are deleted with it.
  group.RemoveAll();
  EXPECT_EQ(group.GetFilterCount(), 0);
  // With its filters gone, the grouper is back to the state of an empty one, whose output is its
  // input.
  EXPECT_EQ(group.GetOutputQueue(), &in);
  EXPECT_TRUE(in.IsEmpty());
}

TEST(Filters, APutQueueSetBeforeTheLastFilterIsAddedFeedsNothing) {
  auto* a = new Recorder("a");
  auto* b = new Recorder("b");
  SDKQueueC in, out;
  Group group;
  group.SetGetQueue(&in);
  group.AddFilter(a);
  // The put queue goes to whichever filter is last at this moment, here a. Adding b afterwards
  // does not rewire a, so SetPutQueue has to come after the last AddFilter for a chain to be
  // whole.
  group.SetPutQueue(&out);
  SDKQueueC* aNode = group.GetOutputQueue();
  group.AddFilter(b);
  EXPECT_EQ(a->GetPutQueue(), &out);
  EXPECT_EQ(b->GetGetQueue(), aNode) << "b reads a queue that no longer receives";
  EXPECT_NE(b->GetGetQueue(), a->GetPutQueue());
}

TEST(Filters, ASecondStartShowsTheBoxAndStartsNoThread) {
  win32::resetMessageBoxes();
  SDKQueueC in, out;
  Recorder filter;
  filter.SetGetQueue(&in);
  filter.SetPutQueue(&out);
  filter.Start();
  // The input is still empty, so the first thread is waiting when the second Start comes. The scan
  // done is queued after both calls for that reason.
  filter.Start();
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  filter.Stop();
  EXPECT_EQ(win32::messageBoxTranscriptText(), "Error | Filter thread already started | 0x0 | 1\n");
  EXPECT_EQ(filter.kinds, (Kinds{SDK_MSG_SCAN_DONE})) << "one thread read the queue";
  EXPECT_EQ(Drain(out), (Kinds{SDK_MSG_SCAN_DONE}));
}

TEST(Filters, GetMessageKeepsItsNameBesideTheWindowHeaders) {
  SDKQueueC in;
  Recorder filter;
  // Without a get queue the call returns null at once and does not wait.
  EXPECT_EQ(filter.GetMessage(0, nullptr, 0), nullptr) << "no get queue";
  filter.SetGetQueue(&in);
  auto* sent = new SDKMsgNextPageC;
  in.PutBuffer(sent, 0);
  SDKMsgC* got = filter.GetMessage(0, nullptr, 0);
  // The queue hands over the same object, not a copy, and the caller then has to delete it.
  EXPECT_EQ(got, sent);
  delete got;
}

TEST(Filters, WithoutQueues) {
  // No get queue: the thread ends at once. No put queue: what would be
  // passed on is deleted.
  Recorder idle;
  idle.Start();
  idle.Stop();
  EXPECT_TRUE(idle.kinds.empty());
  SDKQueueC in;
  Recorder sink;
  sink.SetGetQueue(&in);
  Put(in, {new SDKMsgWindowStartC(1), new SDKMsgScanDoneC});
  sink.Start();
  sink.Stop();
  // The filter still handles each message and ends at the scan done, although nothing takes its
  // output.
  EXPECT_EQ(sink.kinds, (Kinds{SDK_MSG_WINDOW_START, SDK_MSG_SCAN_DONE}));
}

TEST(Filters, TheManagerStartsOnlyWithFilters) {
  SDKQueueC in, out;
  CFilterManager manager;
  manager.SetGetQueue(&in);
  manager.SetPutQueue(&out);
  manager.Start();
  // This differs from a plain grouper, which runs a thread of its own when it is empty and
  // forwards what it reads.
  EXPECT_FALSE(manager.IsRunning()) << "an empty manager is no pass-through";
  EXPECT_STREQ(manager.GetName(), "CFilterManager");
  EXPECT_EQ(manager.GetUserValue(), 0);
  manager.SetUserValue(-4401);
  EXPECT_EQ(manager.GetUserValue(), -4401);
  auto* r = new Recorder;
  manager.AddFilter(r);
  // With one filter in it, the manager's output is the queue that filter writes.
  EXPECT_EQ(manager.GetOutputQueue(), r->GetPutQueue());
  in.PutBuffer(new SDKMsgScanDoneC, 0);
  manager.Start();
  manager.Stop();
  EXPECT_EQ(r->kinds, (Kinds{SDK_MSG_SCAN_DONE}));
}

}  // namespace

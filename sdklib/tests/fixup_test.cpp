// The fix-up levels of the scan queue, driven as the scan thread and the
// consumer drive them: messages put in at the bottom, taken out through the
// whole chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "qorb/vyx.h"
#include "msgnames.h"
#include "sdklib/fixup.h"
#include "sdklib/thresholder.h"
#include "thrfake.h"
#include "vyxtest/oracles.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The message has room for 0x20000 bytes and nothing here checks the size, so a test must not pass
// more than 131072 bytes. The bytes are copied in, so the caller's vector may go at once. A line
// order of 0 marks ordinary data; other values steer the message through the line-order level.
SDKMsgDataBaseC* Data(const Bytes& bytes, int32_t lineOrder = 0) {
  auto* message = new SDKMsgDataC<0x20000>;
  std::memcpy(message->GetData(), bytes.data(), bytes.size());
  message->m_lLength = static_cast<int32_t>(bytes.size());
  message->m_lLineOrder = lineOrder;
  return message;
}

// The value is pointer wide because a tag can carry an address: the thresholding tests send the
// thresholder itself this way.
SDKMsgC* Long(uint16_t tag, intptr_t value) { return new SDKMsgTagLongC(tag, value); }

// Short words for comparing whole sequences: WS1 for the start of window 1, L277=1 for a long tag,
// D:01 02 for data in hex, E-4401 for an error, WD, NP and SD for window done, next page and scan
// done.
std::string Name(SDKMsgC* message) { return SDKTestMsgName(message); }

// The driver's scan queue with limits that never hold the producer.
struct Chain {
  SDKFixJPEGQueueC q;
  // Most tests put a whole scan in and only then drain it, on one thread. A put that had to wait
  // for the consumer would hang them, hence the highest byte limit and 100 pages. A test of the
  // page limit passes its own small number.
  Chain(int32_t pages = 100) {
    q.SetMaxBytes(0xFFFFFFFFu);
    q.SetScanAheadPages(pages);
  }
  // Ownership goes to the queue with each put, so the caller must not touch a message afterwards.
  void Put(std::initializer_list<SDKMsgC*> messages) {
    for (SDKMsgC* m : messages) q.PutBuffer(m, 0);
  }
  // Takes messages out until a scan done (included) or until none comes.
  std::vector<std::string> Drain(std::vector<Bytes>* data = nullptr) {
    std::vector<std::string> names;
    for (;;) {
      // A null answer means nothing came within the short wait, which ends the drain even without
      // a scan done. A code thrown by a level leaves through here: the names gathered so far are
      // lost, but data already pushed to the caller's vector stay.
      SDKMsgC* m = q.GetBuffer(1, nullptr, 0);
      if (!m) break;
      names.push_back(Name(m));
      if (data && m->GetType() == SDK_MSG_DATA) {
        auto* d = static_cast<SDKMsgDataBaseC*>(m);
        // The bytes are copied out because the message is deleted a few lines further on.
        data->emplace_back(d->GetData(), d->GetData() + d->m_lLength);
      }
      // The type has to be read before the delete, as the decision to stop comes after it.
      const bool end = m->GetType() == SDK_MSG_SCAN_DONE;
      delete m;
      if (end) break;
    }
    return names;
  }
};

// Comparing joined bytes lets a test check the content without fixing where the levels cut their
// messages.
Bytes Concat(const std::vector<Bytes>& pieces) {
  Bytes all;
  for (const Bytes& b : pieces) all.insert(all.end(), b.begin(), b.end());
  return all;
}

using Names = std::vector<std::string>;

// --- Error deferral ---------------------------------------------------------------

TEST(FixDefer, LeadingMessagesWaitForData) {
  // The input is a function rather than a list, so messages are created only when their case runs
  // and then belong to that case's queue. In the first case the window start and tag 277 are held,
  // and the error arriving before any data drops them: only E-4401 and SD come out. In the fourth,
  // with tag 1448 and a next page message after the error, the held messages come out ahead of it.
  struct Case {
    const char* what;
    std::vector<SDKMsgC*> (*in)();
    Names out;
  } cases[] = {
      {"error before data: no window start",
       [] { return std::vector<SDKMsgC*>{new SDKMsgWindowStartC(1), Long(277, 1), new SDKMsgErrorC(-4401),
                                         new SDKMsgScanDoneC}; },
       {"E-4401", "SD"}},
      {"data release the held messages in order",
       [] { return std::vector<SDKMsgC*>{new SDKMsgWindowStartC(1), Long(277, 1), Data({1, 2}),
                                         new SDKMsgWindowDoneC, new SDKMsgScanDoneC}; },
       {"WS1", "L277=1", "D:01 02", "WD", "SD"}},
      {"a window done without data releases them too",
       [] { return std::vector<SDKMsgC*>{new SDKMsgWindowStartC(1), Long(5000, 3), new SDKMsgWindowDoneC,
                                         new SDKMsgScanDoneC}; },
       {"WS1", "L5000=3", "WD", "SD"}},
      {"a separator keeps the page's window start",
       [] { return std::vector<SDKMsgC*>{new SDKMsgWindowStartC(1), Long(1448, 1), new SDKMsgErrorC(-4464),
                                         new SDKMsgNextPageC, new SDKMsgScanDoneC}; },
       {"WS1", "L1448=1", "E-4464", "NP", "SD"}},
      {"a thresholder address starts holding too",
       [] { return std::vector<SDKMsgC*>{Long(5000, 1), Long(TAG_PRIV_THRESHOLDER, 0), new SDKMsgErrorC(-4433),
                                         new SDKMsgScanDoneC}; },
       {"L5000=1", "E-4433", "SD"}},
      {"a discarded page up to the next page message is dropped",
       [] { return std::vector<SDKMsgC*>{new SDKMsgWindowStartC(1), Long(277, 1), Long(TAG_PRIV_DISCARD_PAGE, 1),
                                         Data({9}), new SDKMsgWindowDoneC, new SDKMsgNextPageC,
                                         new SDKMsgWindowStartC(1), Data({7}), new SDKMsgWindowDoneC,
                                         new SDKMsgScanDoneC}; },
       {"WS1", "D:07", "WD", "SD"}},
  };
  // A new chain for each case keeps held messages and window state of one case out of the next.
  for (auto& c : cases) {
    Chain chain;
    for (SDKMsgC* m : c.in()) chain.q.PutBuffer(m, 0);
    EXPECT_EQ(chain.Drain(), c.out) << c.what;
  }
}

TEST(FixDefer, DiscardedWindowFreesItsScanAheadSlot) {
  // One page ahead at most: the producer waits after each window done until
  // the consumer finished that window. The discarded window is finished by
  // the chain itself, so the producer reaches the second page.
  Chain chain(1);
  // The puts need a thread of their own, since with one page ahead they block until a window is
  // finished. The future is declared after the chain, so it is destroyed first, and its destructor
  // waits for the thread before the queue goes.
  auto producer = std::async(std::launch::async, [&] {
    chain.Put({new SDKMsgWindowStartC(1), Long(TAG_PRIV_DISCARD_PAGE, 1), Data({1}), new SDKMsgWindowDoneC,
               new SDKMsgNextPageC, new SDKMsgWindowStartC(1), Data({2}), new SDKMsgWindowDoneC,
               new SDKMsgScanDoneC});
  });
  Names got;
  for (;;) {
    // The long wait leaves the other thread time to deliver; a null here means the producer is
    // stuck behind the page limit.
    SDKMsgC* m = chain.q.GetBuffer(10000, nullptr, 0);
    ASSERT_NE(m, nullptr) << "the producer stayed held";
    got.push_back(Name(m));
    // The consumer reports the windows whose end it sees. The discarded window's end does not come
    // out, so this line cannot free its slot and the chain has to do it.
    if (m->GetType() == SDK_MSG_WINDOW_DONE) chain.q.FinishedWindow();
    const bool end = m->GetType() == SDK_MSG_SCAN_DONE;
    delete m;
    if (end) break;
  }
  ASSERT_EQ(producer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Of the first page nothing is left, not even its next page message; the list starts with the
  // second window.
  EXPECT_EQ(got, (Names{"WS1", "D:02", "WD", "SD"}));
}

// --- Line order ---------------------------------------------------------------------

TEST(FixLineOrder, Sequences) {
  // Each pair becomes one data message of one byte. Orders 1, 2 and 3 are the planes R, G and B,
  // and a line goes out once all three are there. In the first case A1 and A2 wait, B1 and C1
  // complete the first line, then B2 and C2 the second. In the ring case ten R lines meet only two
  // G and two B lines, so two whole lines come out and the other eight R lines are dropped at the
  // window done.
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, unsigned char>> lines;  // line-order word, first byte
    Names out;
  } cases[] = {
      {"planes R,R,G,B,G,B come out R,G,B,R,G,B",
       {{1, 0xA1}, {1, 0xA2}, {2, 0xB1}, {3, 0xC1}, {2, 0xB2}, {3, 0xC2}},
       {"WS1", "D:A1", "D:B1", "D:C1", "D:A2", "D:B2", "D:C2", "WD", "SD"}},
      {"many pending lines grow the ring",
       {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10},
        {2, 0x11}, {2, 0x12}, {3, 0x21}, {3, 0x22}},
       {"WS1", "D:01", "D:11", "D:21", "D:02", "D:12", "D:22", "WD", "SD"}},
      {"ordinary data pass unchanged", {{0, 5}, {4, 6}}, {"WS1", "D:05", "D:06", "WD", "SD"}},
      {"data sent for later follow the window's own data",
       {{-1, 0x31}, {-2, 0x32}, {-3, 0x33}},
       {"WS1", "D:31", "D:32", "D:33", "WD", "SD"}},
      {"side-queue data are released at the window done",
       {{5, 0x41}, {6, 0x42}, {7, 0x43}},
       {"WS1", "D:41", "D:42", "D:43", "WD", "SD"}},
      {"an incomplete plane line is dropped at the window done", {{1, 1}, {2, 2}}, {"WS1", "WD", "SD"}},
  };
  for (auto& c : cases) {
    Chain chain;
    chain.Put({new SDKMsgWindowStartC(1)});
    // One put for each line, so the level sees the planes arrive one message at a time, as from
    // the scan thread.
    for (auto [order, byte] : c.lines) chain.Put({Data({byte}, order)});
    chain.Put({new SDKMsgWindowDoneC, new SDKMsgScanDoneC});
    EXPECT_EQ(chain.Drain(), c.out) << c.what;
  }
}

TEST(FixLineOrder, LineOrdersAboveEightAreRefused) {
  Chain chain;
  chain.Put({new SDKMsgWindowStartC(1), Data({1}, 9), Data({2}), new SDKMsgWindowDoneC, new SDKMsgScanDoneC});
  Names got;
  int thrown = 0;
  // The refusal surfaces in GetBuffer, on the consumer's side, as a thrown int; the put of the bad
  // message above succeeds and stands outside the try.
  try {
    for (;;) {
      SDKMsgC* m = chain.q.GetBuffer(1, nullptr, 0);
      if (!m) break;
      got.push_back(Name(m));
      delete m;
    }
  } catch (int code) {
    thrown = code;
  }
  EXPECT_EQ(thrown, VYX_ERR_SOFTWARE);
  // The road goes on after the refused message.
  EXPECT_EQ(chain.Drain(), (Names{"D:02", "WD", "SD"}));
}

// --- Photometric repair --------------------------------------------------------------

TEST(FixPhotometric, InvertsAndAnnounces) {
  // Expected bytes are the complement where the level inverts: 0F F0 FF becomes F0 0F 00, and 00
  // becomes FF. Only uncompressed data (259=1) are touched. RGB that comes with 0 is inverted and
  // announced as 2, grey that comes with 1 is inverted and announced as 0. RGB that already has 2
  // keeps its bytes, yet 262=2 is announced once more.
  struct Case {
    const char* what;
    int32_t compression, samples, photometric;
    Names out;
  } cases[] = {
      {"RGB with PhotoMetric 0", 1, 3, 0, {"WS1", "L262=2", "D:F0 0F 00", "D:FF", "WD", "SD"}},
      {"RGB with PhotoMetric 2", 1, 3, 2, {"WS1", "L262=2", "D:0F F0 FF", "D:00", "WD", "SD"}},
      {"grey with PhotoMetric 1", 1, 1, 1, {"WS1", "L262=0", "D:F0 0F 00", "D:FF", "WD", "SD"}},
      {"grey with PhotoMetric 0", 1, 1, 0, {"WS1", "D:0F F0 FF", "D:00", "WD", "SD"}},
      {"compressed data are left alone", 4, 1, 1, {"WS1", "D:0F F0 FF", "D:00", "WD", "SD"}},
  };
  for (auto& c : cases) {
    Chain chain;
    chain.Put({new SDKMsgWindowStartC(1), Long(259, c.compression), Long(277, c.samples),
               Long(262, c.photometric), Data({0x0F, 0xF0, 0xFF}), Data({0x00}), new SDKMsgWindowDoneC,
               new SDKMsgScanDoneC});
    Names got = chain.Drain();
    // The tag messages given pass too (first in order); keep the ones this level adds.
    Names given{"L259=" + std::to_string(c.compression), "L277=" + std::to_string(c.samples),
                "L262=" + std::to_string(c.photometric)};
    Names filtered;
    // One match is struck off for each given tag, so a second message with the same name counts as
    // added. RGB with 262=2 depends on this: the given L262=2 is removed and the level's own
    // L262=2 remains in the filtered list.
    for (auto& n : got) {
      auto it = std::find(given.begin(), given.end(), n);
      if (it != given.end())
        given.erase(it);
      else
        filtered.push_back(n);
    }
    // Anything left over would be a given tag that the chain swallowed.
    EXPECT_TRUE(given.empty()) << c.what;
    EXPECT_EQ(filtered, c.out) << c.what;
  }
}

TEST(FixPhotometric, LargeMessagesAreInvertedWhole) {
  Chain chain;
  // An odd size of 36865 bytes, so a loop that works in larger units or stops at 0x8000 would
  // leave a tail that is not inverted.
  Bytes big(0x9001);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<unsigned char>(i * 7);
  // No sample count is sent; the window is still treated as grey and 262=1 asks for the inversion.
  chain.Put({new SDKMsgWindowStartC(1), Long(259, 1), Long(262, 1), Data(big), new SDKMsgWindowDoneC,
             new SDKMsgScanDoneC});
  std::vector<Bytes> data;
  chain.Drain(&data);
  // Inverting must not split the message: one goes in and one comes out.
  ASSERT_EQ(data.size(), 1u);
  ASSERT_EQ(data[0].size(), big.size());
  for (size_t i = 0; i < big.size(); i++) ASSERT_EQ(data[0][i], static_cast<unsigned char>(~big[i])) << i;
}

// --- Pack ---------------------------------------------------------------------------

struct PixelCase {
  const char* what;
  // A function, so that the messages are made only when the case runs; the queue then owns them.
  std::vector<SDKMsgC*> (*tags)();
  // Each entry is sent as its own data message, which lets a case cut a line, or even a pixel,
  // between two messages.
  std::vector<Bytes> in;
  Bytes out;
  Names added;  // tag messages the levels add
};

// Sends one window for each case, with the tags ahead of the data so the levels know the geometry
// in time, then checks three things apart: the joined bytes, the tags that were not given, and
// that the window still ends with WD and SD.
void RunPixelCases(PixelCase* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    PixelCase& c = cases[i];
    Chain chain;
    chain.Put({new SDKMsgWindowStartC(1)});
    std::vector<SDKMsgC*> tags = c.tags();
    Names given;
    for (SDKMsgC* t : tags) {
      // The name is taken before the put, because the message belongs to the queue afterwards.
      given.push_back(Name(t));
      chain.Put({t});
    }
    for (const Bytes& b : c.in) chain.Put({Data(b)});
    chain.Put({new SDKMsgWindowDoneC, new SDKMsgScanDoneC});
    std::vector<Bytes> data;
    Names got = chain.Drain(&data);
    EXPECT_EQ(Concat(data), c.out) << c.what;
    Names added;
    // Tags are compared by name only, so one that repeats a given tag is not reported. The second
    // L262=2 that the photometric level sends for uncompressed RGB therefore does not show up in
    // these lists.
    for (auto& n : got)
      if (n[0] == 'L' && std::find(given.begin(), given.end(), n) == given.end()) added.push_back(n);
    EXPECT_EQ(added, c.added) << c.what;
    EXPECT_EQ(got.back(), "SD") << c.what;
    EXPECT_EQ(got[got.size() - 2], "WD") << c.what;
  }
}

TEST(FixPack, InterleaveAndPadding) {
  // Tag 284=5000 asks for separate plane lines to be interleaved, and 284=1 announces the result.
  // The device value is the line alignment. With width 2 and alignment 4, each plane line is two
  // bytes and two pad bytes: 1 2, 3 4 and 5 6 become 1 3 5 2 4 6. With width 7 the eighth byte,
  // 0xEE, is dropped, also when the line is spread over two messages.
  PixelCase cases[] = {
      {"8-bit planes of width 1",
       [] { return std::vector<SDKMsgC*>{Long(277, 3), Long(262, 2), Long(258, 8), Long(256, 1), Long(259, 1), Long(284, 5000)}; },
       {{0x11, 0x22, 0x33}, {0x44}, {0x55, 0x66}},
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
       {"L284=1"}},
      {"8-bit planes of width 2 with 4-byte aligned plane lines",
       [] { return std::vector<SDKMsgC*>{Long(277, 3), Long(262, 2), Long(258, 8), Long(256, 2), Long(259, 1), Long(284, 5000),
                                         Long(TAG_PRIV_DEVICE_VALUE, 4)}; },
       {{1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0}},
       {1, 3, 5, 2, 4, 6},
       {"L284=1"}},
      {"1-bit planes of width 3",
       [] { return std::vector<SDKMsgC*>{Long(277, 3), Long(262, 2), Long(258, 1), Long(256, 3), Long(259, 1), Long(284, 5000)}; },
       // R = 1 0 1, G = 0 1 1, B = 1 1 0 -> pixels 101 011 110 -> 1010 1111 0(0000000)
       {{0xA0, 0x60, 0xC0}},
       {0xAF, 0x00},
       {"L284=1"}},
      {"padding: alignment 4 and 7-byte lines",
       [] { return std::vector<SDKMsgC*>{Long(277, 1), Long(258, 8), Long(256, 7), Long(259, 1),
                                         Long(TAG_PRIV_DEVICE_VALUE, 4)}; },
       {{1, 2, 3, 4, 5, 6, 7, 0xEE, 8, 9, 10}, {11, 12, 13, 14, 0xEE}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       {}},
      {"aligned lines pass",
       [] { return std::vector<SDKMsgC*>{Long(277, 1), Long(258, 8), Long(256, 8), Long(259, 1),
                                         Long(TAG_PRIV_DEVICE_VALUE, 4)}; },
       {{1, 2, 3, 4, 5, 6, 7, 8}},
       {1, 2, 3, 4, 5, 6, 7, 8},
       {}},
  };
  RunPixelCases(cases, std::size(cases));
}

TEST(FixPack, LargeInterleavedWindowFillsWholeLines) {
  // 3 x 8-bit, width 1000: output lines of 3000 bytes, 21 per message.
  Chain chain;
  chain.Put({new SDKMsgWindowStartC(1), Long(277, 3), Long(262, 2), Long(258, 8), Long(256, 1000), Long(259, 1),
             Long(284, 5000)});
  // At 21 lines a message, 50 lines make three messages of 21, 21 and 8 lines.
  const int lines = 50;
  // Each plane line is filled with y * 3 + plane. The highest value is 49 * 3 + 2 = 149, so it
  // fits a byte and names its line and plane without repeats.
  for (int y = 0; y < lines; y++)
    for (int plane = 0; plane < 3; plane++) chain.Put({Data(Bytes(1000, static_cast<unsigned char>(y * 3 + plane)))});
  chain.Put({new SDKMsgWindowDoneC, new SDKMsgScanDoneC});
  std::vector<Bytes> data;
  chain.Drain(&data);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].size(), 21u * 3000);
  EXPECT_EQ(data[2].size(), 8u * 3000);
  Bytes all = Concat(data);
  // Steps of 333 hit x = 0, 333, 666 and 999, which takes in both ends of the line.
  for (int y = 0; y < lines; y++)
    for (int x = 0; x < 1000; x += 333)
      for (int plane = 0; plane < 3; plane++)
        ASSERT_EQ(all[y * 3000 + x * 3 + plane], y * 3 + plane) << y << " " << x;
}

// --- Mirror -------------------------------------------------------------------------

TEST(FixMirror, LinesAndWidths) {
  PixelCase cases[] = {
      {"1-bit 0x80 0x00 mirrored",
       [] { return std::vector<SDKMsgC*>{Long(258, 1), Long(256, 16), Long(TAG_PRIV_MIRROR, 1)}; },
       {{0x80, 0x00, 0x01, 0xC0}},
       {0x00, 0x01, 0x03, 0x80},
       {}},
      {"4-bit lines mirrored across messages",
       [] { return std::vector<SDKMsgC*>{Long(258, 4), Long(256, 4), Long(TAG_PRIV_MIRROR, 1)}; },
       {{0x12}, {0x34, 0x56}, {0x78}},
       {0x43, 0x21, 0x87, 0x65},
       {}},
      {"8-bit",
       [] { return std::vector<SDKMsgC*>{Long(258, 8), Long(256, 3), Long(TAG_PRIV_MIRROR, 1)}; },
       {{1, 2, 3, 4, 5, 6}},
       {3, 2, 1, 6, 5, 4},
       {}},
      {"24-bit pixels keep their byte order",
       [] { return std::vector<SDKMsgC*>{Long(258, 8), Long(277, 3), Long(262, 2), Long(256, 2), Long(TAG_PRIV_MIRROR, 1)}; },
       {{1, 2, 3, 4, 5, 6}},
       {4, 5, 6, 1, 2, 3},
       {}},
      {"12-bit pixels in reverse order",
       [] { return std::vector<SDKMsgC*>{Long(258, 4), Long(277, 3), Long(262, 2), Long(256, 2), Long(TAG_PRIV_MIRROR, 1)}; },
       {{0xAB, 0xC1, 0x23}},
       {0x12, 0x3A, 0xBC},
       {}},
      {"narrower output keeps the start of each line",
       [] { return std::vector<SDKMsgC*>{Long(258, 8), Long(256, 4), Long(TAG_PRIV_OUTPUT_WIDTH, 2)}; },
       {{1, 2, 3, 4, 5, 6, 7, 8}},
       {1, 2, 5, 6},
       {"L256=2"}},
      {"wider output is padded with zeros",
       [] { return std::vector<SDKMsgC*>{Long(258, 8), Long(256, 2), Long(TAG_PRIV_OUTPUT_WIDTH, 3),
                                         Long(TAG_PRIV_MIRROR, 1)}; },
       {{1, 2, 3, 4}},
       {2, 1, 0, 4, 3, 0},
       {"L256=3"}},
      {"nothing asked: data pass",
       [] { return std::vector<SDKMsgC*>{Long(258, 8), Long(256, 2), Long(TAG_PRIV_OUTPUT_WIDTH, 2)}; },
       {{1, 2, 3, 4}},
       {1, 2, 3, 4},
       {}},
  };
  RunPixelCases(cases, std::size(cases));
}

// --- 8 to 4 -----------------------------------------------------------------------------

TEST(Fix8to4, PacksNibblesPerLine) {
  // The upper four bits of each sample are kept without rounding, so 1F becomes 1. A line starts
  // on a byte of its own: three samples 12 34 56 give 13 50, the last nibble being zero. In the
  // second case the first message ends with C0, the first sample of line two; it has to wait for
  // B0 in the next message to form CB.
  PixelCase cases[] = {
      {"width 3",
       [] { return std::vector<SDKMsgC*>{Long(258, 8), Long(256, 3), Long(TAG_PRIV_CONVERT8TO4, 1)}; },
       {{0x12, 0x34, 0x56}},
       {0x13, 0x50},
       {"L258=4"}},
      {"odd width across messages, a sample carried over",
       [] { return std::vector<SDKMsgC*>{Long(258, 8), Long(256, 3), Long(TAG_PRIV_CONVERT8TO4, 1)}; },
       {{0xF0, 0xE0, 0xD0, 0xC0}, {0xB0}, {0xA0}},
       {0xFE, 0xD0, 0xCB, 0xA0},
       {"L258=4"}},
      {"even width",
       [] { return std::vector<SDKMsgC*>{Long(258, 8), Long(256, 4), Long(TAG_PRIV_CONVERT8TO4, 1)}; },
       {{0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F, 0x7F, 0x8F}},
       {0x12, 0x34, 0x56, 0x78},
       {"L258=4"}},
      {"not asked",
       [] { return std::vector<SDKMsgC*>{Long(258, 8), Long(256, 3), Long(TAG_PRIV_CONVERT8TO4, 0)}; },
       {{0x12, 0x34, 0x56}},
       {0x12, 0x34, 0x56},
       {}},
  };
  RunPixelCases(cases, std::size(cases));
}

// --- Palette -------------------------------------------------------------------------

TEST(FixPalette, IndexTables) {
  // With 8 bits the samples are taken as levels 0 to 5: 5 5 5 gives 180 + 30 + 5 = 215, and 1 2 3,
  // split over two messages, gives 51. Smaller depths change tag 258 to the size of the index, 4
  // for 1-bit pixels and 8 for 2-bit and 4-bit components; 8-bit input keeps its depth, so no 258
  // is sent. The announcement 320=0 accompanies each conversion.
  PixelCase cases[] = {
      {"8-bit levels to 36r + 6g + b",
       [] { return std::vector<SDKMsgC*>{Long(277, 3), Long(262, 2), Long(258, 8), Long(256, 2), Long(4159, 3)}; },
       {{5, 5, 5, 1}, {2, 3}},
       {215, 36 + 12 + 3},
       {"L277=1", "L262=3", "L320=0"}},
      {"1-bit pixels to nibbles, a line ends its byte",
       [] { return std::vector<SDKMsgC*>{Long(277, 3), Long(262, 2), Long(258, 1), Long(256, 3), Long(4159, 2)}; },
       // line: 111 001 100 (+7 pad bits) -> 0x71, 0x40
       {{0xE6, 0x00}},
       {0x71, 0x40},
       {"L277=1", "L258=4", "L262=3", "L320=0"}},
      {"2-bit components: the index is the pixel value",
       [] { return std::vector<SDKMsgC*>{Long(277, 3), Long(262, 2), Long(258, 2), Long(256, 4), Long(4159, 2)}; },
       // pixels 111111, 000000, 100100, 011011 -> 63, 0, 36, 27
       {{0xFC, 0x09, 0x1B}},
       {63, 0, 36, 27},
       {"L277=1", "L258=8", "L262=3", "L320=0"}},
      {"4-bit components to the 6-level cube",
       [] { return std::vector<SDKMsgC*>{Long(277, 3), Long(262, 2), Long(258, 4), Long(256, 2), Long(4159, 2)}; },
       // pixels (F,0,4) -> 36*5 + 0 + 1 = 181; (7,8,C) -> 36*2 + 6*3 + 4 = 94
       {{0xF0, 0x47, 0x8C}},
       {181, 94},
       {"L277=1", "L258=8", "L262=3", "L320=0"}},
      {"method 1: no conversion",
       [] { return std::vector<SDKMsgC*>{Long(277, 3), Long(262, 2), Long(258, 8), Long(256, 1), Long(4159, 1)}; },
       {{1, 2, 3}},
       {1, 2, 3},
       {}},
  };
  RunPixelCases(cases, std::size(cases));
}

TEST(FixPalette, ColourMaps) {
  // Room for three tables of 256 entries. The array is not initialised, so the zeros expected
  // beyond the used colours must be written by the builder.
  uint16_t map[768];
  struct Case {
    int32_t bits, scanBits, entries;
    int index;
    uint16_t r, g, b;
  } cases[] = {
      {8, 6, 256, 0x2D, 0xAAAA, 0xFFFF, 0x5555}, {8, 6, 256, 64, 0, 0, 0},
      {8, 8, 256, 215, 0xFFFF, 0xFFFF, 0xFFFF},   {8, 8, 256, 36 * 2 + 6 * 4 + 1, 0x6666, 0xCCCC, 0x3333},
      {8, 8, 256, 216, 0, 0, 0},                  {4, 0, 16, 5, 0xFFFF, 0, 0xFFFF},
      {1, 0, 16, 8, 0, 0, 0},
  };
  for (auto& c : cases) {
    // The entry count also gives the layout: all reds, then all greens, then all blues. For 16
    // entries the green of index 5 is at 21, so a wrong count would make the checks below read the
    // wrong places.
    ASSERT_EQ(SDKBuildColorMap(c.bits, c.scanBits, map), c.entries);
    EXPECT_EQ(map[c.index], c.r) << c.bits << " " << c.index;
    EXPECT_EQ(map[c.entries + c.index], c.g) << c.bits << " " << c.index;
    EXPECT_EQ(map[2 * c.entries + c.index], c.b) << c.bits << " " << c.index;
  }
}

// --- Errors empty the pixel levels ---------------------------------------------------

TEST(FixLevels, ErrorsDropPartialOutput) {
  Chain chain;
  // The first window stops two samples into a line of three when the error comes. The second sends
  // no tags, so width 3 and the conversion must still hold from the first.
  chain.Put({new SDKMsgWindowStartC(1), Long(258, 8), Long(256, 3), Long(TAG_PRIV_CONVERT8TO4, 1),
             Data({0x12, 0x34}), new SDKMsgErrorC(-4433), new SDKMsgWindowStartC(1), Data({0x56, 0x78, 0x9A}),
             new SDKMsgWindowDoneC, new SDKMsgScanDoneC});
  std::vector<Bytes> data;
  Names got = chain.Drain(&data);
  // Only the second window's line is there: 56 78 9A gives 57 90. Samples left from before the
  // error would have put a 1 and a 3 in front.
  EXPECT_EQ(Concat(data), (Bytes{0x57, 0x90}));
  EXPECT_EQ(std::count(got.begin(), got.end(), "E-4433"), 1);
}

// --- JPEG repair --------------------------------------------------------------------

// A small grey JPEG from libjpeg, with or without its JFIF header.
Bytes EncodeJpeg(int width, int height, bool jfif) {
  Bytes pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<unsigned char>((x * 8 + y * 3) & 0xFF);
  // One component makes the JPEG grey; the flag decides whether the encoder writes the JFIF
  // header.
  return oracle::JpegEncode(pixels, width, height, 1, {.jfif = jfif ? 1 : 0});
}

// If the header cannot be read, ok stays false and the numbers stay 0, so tests assert ok before
// they look at the sizes.
struct Decoded {
  int width = 0, height = 0;
  bool jfif = false;
  int xDensity = 0, yDensity = 0;
  bool ok = false;
};

// libjpeg's reading of a stream's header.
Decoded DecodeJpeg(const Bytes& bytes) {
  // Reading the header is enough and also necessary: the repair may change the frame's size while
  // the coded pixels still belong to the old one.
  const oracle::JpegImage image = oracle::JpegDecode(bytes, {.headerOnly = true});
  Decoded d;
  if (!image.ok) return d;
  d.width = image.imageWidth;
  d.height = image.imageHeight;
  d.jfif = image.jfif;
  d.xDensity = image.xDensity;
  d.yDensity = image.yDensity;
  d.ok = true;
  return d;
}

// Splits a stream into data messages of the given size.
std::vector<SDKMsgC*> Pieces(const Bytes& bytes, size_t size) {
  std::vector<SDKMsgC*> messages;
  // The last piece holds what is left: 2500 bytes at size 1000 give 1000, 1000 and 500. An empty
  // stream gives no messages.
  for (size_t i = 0; i < bytes.size(); i += size)
    messages.push_back(Data(Bytes(bytes.begin() + static_cast<long>(i),
                                  bytes.begin() + static_cast<long>(std::min(bytes.size(), i + size)))));
  return messages;
}

Bytes RepairJpeg(const Bytes& in, int32_t width, int32_t length, int32_t dpi, Names* names = nullptr,
                 int32_t fix = 1) {
  Chain chain;
  // The resolution goes in as a fraction that is not reduced, 3000/10 for 300 dpi, so the level
  // has to divide to get the density it writes.
  chain.Put({new SDKMsgWindowStartC(1), Long(259, 6), Long(256, width), Long(257, length),
             new SDKMsgTagRatC(282, dpi * 10, 10), Long(TAG_PRIV_FIX_JPEG, fix)});
  // Cutting at 1000 bytes regardless of the JPEG's segments makes the level collect across
  // messages.
  for (SDKMsgC* m : Pieces(in, 1000)) chain.Put({m});
  // Tag 5000 arrives while the level is still collecting the stream, which shows where such a
  // message ends up in the output.
  chain.Put({Long(5000, 1), new SDKMsgWindowDoneC, new SDKMsgScanDoneC});
  std::vector<Bytes> data;
  Names got = chain.Drain(&data);
  if (names) *names = got;
  return Concat(data);
}

const unsigned char kApp0[2] = {0xFF, 0xE0};

TEST(FixJPEG, StreamWithoutApp0GetsOneAfterSoi) {
  const Bytes in = EncodeJpeg(64, 40, false);
  // These two checks make sure the input really lacks an APP0 after the start marker; otherwise
  // the insertion would not be tested.
  ASSERT_EQ(in[2], 0xFF);
  ASSERT_NE(in[3], 0xE0);
  Names names;
  const Bytes out = RepairJpeg(in, 64, 40, 300, &names);
  // The new segment takes 18 bytes: a marker of two and a length field of 0x0010 that counts
  // itself but not the marker.
  ASSERT_EQ(out.size(), in.size() + 18);
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + 2, out.begin()));
  // The density 300 is 0x012C, high byte first, once for x and once for y; the 0x01 before it says
  // dots per inch.
  const Bytes app0{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0, 0};
  EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 20), app0);
  // The rest can be compared byte for byte because the recorded size, 64 x 40, equals the frame's
  // own.
  EXPECT_TRUE(std::equal(in.begin() + 2, in.end(), out.begin() + 20));
  const Decoded d = DecodeJpeg(out);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.jfif);
  EXPECT_EQ(d.xDensity, 300);
  EXPECT_EQ(d.yDensity, 300);
  // The tag read while collecting comes after the data, before the window done.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[names.size() - 3], "L5000=1");
  EXPECT_EQ(names[names.size() - 2], "WD");
}

TEST(FixJPEG, LongApp0IsReplacedWhole) {
  Bytes in = EncodeJpeg(32, 16, true);
  ASSERT_EQ(in[3], 0xE0);
  // The length field leaves out the two marker bytes, so they are added to get the whole segment.
  const size_t old = (in[4] << 8 | in[5]) + 2u;
  // Give the APP0 a thumbnail of 2 x 1 pixels: 6 more bytes.
  Bytes longer(in.begin(), in.begin() + 2);
  // The new length field: the old segment without its marker, plus the six thumbnail bytes.
  const uint32_t size = static_cast<uint32_t>(old - 2 + 6);
  longer.insert(longer.end(), {0xFF, 0xE0, static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)});
  // Copying starts at offset 6, behind the marker and the old length, since both have just been
  // written anew.
  longer.insert(longer.end(), in.begin() + 6, in.begin() + 2 + static_cast<long>(old));
  // Offset 18 is two bytes of start marker, four of APP0 marker and length, and twelve of header
  // fields ahead of the thumbnail size.
  longer[2 + 4 + 12] = 2;  // thumbnail width
  longer[2 + 4 + 13] = 1;  // thumbnail height
  longer.insert(longer.end(), {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  longer.insert(longer.end(), in.begin() + 2 + static_cast<long>(old), in.end());
  const Bytes out = RepairJpeg(longer, 32, 16, 200);
  // The whole enlarged segment of old + 6 bytes goes and 18 come in. Replacing only the usual 18
  // bytes would leave the thumbnail in the stream.
  EXPECT_EQ(out.size(), longer.size() - (old + 6) + 18);
  EXPECT_TRUE(std::equal(kApp0, kApp0 + 2, out.begin() + 2));
  EXPECT_EQ(out[2 + 3], 0x10);
  EXPECT_EQ(out[2 + 12] << 8 | out[2 + 13], 200);
  // The next segment follows the new header at once: nothing of the old one is left.
  EXPECT_EQ(out[20], 0xFF);
  EXPECT_NE(out[21], 0xE0);
  const Decoded d = DecodeJpeg(out);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.xDensity, 200);
}

TEST(FixJPEG, FrameSizeAndPassThrough) {
  // The coded frame is 64 x 32. Sizes of 0 keep it, but the bytes still differ from the input
  // because the repair writes its own APP0 with 150 dpi. Without the request the stream must come
  // back identical.
  struct Case {
    const char* what;
    int32_t width, length, fix;
    int decodedWidth, decodedHeight;
    bool sameBytes;
  } cases[] = {
      {"recorded sizes replace the frame's", 48, 24, 1, 48, 24, false},
      {"sizes of 0 keep the frame's", 0, 0, 1, 64, 32, false},
      {"no repair asked: bytes pass", 48, 24, 0, 64, 32, true},
  };
  const Bytes in = EncodeJpeg(64, 32, true);
  for (auto& c : cases) {
    const Bytes out = RepairJpeg(in, c.width, c.length, 150, nullptr, c.fix);
    const Decoded d = DecodeJpeg(out);
    ASSERT_TRUE(d.ok) << c.what;
    EXPECT_EQ(d.width, c.decodedWidth) << c.what;
    EXPECT_EQ(d.height, c.decodedHeight) << c.what;
    EXPECT_EQ(out == in, c.sameBytes) << c.what;
  }
}

TEST(FixJPEG, App0Bytes) {
  unsigned char segment[18];
  // Two different bytes show the order: 0x1234 is stored as 12 34, in both densities.
  SDKFillInApp0(segment, 0x1234);
  const Bytes expected{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01, 0x12, 0x34, 0x12, 0x34, 0, 0};
  EXPECT_EQ(Bytes(segment, segment + 18), expected);
}

}  // namespace

// --- Thresholding ---------------------------------------------------------------------

namespace {

// A grey line of 80000 bytes: 10000 bytes of bits.
Bytes GreyLine() {
  Bytes line(80000);
  // One dark pixel in seven: as 7 and 8 share no factor, the dark pixels move through all bit
  // positions of the packed bytes, so a shifted or reversed bit order shows.
  for (size_t i = 0; i < line.size(); i++) line[i] = static_cast<unsigned char>(i % 7 == 0 ? 10 : 200);
  return line;
}

// Sends one grey window up to its window done; the caller adds the scan done. The line must have
// the 80000 bytes that tag 256 states, and it is cut at 50000 so that the level has to join it.
// The messages carry the fixture's address, so the fixture must live until the chain is drained.
void PutGreyWindow(Chain& chain, ThrFixture& f, const Bytes& line, int32_t variant, bool dual, int32_t side) {
  chain.Put({new SDKMsgWindowStartC(1), Long(TAG_PRIV_THRESHOLDER, f.Address()), Long(4165, variant),
             Long(1282, 60), Long(1281, 40), Long(TAG_PRIV_THRESHOLD_DUAL, dual ? 1 : 0),
             Long(TAG_PRIV_THRESHOLD_WINDOW, side), Long(TAG_PRIV_THRESHOLD_PHOTOMETRIC, 0), Long(259, 1),
             Long(277, 1), Long(256, 80000), Long(257, 1), new SDKMsgTagRatC(282, 300, 1),
             Data(Bytes(line.begin(), line.begin() + 50000)), Data(Bytes(line.begin() + 50000, line.end())),
             new SDKMsgWindowDoneC});
}

}  // namespace

TEST(FixThreshold, GreyWindowBecomesBitonal) {
  // The private tags and 4165, 1282 and 1281 are missing here because the chain consumes them.
  const Names given{"WS1", "L259=1", "L277=1", "L256=80000", "L257=1", "R282=300/1"};
  // The window after thresholding: one bit, 262=0, and a resolution for both directions although
  // only 282 was sent.
  const Names bitonal{"L277=1", "L258=1", "L262=0", "R282=300/1", "R283=300/1", "L256=80000", "L257=1", "L259=1",
                      "L284=1", "D", "D", "WD"};
  struct Case {
    const char* what;
    bool dual;
    int32_t side;
    Names middle;  // between the given window's tags and the bitonal window
  } cases[] = {
      {"thresholded window only", false, 9999, {}},
      {"both windows, the added one on the front", true, 0, {"D", "D", "WD", "L1690=2", "NP", "WS1"}},
      {"both windows, the added one on the back", true, -1, {"D", "D", "WD", "L1690=-2", "NP", "WS1"}},
  };
  const Bytes line = GreyLine();
  for (auto& c : cases) {
    // Declared before the chain and so destroyed after it, which keeps the address inside the
    // queued messages valid.
    ThrFixture f;
    Chain chain;
    PutGreyWindow(chain, f, line, 5, c.dual, c.side);
    chain.Put({new SDKMsgScanDoneC});
    std::vector<Bytes> data;
    Names got = chain.Drain(&data);
    // The names of data messages spell out their bytes; cut to D they compare by position, and the
    // content is checked further down.
    for (auto& n : got)
      if (n[0] == 'D') n = "D";
    Names expected = given;
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.insert(expected.end(), bitonal.begin(), bitonal.end());
    expected.push_back("SD");
    EXPECT_EQ(got, expected) << c.what;
    // The bits: the last two data messages, at most 8192 bytes each.
    ASSERT_GE(data.size(), 2u);
    // The 10000 bytes of bits are sent as 8192 and 1808.
    EXPECT_EQ(data[data.size() - 2].size(), 8192u) << c.what;
    const Bytes bits = Concat({data[data.size() - 2], data.back()});
    ASSERT_EQ(bits.size(), 10000u) << c.what;
    // The first pixel is the highest bit, and dark pixels are 1. Pixels 0 and 7 are dark, so the
    // first byte is 0x81.
    for (size_t i = 0; i < line.size(); i++)
      ASSERT_EQ((bits[i / 8] >> (7 - i % 8)) & 1, line[i] < 128 ? 1 : 0) << c.what << " " << i;
    if (c.dual) {
      // With both windows asked for, the grey one comes first and unchanged, still in its two
      // pieces.
      EXPECT_EQ(Concat({data[0], data[1]}), line) << c.what;
    }
    EXPECT_EQ(g_thr.generic, (std::vector<int32_t>{60, 40, 2})) << c.what;
    EXPECT_EQ(g_thr.firstSamples, 1) << c.what;
    EXPECT_EQ(g_thr.firstWidth, 80000) << c.what;
    EXPECT_EQ(g_thr.firstFormat, SDK_THR_FORMAT_RAW) << c.what;
  }
}

TEST(FixThreshold, VariantsOffAndFailures) {
  // The fixture starts with variant 5 open, so asking for 5 opens nothing, while 3 and 4 close it
  // and open again. An open that fails is still recorded as an attempt. A failed read throws but
  // leaves the thresholder open.
  struct Case {
    const char* what;
    int32_t variant;
    bool failOpen, failRead, loaded;
    int32_t thrown;
    std::vector<uint32_t> opens;
    int closes;
  } cases[] = {
      {"the open variant is kept", 5, false, false, true, 0, {}, 0},
      {"another variant reopens adaptive", 3, false, false, true, 0, {SDK_THR_MODE_ADAPTIVE}, 1},
      {"a failed open", 4, true, false, true, VYX_ERR_SOFTWARE, {SDK_THR_MODE_ADAPTIVE}, 1},
      {"a failed read", 5, false, true, true, VYX_ERR_SOFTWARE, {}, 0},
      {"switched off", 0, false, false, true, 0, {}, 0},
      {"no library: the data pass", 5, false, false, false, 0, {}, 0},
  };
  const Bytes line = GreyLine();
  for (auto& c : cases) {
    ThrFixture f;
    if (!c.loaded) f.thr.library = nullptr;
    // The failures are set before any message is put, so they are in place when the chain first
    // calls the thresholder.
    g_thr.failOpen = c.failOpen;
    g_thr.failRead = c.failRead;
    Chain chain;
    PutGreyWindow(chain, f, line, c.variant, false, 9999);
    chain.Put({new SDKMsgScanDoneC});
    int32_t thrown = 0;
    std::vector<Bytes> data;
    Names got;
    // A failure comes out of the first drain as an int. The second drain then has to reach the
    // scan done, which shows that the queue keeps working after the throw.
    try {
      got = chain.Drain(&data);
    } catch (int code) {
      thrown = code;
      got = chain.Drain(&data);
    }
    EXPECT_EQ(thrown, c.thrown) << c.what;
    EXPECT_EQ(g_thr.opens, c.opens) << c.what;
    EXPECT_EQ(g_thr.closes, c.closes) << c.what;
    EXPECT_EQ(got.back(), "SD") << c.what;
    if (c.variant == 0 || !c.loaded) {
      // Nothing thresholded: the grey data arrive as they were.
      EXPECT_EQ(Concat(data), line) << c.what;
      // Switched off, the level still takes tag 4165 out of the stream; without a library the tag
      // passes on with the data, so it is expected once.
      EXPECT_EQ(std::count(got.begin(), got.end(), "L4165=" + std::to_string(c.variant)), c.loaded ? 0 : 1)
          << c.what;
    }
  }
}

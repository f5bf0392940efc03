// The kit's small page filters on their own threads: blank pages held and
// deleted, inversion, gamma tables and histograms across data blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/message.h"
#include "sdklib/pagefilters.h"
#include "sdklib/queue.h"

namespace {

using Bytes = std::vector<unsigned char>;
using WordList = std::vector<std::string>;

// Messages written as short words: "WS" window start, "WD" window done, "NP"
// next page, "SD" scan done, "E<code>" error, "L<tag>=<value>" long tag,
// "D<n>" a data block of n bytes (0, 1, 2, ...).
SDKMsgC* Make(const std::string& word) {
  // The whole words are compared first, then the leading letter. A word that matches nothing is
  // built as a data block, so a mistyped word does not fail here. The caller owns the message.
  if (word == "WS") return new SDKMsgWindowStartC(1);
  if (word == "WD") return new SDKMsgWindowDoneC;
  if (word == "NP") return new SDKMsgNextPageC;
  if (word == "SD") return new SDKMsgScanDoneC;
  // The number is read from the second character on, so a minus sign is kept: "E-4401" gives
  // -4401.
  if (word[0] == 'E') return new SDKMsgErrorC(std::atoi(word.c_str() + 1));
  if (word[0] == 'L') {
    const size_t eq = word.find('=');
    // atoi stops at the '=', so the tag number needs no cutting out.
    return new SDKMsgTagLongC(static_cast<uint16_t>(std::atoi(word.c_str() + 1)), std::atoi(word.c_str() + eq + 1));
  }
  auto* data = new SDKMsgDataC<64>;
  data->m_lLength = std::atoi(word.c_str() + 1);
  // The values start again at 0 in each block, which the gamma and histogram expectations count
  // on.
  for (int32_t i = 0; i < data->m_lLength; ++i) data->GetData()[i] = static_cast<unsigned char>(i);
  return data;
}

std::string Word(SDKMsgC* m) {
  // The type decides the cast, so each case must name the class that carries it. A data block
  // yields just its length; its bytes are compared through BytesOf.
  switch (m->GetType()) {
    case SDK_MSG_WINDOW_START: return "WS";
    case SDK_MSG_WINDOW_DONE: return "WD";
    case SDK_MSG_NEXTPAGE: return "NP";
    case SDK_MSG_SCAN_DONE: return "SD";
    case SDK_MSG_ERROR: return "E" + std::to_string(static_cast<SDKMsgErrorC*>(m)->m_lError);
    case SDK_MSG_TAG_LONG: {
      auto* t = static_cast<SDKMsgTagLongC*>(m);
      return "L" + std::to_string(t->m_wTag) + "=" + std::to_string(t->m_lValue);
    }
    case SDK_MSG_DATA: return "D" + std::to_string(static_cast<SDKMsgDataBaseC*>(m)->m_lLength);
    // A type with no word of its own shows up as a mismatch in the expected list.
    default: return "?";
  }
}

// Takes every message of the queue.
std::vector<SDKMsgC*> Take(SDKQueueC& queue) {
  // The queue gives up its messages here, and whoever called must delete them. It is read after
  // the filter was stopped, so nothing is added meanwhile.
  std::vector<SDKMsgC*> all;
  while (!queue.IsEmpty()) all.push_back(queue.GetBuffer(-1, nullptr, 0));
  return all;
}

// Turns messages into words and deletes them. The vector is a copy, so a caller that keeps its own
// is left with dangling pointers and must clear it.
WordList Words(std::vector<SDKMsgC*> messages) {
  WordList words;
  for (SDKMsgC* m : messages) {
    words.push_back(Word(m));
    delete m;
  }
  return words;
}

// Copies the bytes and leaves the message alive; it must be a data message, since the cast is not
// checked.
Bytes BytesOf(SDKMsgC* m) {
  auto* d = static_cast<SDKMsgDataBaseC*>(m);
  return Bytes(d->GetData(), d->GetData() + d->m_lLength);
}

// Runs the filter's thread over the script until it stops by itself; what it
// passed on, and what it left unread.
struct FilterRun {
  FilterRun(CFilter& filter, const WordList& script) {
    filter.SetGetQueue(&in);
    filter.SetPutQueue(&out);
    // The whole script is queued before the thread starts, so the filter never waits for input and
    // the outcome does not depend on timing.
    for (const std::string& word : script) in.PutBuffer(Make(word), 0);
    filter.Start();
    // Both queues are read after this call, when the filter's thread no longer touches them.
    filter.Stop();
    passed = Take(out);
    // What is left shows where the filter stopped: after an ordinary error the rest of the script
    // stays unread.
    left = Words(Take(in));
  }
  // Frees what Passed has not already handed to Words.
  ~FilterRun() {
    for (SDKMsgC* m : passed) delete m;
  }
  // The data blocks passed on.
  std::vector<Bytes> Data() const {
    std::vector<Bytes> blocks;
    for (SDKMsgC* m : passed)
      if (m->GetType() == SDK_MSG_DATA) blocks.push_back(BytesOf(m));
    return blocks;
  }
  // Words deletes the messages, so the list is cleared or the destructor would delete them again.
  // Data must be called before this; afterwards it finds nothing.
  WordList Passed() {
    WordList words = Words(passed);
    passed.clear();
    return words;
  }
  // The filter is given the addresses of these queues, so it must not run again after this object
  // is gone unless it gets new ones, as the histogram test does with each new run.
  SDKQueueC in, out;
  std::vector<SDKMsgC*> passed;
  WordList left;
};

// Adds nothing to the driver base; the tests use its scan queue, m_ScanQ.
struct PlainDriver : SDKDriverBaseC {};

// A page is held from its window start until the window done decides. If L5925=1 marked it blank,
// its start, data, end and the next page after it vanish, while tags 1448, 5925 and 5989 go on in
// the order they came. In the row with three pages, two next pages enter and one leaves. Error
// -4401 ends the filter; -4464 gives out the held page and lets it carry on.
TEST(DeleteBlankPage, HoldsEachPageUntilItsWindowDone) {
  struct Case {
    const char* what;
    WordList in, out, left;
    int32_t windowsFinished;  // released to the scan queue
  } cases[] = {
      {"a blank page leaves only its three tags",
       {"WS", "L256=100", "L1448=2", "L5925=1", "L5989=7", "D8", "WD", "NP", "SD"},
       {"L1448=2", "L5925=1", "L5989=7", "SD"}, {}, 1},
      {"a page marked 0 leaves whole at its window done",
       {"WS", "L5925=0", "D8", "WD", "NP", "SD"}, {"WS", "L5925=0", "D8", "WD", "NP", "SD"}, {}, 0},
      {"a next page before the window done overtakes the held page",
       {"WS", "D8", "NP", "D4", "WD", "SD"}, {"NP", "WS", "D8", "D4", "WD", "SD"}, {}, 0},
      {"a blank page between two pages",
       {"WS", "D1", "WD", "NP", "WS", "L5925=1", "D2", "WD", "NP", "WS", "D3", "WD", "NP", "SD"},
       {"WS", "D1", "WD", "NP", "L5925=1", "WS", "D3", "WD", "NP", "SD"}, {}, 1},
      {"an error with a blank page held: its tags, then the error, and the filter stops",
       {"WS", "L5925=1", "L1448=1", "D8", "E-4401", "D4", "SD"}, {"L5925=1", "L1448=1", "E-4401"}, {"D4", "SD"}, 0},
      {"an error with a normal page held: the page, then the error",
       {"WS", "L256=8", "D8", "E-4401", "SD"}, {"WS", "L256=8", "D8", "E-4401"}, {"SD"}, 0},
      {"a batch separator lets the filter hold the next page as before",
       {"WS", "D8", "E-4464", "WS", "L5925=1", "D2", "WD", "NP", "WS", "D3", "WD", "SD"},
       {"WS", "D8", "E-4464", "L5925=1", "WS", "D3", "WD", "SD"}, {}, 1},
      {"a page the scan ended before its window done is dropped", {"WS", "D8", "SD"}, {"SD"}, {}, 0},
  };
  for (const Case& c : cases) {
    // A new driver for each row starts the count of pages scanned ahead at 0.
    PlainDriver driver;
    CDeleteBlankPageFilter filter(&driver);
    EXPECT_STREQ(filter.GetName(), "CDeleteBlankPageFilter");
    FilterRun run(filter, c.in);
    EXPECT_EQ(run.Passed(), c.out) << c.what;
    EXPECT_EQ(run.left, c.left) << c.what;
    // That count is windows started less windows finished. The script does not pass through the
    // driver's scan queue, so none start there and a deleted page brings it to -1, hence the minus
    // sign.
    EXPECT_EQ(-driver.m_ScanQ.GetPagesScannedAhead(), c.windowsFinished) << c.what;
    EXPECT_EQ(filter.GetPutQueue(), &run.out) << c.what << ": the real put queue is back";
  }
}

TEST(DeleteBlankPage, ABlankPageFreesAScanThreadHeldByTheScanAheadLimit) {
  // Two pages ahead: the second window done waits until a window is
  // finished, here by the filter deleting the first page.
  PlainDriver driver;
  driver.m_ScanQ.SetScanAheadPages(2);
  // The byte limit is raised to its maximum so that the page limit alone can hold the sender back.
  driver.m_ScanQ.SetMaxBytes(0xFFFFFFFFu);
  CDeleteBlankPageFilter filter(&driver);
  SDKQueueC out;
  filter.SetGetQueue(&driver.m_ScanQ);
  filter.SetPutQueue(&out);
  // The filter must be running before the messages are put. Filling the queue first, as FilterRun
  // does, would leave the second window done waiting for a slot that no one frees.
  filter.Start();
  for (const char* word : {"WS", "L5925=1", "WD", "NP", "WS", "L256=8", "WD", "NP", "SD"})
    driver.m_ScanQ.PutBuffer(Make(word), 0);  // returns after a window done only when a slot is free
  filter.Stop();
  // The second page has no L5925 tag and comes through whole; of the first just its tag is left,
  // and its next page is gone too.
  EXPECT_EQ(Words(Take(out)), (WordList{"L5925=1", "WS", "L256=8", "WD", "NP", "SD"}));
  EXPECT_EQ(driver.m_ScanQ.GetPagesScannedAhead(), 1) << "two windows started, one finished";
}

// Inversion turns a byte b into 255 - b, so 0, 1, 2 become FF, FE, FD. It depends on L259=1 seen
// since the last window start; another value, or none, leaves the data as it is. The lengths 3, 7
// and 8 cover data shorter than a word, data with a rest after the words, and data without one.
TEST(Invert, InvertsUncompressedDataOnly) {
  struct Case {
    const char* what;
    WordList in;
    Bytes expected;
  } cases[] = {
      {"compression 1: all seven bytes", {"L259=1", "D7", "SD"}, {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9}},
      {"compression 4: unchanged", {"L259=4", "D7", "SD"}, {0, 1, 2, 3, 4, 5, 6}},
      {"no compression learnt: unchanged", {"D7", "SD"}, {0, 1, 2, 3, 4, 5, 6}},
      {"a window start forgets the compression", {"L259=1", "WS", "D7", "SD"}, {0, 1, 2, 3, 4, 5, 6}},
      {"whole words only", {"L259=1", "D8", "SD"}, {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8}},
      {"less than a word", {"L259=1", "D3", "SD"}, {0xFF, 0xFE, 0xFD}},
  };
  for (const Case& c : cases) {
    CInvertFilter filter;
    EXPECT_STREQ(filter.GetName(), "CInvertFilter");
    FilterRun run(filter, c.in);
    // An ASSERT, since the next line reads the first block.
    ASSERT_EQ(run.Data().size(), 1u) << c.what;
    EXPECT_EQ(run.Data()[0], c.expected) << c.what;
  }
}

// Tables that add 1, 2 and 3 (red, green, blue) or 10 (grey).
struct Tables {
  // A different amount for each component makes a byte mapped through the wrong table show. Sums
  // past 255 wrap round in the cast.
  Tables() {
    for (int b = 0; b < 256; ++b) {
      for (int k = 0; k < 3; ++k) rgb[k][b] = static_cast<uint8_t>(b + k + 1);
      grey[b] = static_cast<uint8_t>(b + 10);
    }
  }
  uint8_t rgb[3][256];
  uint8_t grey[256];
};

TEST(Gamma, MapsEightBitSamplesAndCarriesTheComponentAcrossBlocks) {
  Tables t;
  {
    CColorGammaFilter filter(t.rgb[0], t.rgb[1], t.rgb[2]);
    EXPECT_STREQ(filter.GetName(), "CColorGammaFilter");
    // Blocks of 5 and 4 bytes: the second goes on with the blue component.
    FilterRun run(filter, {"WS", "L277=3", "L258=8", "D5", "D4", "WS", "L277=3", "L258=8", "D2", "SD"});
    // The first block ends after green, at its fifth byte, so the second starts with blue: its 0
    // becomes 3, and its 1 goes on with red and becomes 2.
    EXPECT_EQ(run.Data(), (std::vector<Bytes>{{0 + 1, 1 + 2, 2 + 3, 3 + 1, 4 + 2},
                                              {0 + 3, 1 + 1, 2 + 2, 3 + 3},
                                              {0 + 1, 1 + 2}}))  // a new page starts with red
        << "components across blocks";
  }
  struct Case {
    const char* what;
    WordList in;
    Bytes expected;
  } grey[] = {
      {"8-bit grey", {"L277=1", "L258=8", "D3", "SD"}, {10, 11, 12}},
      {"bitonal: unchanged", {"L277=1", "L258=1", "D3", "SD"}, {0, 1, 2}},
      {"colour: unchanged", {"L277=3", "L258=8", "D3", "SD"}, {0, 1, 2}},
      {"cleared by a window start", {"L277=1", "L258=8", "WS", "D3", "SD"}, {0, 1, 2}},
  };
  // The grey table needs both one sample per pixel (L277=1) and eight bits (L258=8), learnt after
  // the latest window start.
  for (const Case& c : grey) {
    CGrayGammaFilter filter(t.grey);
    EXPECT_STREQ(filter.GetName(), "CGrayGammaFilter");
    FilterRun run(filter, c.in);
    ASSERT_EQ(run.Data().size(), 1u) << c.what;
    EXPECT_EQ(run.Data()[0], c.expected) << c.what;
  }
  CColorGammaFilter grey8(t.rgb[0], t.rgb[1], t.rgb[2]);
  FilterRun run(grey8, {"L277=1", "L258=8", "D3", "SD"});
  EXPECT_EQ(run.Data(), (std::vector<Bytes>{{0, 1, 2}})) << "a colour table leaves grey pages alone";
}

TEST(Histogram, CountsPerComponentAcrossBlocksAndClearsAtEachWindowStart) {
  uint32_t r[256], g[256], b[256], grey[256];
  // The 77s make the constructor's clearing visible, as the arrays would otherwise hold unknown
  // values.
  for (uint32_t* counts : {r, g, b, grey}) std::fill(counts, counts + 256, 77u);
  // The filters count straight into the caller's arrays, which must outlive them and can be read
  // once a run has ended.
  CColorHistogramFilter colour(r, g, b);
  CGrayHistogramFilter gray(grey);
  EXPECT_STREQ(colour.GetName(), "CColorHistogramFilter");
  EXPECT_STREQ(gray.GetName(), "CGrayHistogramFilter");
  for (uint32_t* counts : {r, g, b, grey})
    EXPECT_EQ(std::count(counts, counts + 256, 0u), 256) << "cleared by the constructor";

  {
    // Bytes 0..4 then 0..3: red sees 0, 3, 1; green 1, 4, 2; blue 2, 0, 3.
    FilterRun run(colour, {"WS", "L277=3", "L258=8", "D5", "D4", "SD"});
    // A histogram filter counts and changes nothing: each message goes on in its order.
    EXPECT_EQ(run.Passed(), (WordList{"WS", "L277=3", "L258=8", "D5", "D4", "SD"}));
  }
  // Spells the counts out as a sorted list, with a value that was counted twice standing twice.
  auto seen = [](const uint32_t* counts) {
    std::vector<int> values;
    for (int v = 0; v < 256; ++v)
      for (uint32_t n = 0; n < counts[v]; ++n) values.push_back(v);
    return values;
  };
  EXPECT_EQ(seen(r), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(seen(g), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(seen(b), (std::vector<int>{0, 2, 3}));
  {
    // The same filter and arrays are used again, so the empty result also shows that the window
    // start cleared the colour page's counts.
    FilterRun run(colour, {"WS", "L277=1", "L258=8", "D5", "SD"});
  }
  for (uint32_t* counts : {r, g, b}) EXPECT_TRUE(seen(counts).empty()) << "a grey page counts nothing here";

  {
    FilterRun run(gray, {"WS", "L277=1", "L258=8", "D3", "D2", "SD"});
  }
  // Blocks of 3 and 2 bytes add up within one page: 0, 1, 2 and then 0, 1.
  EXPECT_EQ(seen(grey), (std::vector<int>{0, 0, 1, 1, 2}));
  {
    FilterRun run(gray, {"WS", "L277=1", "L258=8", "D1", "WS", "L277=1", "L258=16", "D4", "SD"});
  }
  EXPECT_TRUE(seen(grey).empty()) << "the second window start cleared the first page's count; 16-bit is not counted";
}

}  // namespace

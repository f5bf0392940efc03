// The end filter of driver-opened chains, loaded through the runtime as an
// in-process module behind a test source of our own: what it puts on its
// queue, in which pieces, and what it leaves to the default processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qorb/rtdispatch.h"
#include "sdklib/debug.h"
#include "sdklib/filtmini.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "testfiles.h"
#include "win32/folders.h"
#include "win32/module.h"

namespace {

intptr_t ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// What the queue holds, one line a message (the messages are deleted).
std::vector<std::string> DrainWords(SDKQueueC& queue) {
  std::vector<std::string> lines;
  while (!queue.IsEmpty()) {
    SDKMsgC* m = queue.GetBuffer(-1, nullptr, 0);
    static const char* const kNames[] = {"WINDOW_START", "WINDOW_DONE", "TAG_LONG", "DATA", "ERROR", "SCAN_DONE",
                                         "TAG_ASCII", "TAG_RAT", "BARDATAREADY", "NEXTPAGE", "ENDORSER_DATA_START",
                                         "ENDORSER_DATA_READY"};
    std::string line = std::string("SDK_MSG_") + kNames[m->GetType()];
    switch (m->GetType()) {
      case SDK_MSG_WINDOW_START: line += " " + std::to_string(static_cast<SDKMsgWindowStartC*>(m)->m_lWindow); break;
      case SDK_MSG_TAG_LONG: {
        auto* t = static_cast<SDKMsgTagLongC*>(m);
        line += " " + std::to_string(t->m_wTag) + "=" + std::to_string(t->m_lValue);
        break;
      }
      case SDK_MSG_TAG_RAT: {
        auto* t = static_cast<SDKMsgTagRatC*>(m);
        line += " " + std::to_string(t->m_wTag) + "=" + std::to_string(t->m_lNum) + "/" + std::to_string(t->m_lDen);
        break;
      }
      case SDK_MSG_TAG_ASCII: {
        auto* t = static_cast<SDKMsgTagAsciiC*>(m);
        line += " " + std::to_string(t->m_wTag) + "='" + t->GetText() + "'";
        break;
      }
      case SDK_MSG_DATA: line += " " + std::to_string(static_cast<SDKMsgDataBaseC*>(m)->m_lLength); break;
      default: break;
    }
    lines.push_back(line);
    delete m;
  }
  return lines;
}

// The test source: at its zone start it announces tags through its own send
// callback, then hands its bytes downstream in one piece (after an empty
// one) and ends the zone.
struct Script {
  std::vector<unsigned char> bytes;
  int32_t resolution[2] = {300, 1};
  bool sent = false;
};
Script* g_script = nullptr;

int32_t sourceEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* inst = static_cast<VyxInstanceStruct*>(instance);
  switch (VyxMessageCode(message)) {
    case VYX_DRV_SZONE:
      g_script->sent = false;
      inst->sendProc(inst->sendUser, VYX_TAG_SET_LONG, VyxTagParam(256, 1), 2550);
      inst->sendProc(inst->sendUser, VYX_TAG_SET_RATIONAL, 282, ptr(g_script->resolution));
      inst->sendProc(inst->sendUser, VYX_TAG_SET_ASCII, 1735, ptr("4006381333931"));
      break;
    case VYX_DRV_DATA: {
      if (g_script->sent) return VYX_ERR_ENDZONE;
      g_script->sent = true;
      const auto n = static_cast<intptr_t>(g_script->bytes.size());
      std::memcpy(reinterpret_cast<void*>(lParam2), g_script->bytes.data(), g_script->bytes.size());
      inst->downstreamProc(inst->downstreamUser, VYX_DRV_DATA, 0, lParam2);
      const int32_t r = inst->downstreamProc(inst->downstreamUser, VYX_DRV_DATA, n, lParam2);
      return r < 0 ? r : static_cast<int32_t>(n);
    }
    default:
      break;
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}

// What follows the end filter: records the texts it gets and answers tag
// messages with numbers of its own.
struct After {
  std::vector<std::string> texts;
  std::vector<bool> nullTexts;
} g_after;

int32_t afterEntry(intptr_t, uint32_t message, intptr_t, intptr_t lParam2) {
  switch (VyxMessageCode(message)) {
    case VYX_TAG_SET_ASCII:
      g_after.nullTexts.push_back(lParam2 == 0);
      g_after.texts.emplace_back(lParam2 ? reinterpret_cast<const char*>(lParam2) : "");
      return 11;
    case VYX_TAG_SET_LONG: return 7;
    case VYX_TAG_GET_LONG:
      *reinterpret_cast<int32_t*>(lParam2) = 1234;
      return 5;
    default: return 0;
  }
}

class FiltMiniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_.queue = &queue_;
    ASSERT_EQ(VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&FiltMini), &end_, VYX_LOAD_ENTRY), 0);
    ASSERT_EQ(VyxdStartModule(&end_, 0, ptr(&record_)), 0);
  }
  void TearDown() override {
    if (source_.entry) {
      EXPECT_EQ(VyxdCloseModule(&source_), 0);
    }
    EXPECT_EQ(VyxdCloseModule(&end_), 0);
    // The binding outlives the chain: let go of the record before it goes.
    FiltMini(nullptr, VYX_DRV_SDRIVER, 0, 0);
    DrainWords(queue_);
    g_script = nullptr;
  }
  // The source with the end filter linked behind it, pumped for one page.
  int32_t Pump(Script& script) {
    g_script = &script;
    if (VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&sourceEntry), &source_, VYX_LOAD_ENTRY) < 0) return -1;
    if (VyxdStartModule(&source_, 0, 0) < 0) return -1;
    if (VyxdSendMessage(&source_, VYX_DRV_SETNEXT, ptr(&end_), 0) < 0) return -1;
    std::vector<unsigned char> buffer(std::max<size_t>(script.bytes.size(), 1));
    return VyxdPump(&source_, buffer.data(), static_cast<int32_t>(buffer.size()));
  }

  SDKQueueC queue_;
  FiltMiniRecord record_{0, nullptr};
  VyxModuleStruct end_{}, source_{};
};

TEST(FiltMiniUnbound, MakesNoMessageBeforeAStart) {
  // Tags, a zone, data and notices before any start: no queue to put them on.
  const char text[] = "text";
  const int32_t pair[2] = {1, 2};
  unsigned char bytes[16] = {};
  const struct {
    uint32_t message;
    intptr_t lParam1, lParam2;
  } before[] = {
      {VYX_TAG_SET_LONG, 256, 1}, {VYX_TAG_SET_ASCII, 1735, ptr(text)}, {VYX_TAG_SET_RATIONAL, 282, ptr(pair)},
      {VYX_DRV_NZONE, 0, 0}, {VYX_DRV_DATA, 16, ptr(bytes)}, {VYX_DRV_NEXTPAGE, 0, 0},
      {VYX_DRV_BARDATAREADY, 0, 0},
  };
  for (const auto& m : before) EXPECT_EQ(FiltMini(nullptr, m.message, m.lParam1, m.lParam2), 0) << m.message;
  // Bound afterwards, the queue is still empty: nothing was held back either.
  SDKQueueC queue;
  FiltMiniRecord record{0, &queue};
  FiltMini(nullptr, VYX_DRV_SDRIVER, 0, ptr(&record));
  EXPECT_TRUE(queue.IsEmpty());
  FiltMini(nullptr, VYX_DRV_NEXTPAGE, 0, 0);
  EXPECT_EQ(DrainWords(queue), std::vector<std::string>{"SDK_MSG_NEXTPAGE"});
  FiltMini(nullptr, VYX_DRV_SDRIVER, 0, 0);
  FiltMini(nullptr, VYX_DRV_NEXTPAGE, 0, 0);
  EXPECT_TRUE(queue.IsEmpty()) << "a start without a record unbinds";
}

TEST_F(FiltMiniTest, APumpedPageArrivesAsMessagesInOrder) {
  Script script;
  script.bytes.resize(10000);
  for (size_t i = 0; i < script.bytes.size(); ++i) script.bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
  ASSERT_EQ(Pump(script), 0);
  // The notices that end a page come from the driver's own code through the
  // source's chain.
  for (uint32_t notice : {VYX_DRV_NEXTPAGE, VYX_DRV_BARDATAREADY, VYX_DRV_ENDORSER_DATA_START,
                          VYX_DRV_ENDORSER_DATA_READY})
    EXPECT_EQ(VyxdSendMessage(&source_, notice, 0, 0), 0) << notice;

  // The data pieces keep the bytes in order.
  std::vector<unsigned char> joined;
  std::vector<SDKMsgC*> messages;
  while (!queue_.IsEmpty()) messages.push_back(queue_.GetBuffer(-1, nullptr, 0));
  for (SDKMsgC* m : messages) {
    if (m->GetType() != SDK_MSG_DATA) continue;
    auto* d = static_cast<SDKMsgDataBaseC*>(m);
    joined.insert(joined.end(), d->GetData(), d->GetData() + d->m_lLength);
  }
  EXPECT_EQ(joined, script.bytes);
  for (SDKMsgC* m : messages) queue_.PutBuffer(m, 0);

  EXPECT_EQ(DrainWords(queue_), (std::vector<std::string>{
                               "SDK_MSG_WINDOW_START 1",
                               "SDK_MSG_TAG_LONG 256=2550",  // the tag without its index
                               "SDK_MSG_TAG_RAT 282=300/1",
                               "SDK_MSG_TAG_ASCII 1735='4006381333931'",
                               "SDK_MSG_DATA 4096",
                               "SDK_MSG_DATA 4096",
                               "SDK_MSG_DATA 1808",
                               "SDK_MSG_NEXTPAGE",
                               "SDK_MSG_BARDATAREADY",
                               "SDK_MSG_ENDORSER_DATA_START",
                               "SDK_MSG_ENDORSER_DATA_READY",
                           }));
}

TEST_F(FiltMiniTest, TracesEachRowAndEachPiece) {
  const std::filesystem::path folder = std::filesystem::path(win32::tempFolder()) / "sdklib_filtmini_trace";
  std::filesystem::create_directories(folder);
  const std::string log = (folder / "trace.log").string();
  std::filesystem::remove(log);
  SDKDebugSetFile(log.c_str());
  unsigned char bytes[5000] = {};
  FiltMini(nullptr, VYX_DRV_DATA, sizeof bytes, ptr(bytes));
  FiltMini(nullptr, VYX_DRV_EPAGE, 0, 0);
  SDKDebugShutdown();
  const std::string text = ReadText(log);
  std::filesystem::remove_all(folder);
  char queue[64];
  std::snprintf(queue, sizeof queue, "(%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&queue_)));
  EXPECT_NE(text.find("FiltMini::VYX_DRV_DATA"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("FINDME3: FiltMini Put 4096 Bytes On Queue ") + queue), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("FINDME3: FiltMini Put 904 Bytes On Queue ") + queue), std::string::npos) << text;
  EXPECT_NE(text.find("FiltMini::VYX_DRV_EPAGE"), std::string::npos) << text;
  EXPECT_EQ(DrainWords(queue_), (std::vector<std::string>{"SDK_MSG_DATA 4096", "SDK_MSG_DATA 904"}));
}

TEST_F(FiltMiniTest, ACountOfZeroAndTheEndMessagesMakeNoMessage) {
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Only the low 16 bits count: 0x10000 is a count of 0.
  for (intptr_t count : {intptr_t{0}, intptr_t{0x10000}})
    EXPECT_EQ(FiltMini(nullptr, VYX_DRV_DATA, count, ptr(bytes)), 0) << count;
  for (uint32_t end : {VYX_DRV_EPAGE, VYX_DRV_EDRIVER}) EXPECT_EQ(FiltMini(nullptr, end, 0, 0), 0) << end;
  EXPECT_TRUE(queue_.IsEmpty());
}

TEST_F(FiltMiniTest, AnswersTheInstanceHandleAndNoPrivateBytes) {
  HINSTANCE cell = reinterpret_cast<HINSTANCE>(ptr(&cell));
  EXPECT_EQ(VyxdSendMessage(&end_, VYX_DRV_GET_HINSTANCE, 0, ptr(&cell)), 0);
  // The module the kit is built into: here the test program.
  EXPECT_EQ(cell, win32::moduleFromAddress(reinterpret_cast<const void*>(&afterEntry)));
  EXPECT_NE(cell, nullptr);
  for (uint32_t query : {VYX_DRV_EXTRADRIVER, VYX_DRV_EXTRASTACK, VYX_DRV_EXTRAPAGE, VYX_DRV_EXTRAZONE})
    EXPECT_EQ(FiltMini(nullptr, query, 0, 0), 0) << query;
  EXPECT_TRUE(queue_.IsEmpty());
}

TEST_F(FiltMiniTest, EveryOtherMessageGoesOnAndItsAnswerIsTheEndFiltersAnswer) {
  g_after = {};
  VyxModuleStruct after{afterEntry, 0};
  ASSERT_EQ(VyxdSendMessage(&end_, VYX_DRV_SETNEXT, ptr(&after), 0), 0);
  EXPECT_EQ(VyxdSendMessage(&end_, VYX_TAG_SET_LONG, 256, 100), 7);
  int32_t value = 0;
  EXPECT_EQ(VyxdSendMessage(&end_, VYX_TAG_GET_LONG, 256, ptr(&value)), 5);
  EXPECT_EQ(value, 1234);
  EXPECT_EQ(VyxdSendMessage(&end_, VYX_TAG_SET_ASCII, 1735, ptr("A1")), 11);
  // The driver's bar-code findings come with a null text when there is none.
  EXPECT_EQ(VyxdSendMessage(&end_, VYX_TAG_SET_ASCII, 1735, 0), 11);
  EXPECT_EQ(g_after.texts, (std::vector<std::string>{"A1", ""}));
  EXPECT_EQ(g_after.nullTexts, (std::vector<bool>{false, false})) << "the next module never reads a null text";
  // 545 stays with the end filter.
  HINSTANCE cell = nullptr;
  EXPECT_EQ(VyxdSendMessage(&end_, VYX_DRV_GET_HINSTANCE, 0, ptr(&cell)), 0);
  EXPECT_NE(cell, nullptr);
  EXPECT_EQ(DrainWords(queue_), (std::vector<std::string>{"SDK_MSG_TAG_LONG 256=100", "SDK_MSG_TAG_ASCII 1735='A1'",
                                                     "SDK_MSG_TAG_ASCII 1735=''"}));
  ASSERT_EQ(VyxdSendMessage(&end_, VYX_DRV_SETNEXT, 0, 0), 0);
}

}  // namespace

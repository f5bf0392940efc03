// Chains of test modules loaded by name: what each module sees from load to
// close, levels and private blocks, routing, the pull model, errors, and a
// test driver scanned one page at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/rtdispatch2.h"
#include "tempdir.h"
#include "testlog.h"
#include "win32/module.h"

namespace {

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override { qt::clear(); }
};

// The first event of a module with a message, or null.
const qt::Event* find(const std::string& module, uint32_t message, int nth = 0) {
  for (const auto& e : qt::events())
    if (e.module == module && e.message == message && nth-- == 0) return &e;
  return nullptr;
}

size_t position(const std::string& module, uint32_t message) {
  auto& all = qt::events();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].module == module && all[i].message == message) return i;
  return all.size();
}

std::string sourceBytes(int count, bool inverted) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>(inverted ? ~(i * 7) : i * 7);
  return out;
}

bool isLoaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

// Load notice and size queries, open, error base.
const std::vector<uint32_t> kLoad = {259, 1177, 1280, 1281, 1282, 1296, 512};

std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Runtime, ChainModulesSeeTheMessagesInOrderFromLoadToClose) {
  VyxModuleStruct chain{};
  ASSERT_EQ(VyxdLoadModule(nullptr, "QTSRC,300|QTFILT|QTSINK", &chain, 0), 0);
  ASSERT_NE(chain.entry, nullptr);
  ASSERT_EQ(VyxdStartModule(&chain, 0, 0), 0);
  char buffer[128];
  ASSERT_EQ(VyxdPump(&chain, buffer, sizeof buffer), 0);
  ASSERT_EQ(VyxdCloseModule(&chain), 0);
  EXPECT_EQ(chain.entry, nullptr);

  // The zone's start asks the source to forward its tags (1539), which every
  // module passes on, before the data.
  const auto source = join({kLoad, {1312, 1313, 1314, 1315, 768, 801, 1539, 1536, 1537, 1538, 1538, 1538, 1538},
                            {1331, 1330, 1329, 1328}});
  const auto follower = join({kLoad, {1312, 1313, 1314, 1315, 768, 801, 1539, 1536, 1537, 1538, 1538, 1538},
                              {1331, 1330, 1329, 1328}});
  EXPECT_EQ(qt::codes("QTSRC"), source);
  EXPECT_EQ(qt::codes("QTFILT"), follower);
  EXPECT_EQ(qt::codes("QTSINK"), follower);
  EXPECT_EQ(qt::data("QTSINK"), sourceBytes(300, true));

  // Levels start from the end of the chain, so the source's announcement at
  // its zone start finds the modules after it already in the zone.
  EXPECT_LT(position("QTSINK", VYX_DRV_SZONE), position("QTSRC", VYX_TAG_SET_LONG));
  EXPECT_LT(position("QTSINK", VYX_DRV_SDRIVER), position("QTSRC", VYX_DRV_SDRIVER));
  // Ends go down the chain.
  EXPECT_LT(position("QTSRC", VYX_DRV_EZONE), position("QTSINK", VYX_DRV_EZONE));
  // The size queries and the load notice come without a record.
  EXPECT_EQ(find("QTSRC", VYX_DRV_LOADED)->instance, nullptr);
  EXPECT_EQ(find("QTFILT", VYX_DRV_EXTRAZONE)->instance, nullptr);
  // Each module gets its own chain entry with its start.
  EXPECT_EQ(find("QTSRC", VYX_DRV_SDRIVER)->text, "QTSRC,300");
  EXPECT_EQ(find("QTFILT", VYX_DRV_SDRIVER)->text, "QTFILT");
  EXPECT_FALSE(isLoaded("qtsrc"));
}

TEST_F(Runtime, EachLevelHasItsOwnRecordWhoseParentIsTheEnclosingOne) {
  VyxModuleStruct chain{};
  ASSERT_EQ(VyxdOpenModule(nullptr, "QTSRC,10|QTFILT", &chain, 0), 0);
  char buffer[64];
  ASSERT_EQ(VyxdPump(&chain, buffer, sizeof buffer), 0);
  ASSERT_EQ(VyxdCloseModule(&chain), 0);
  for (const char* module : {"QTSRC", "QTFILT"}) {
    SCOPED_TRACE(module);
    const qt::Event* driver = find(module, VYX_DRV_SDRIVER);
    const qt::Event* stack = find(module, VYX_DRV_SSTACK);
    const qt::Event* page = find(module, VYX_DRV_SPAGE);
    const qt::Event* zone = find(module, VYX_DRV_SZONE);
    ASSERT_TRUE(driver && stack && page && zone);
    EXPECT_EQ(driver->level, 0);
    EXPECT_EQ(driver->parent, nullptr);
    EXPECT_EQ(stack->level, 1);
    EXPECT_EQ(stack->parent, driver->instance);
    EXPECT_EQ(page->level, 2);
    EXPECT_EQ(page->parent, stack->instance);
    EXPECT_EQ(zone->level, 3);
    EXPECT_EQ(zone->parent, page->instance);
    EXPECT_EQ(find(module, VYX_DRV_EDRIVER)->instance, driver->instance);
    EXPECT_EQ(find(module, VYX_DRV_EZONE)->instance, zone->instance);
    EXPECT_NE(driver->errorBase, 0);
  }
  EXPECT_NE(find("QTSRC", VYX_DRV_SDRIVER)->errorBase, find("QTFILT", VYX_DRV_SDRIVER)->errorBase);
  // The source delivered the amount its driver-level block holds: its zone
  // block was copied down through the parents.
  EXPECT_EQ(find("QTFILT", VYX_DRV_DATA)->lParam1, 10);
  EXPECT_EQ(find("QTFILT", VYX_DRV_DATA, 1), nullptr);
}

TEST_F(Runtime, SendEntersAtTheModuleAndRewrittenTagsArrivePlain) {
  VyxModuleStruct chain{};
  ASSERT_EQ(VyxdOpenModule(nullptr, "QTSRC,10|QTFILT|QTSINK", &chain, 0), 0);
  char buffer[64];
  ASSERT_EQ(VyxdPump(&chain, buffer, sizeof buffer), 0);

  // The source's announcement reached the source itself first.
  const qt::Event* first = nullptr;
  for (const auto& e : qt::events())
    if (e.message == VYX_TAG_SET_LONG) {
      first = &e;
      break;
    }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->module, "QTSRC");
  // The filter saw 262 = 0; what follows it sees a plain set of 262 = 1.
  const qt::Event* atFilter = find("QTFILT", VYX_TAG_SET_LONG);
  ASSERT_NE(atFilter, nullptr);
  EXPECT_EQ(VyxLow16(atFilter->lParam1), 262);
  EXPECT_EQ(atFilter->lParam2, 0);
  const qt::Event* atSink = find("QTSINK", VYX_TAG_SET_LONG);
  ASSERT_NE(atSink, nullptr);
  EXPECT_EQ(atSink->lParam2, 1);
  for (const auto& e : qt::events()) EXPECT_NE(e.message, VYX_TAG_SET_LONG | VYX_MSG_REWRITTEN) << e.module;

  // A code above the rewrite range that carries the bit passes unchanged.
  qt::clear();
  ASSERT_EQ(VyxdSendMessage(&chain, VYX_DRV_SET_PRIVATE, 0x3210, 0x8000), 0);
  for (const char* module : {"QTSRC", "QTFILT", "QTSINK"}) {
    const qt::Event* e = find(module, VYX_DRV_SET_PRIVATE);
    ASSERT_NE(e, nullptr) << module;
    EXPECT_EQ(e->lParam1, 0x3210);
    EXPECT_EQ(e->lParam2, 0x8000);
  }
  // A rewritten tag set sent into the chain by the application arrives plain.
  qt::clear();
  ASSERT_EQ(VyxdSendMessage(&chain, VYX_TAG_SET_LONG | VYX_MSG_REWRITTEN, 5000, 7), 0);
  EXPECT_EQ(find("QTSRC", VYX_TAG_SET_LONG | VYX_MSG_REWRITTEN)->lParam2, 7);
  EXPECT_EQ(find("QTSINK", VYX_TAG_SET_LONG)->lParam2, 7);
  ASSERT_EQ(VyxdCloseModule(&chain), 0);
}

TEST_F(Runtime, PulledSourceDeliversAPageInBlocksUntilTheEndOfZone) {
  struct Case {
    const char* chain;
    int bufferSize;
    int dataMessages;  // answered by the source, the last one being the end of zone
  } cases[] = {
      {"QTSRC,1000|QTSINK", 256, 5},
      {"QTSRC,1024|QTSINK", 256, 5},
      {"QTSRC,1|QTSINK", 256, 2},
      {"QTSRC,0|QTSINK", 256, 1},
      {"QTSRC,70000|QTSINK", 100000, 3},  // a data message carries at most 65535 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    qt::clear();
    VyxModuleStruct chain{};
    ASSERT_EQ(VyxdOpenModule(nullptr, c.chain, &chain, 0), 0);
    std::vector<char> buffer(c.bufferSize);
    EXPECT_EQ(VyxdPump(&chain, buffer.data(), c.bufferSize), 0);
    const auto codes = qt::codes("QTSRC");
    EXPECT_EQ(std::count(codes.begin(), codes.end(), VYX_DRV_DATA), c.dataMessages);
    const int total = std::atoi(std::strchr(c.chain, ',') + 1);
    EXPECT_EQ(qt::data("QTSINK"), sourceBytes(total, false));
    ASSERT_EQ(VyxdCloseModule(&chain), 0);
  }
}

TEST_F(Runtime, ReaderAnswersBlocksThenTheEndOfZone) {
  VyxModuleStruct chain{};
  ASSERT_EQ(VyxdOpenModule(nullptr, "QTSRC,300", &chain, 0), 0);
  const int32_t reader = VyxdBeginRead(&chain);
  ASSERT_GT(reader, 0);
  char buffer[128];
  std::string got;
  for (int expected : {128, 128, 44}) {
    const int32_t n = VyxdRead(reader, buffer, sizeof buffer, 42);
    ASSERT_EQ(n, expected);
    got.append(buffer, n);
  }
  EXPECT_EQ(got, sourceBytes(300, false));
  EXPECT_EQ(VyxdRead(reader, buffer, sizeof buffer, 42), VYX_ERR_ENDZONE);
  EXPECT_EQ(VyxdRead(reader, buffer, sizeof buffer, 42), VYX_ERR_ENDZONE);
  EXPECT_EQ(VyxdEndRead(reader), 0);
  EXPECT_EQ(VyxdEndRead(reader), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxdRead(reader, buffer, sizeof buffer, 42), VYX_ERR_BADHANDLE);
  const auto codes = qt::codes("QTSRC");
  EXPECT_EQ(std::vector<uint32_t>(codes.end() - 3, codes.end()), (std::vector<uint32_t>{1331, 1330, 1329}));
  ASSERT_EQ(VyxdCloseModule(&chain), 0);
}

// The same reads in the form a page filter binds by ordinal (88 to 90): the
// handle comes back in a cell.
TEST_F(Runtime, TheStreamFormReadsTheSameBlocks) {
  VyxModuleStruct chain{};
  ASSERT_EQ(VyxdOpenModule(nullptr, "QTSRC,300", &chain, 0), 0);
  int32_t handle = 0;
  EXPECT_EQ(VyxdStreamOpen(&chain, nullptr), VYX_ERR_PARAM);
  EXPECT_EQ(VyxdStreamOpen(nullptr, &handle), VYX_ERR_PARAM);
  ASSERT_EQ(VyxdStreamOpen(&chain, &handle), 0);
  ASSERT_GT(handle, 0);
  char buffer[128];
  std::string got;
  for (int expected : {128, 128, 44}) {
    const int32_t n = VyxdStreamRead(handle, buffer, sizeof buffer, 42);
    ASSERT_EQ(n, expected);
    got.append(buffer, n);
  }
  EXPECT_EQ(got, sourceBytes(300, false));
  EXPECT_EQ(VyxdStreamRead(handle, buffer, sizeof buffer, 42), VYX_ERR_ENDZONE);
  EXPECT_EQ(VyxdStreamClose(handle), 0);
  EXPECT_EQ(VyxdStreamClose(handle), VYX_ERR_BADHANDLE);
  ASSERT_EQ(VyxdCloseModule(&chain), 0);
}

TEST_F(Runtime, ModuleErrorComesBackComposedWithItsBase) {
  VyxModuleStruct chain{};
  ASSERT_EQ(VyxdOpenModule(nullptr, "QTSRC,fail|QTSINK", &chain, 0), 0);
  char buffer[64];
  const int32_t r = VyxdPump(&chain, buffer, sizeof buffer);
  const int base = find("QTSRC", VYX_DRV_SDRIVER)->errorBase;
  EXPECT_TRUE(VyxIsComposedError(r));
  EXPECT_EQ(VyxPlainError(r), -4700);
  EXPECT_EQ(VyxErrorBase(r), base);
  // The levels opened were ended all the same.
  EXPECT_EQ(qt::codes("QTSINK").back(), VYX_DRV_ESTACK);

  char text[128];
  struct Case {
    int32_t code;
    const void* module;
    const char* text;
  } cases[] = {
      {r, nullptr, "Test source cannot deliver"},                          // by the code's base
      {-4700, &chain, "Test source cannot deliver"},                       // by the module given
      {VyxComposeError(VYX_ERR_NOMEMORY, static_cast<uint16_t>(base)), nullptr, "Out of memory"},
      {VYX_ERR_ENDZONE, nullptr, "End of image data"},
      // The device states whose text is the runtime's.
      {VYX_ERR_BUSY, nullptr, "The scanner is busy"},
      {VYX_ERR_COVEROPEN, nullptr, "The scanner's cover is open"},
      {VYX_ERR_PAPERJAM, nullptr, "Paper jam in the scanner"},
      {VyxModuleTextRequest(static_cast<uint16_t>(base)), nullptr, "QTSRC Version 1.2.3.4"},
      {-4999, nullptr, "String not found"},  // no module and no runtime text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VyxdErrorText(0, c.module, c.code, text, sizeof text), 0) << std::hex << c.code;
    EXPECT_STREQ(text, c.text);
  }
  // A module that passes the text request on gets its own text.
  EXPECT_EQ(VyxdSendMessage(&chain, VYX_DRV_GET_STRING, r, reinterpret_cast<intptr_t>(text)), 0);
  EXPECT_STREQ(text, "Test source cannot deliver");
  EXPECT_EQ(VyxdSendMessage(&chain, VYX_DRV_GET_STRING, VYX_ERR_CANCEL, reinterpret_cast<intptr_t>(text)), 0);
  EXPECT_STREQ(text, "Operation cancelled");
  EXPECT_EQ(find("QTSINK", VYX_DRV_GET_STRING), nullptr);  // answered at the first module
  // A short buffer is filled and terminated.
  char small[5];
  EXPECT_EQ(VyxdErrorText(0, nullptr, VYX_ERR_NOMEMORY, small, sizeof small), 0);
  EXPECT_STREQ(small, "Out ");
  ASSERT_EQ(VyxdCloseModule(&chain), 0);
  // With the module gone its base names nothing.
  EXPECT_LT(VyxdErrorText(0, nullptr, VyxModuleTextRequest(static_cast<uint16_t>(base)), text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

// Every code the kit and the drivers answer has a text: their own string
// tables hold the device keywords' texts (-4765 multi-feed and the rest);
// the runtime holds the others. An error box never reads "String not found".
TEST(RuntimeTexts, EveryCodeTheDriversAnswerHasAText) {
  const int32_t codes[] = {
      // The scan road, the devices and the kit.
      -4401, -4403, -4405, -4410, -4426, -4429, -4433, -4437, -4464, -4500, -4501, -4502, -4508, -4512, -4515,
      -4522, -4523, -4526, -4536, -4538, -4539,
      // SCSI and still-image command status, device locks.
      -4556, -4557, -4558, -4559, -4560, -4561, -4579, -4602, -4614, -4629, -4630,
      // Network and remote-session channel.
      -4632, -4633, -4634, -4635, -4636, -4637, -4638, -4639, -4640, -4641, -4642, -4643, -4644, -4646, -4648,
      -4649, -4650, -4651,
      // Profiles, the scanner's answers and its warming up.
      -4680, -4681, -4683, -4769, -4802, -4805, -4806, -4807, -4815, -4816};
  for (int32_t code : codes) {
    char text[128] = {};
    EXPECT_EQ(VyxdErrorText(0, nullptr, code, text, sizeof text), 0) << code;
    EXPECT_STRNE(text, "String not found") << code;
    EXPECT_STRNE(text, "") << code;
  }
}

TEST_F(Runtime, BadNamesAnswerClearErrorsAndLeaveNothingLoaded) {
  const std::string longName(VYX_MODULE_NAME_MAX + 1, 'Q');
  const std::string longChain = "QTSRC|" + longName;
  struct Case {
    const char* name;
    int32_t error;
  } cases[] = {
      {"NOSUCHMODULE", VYX_ERR_NOTFOUND},
      {"QTSRC|QTFILT|NOSUCHMODULE", VYX_ERR_NOTFOUND},
      {"", VYX_ERR_PARAM},
      {"QTSRC||QTSINK", VYX_ERR_PARAM},
      {"QTSRC|", VYX_ERR_PARAM},
      {",300", VYX_ERR_PARAM},
      {longChain.c_str(), VYX_ERR_PARAM},
      {"QTNOMAIN", VYX_ERR_NOFUNCTION},
      {"QTSRC|QTNOMAIN", VYX_ERR_NOFUNCTION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VyxModuleStruct record{reinterpret_cast<VyxProc>(1), 99};
    EXPECT_EQ(VyxdLoadModule(nullptr, c.name, &record, 0), c.error);
    EXPECT_EQ(record.entry, nullptr);
    EXPECT_EQ(record.value, 0);
    for (const char* module : {"qtsrc", "qtfilt", "qtsink", "qtnomain"}) EXPECT_FALSE(isLoaded(module)) << module;
  }
  EXPECT_TRUE(qt::events().empty());  // no module got a message
  VyxModuleStruct none{};
  EXPECT_EQ(VyxdLoadModule(nullptr, nullptr, &none, 0), VYX_ERR_PARAM);
  EXPECT_EQ(VyxdCloseModule(&none), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxdStartModule(&none, 0, 0), VYX_ERR_BADHANDLE);
}

TEST_F(Runtime, NamesAreFoundRegardlessOfCaseAndThePassThroughModulesPassData) {
  for (const char* name : {"QTSRC,100|VYXIP|QTSINK", "qtsrc,100|spyqorb|QtSink", "QTSRC,100|VYXIP|SPYQORB|QTSINK"}) {
    SCOPED_TRACE(name);
    qt::clear();
    VyxModuleStruct chain{};
    ASSERT_EQ(VyxdOpenModule(nullptr, name, &chain, 0), 0);
    char buffer[40];
    EXPECT_EQ(VyxdPump(&chain, buffer, sizeof buffer), 0);
    EXPECT_EQ(qt::data("QTSINK"), sourceBytes(100, false));
    EXPECT_EQ(find("QTSINK", VYX_TAG_SET_LONG)->lParam2, 0);  // announcements pass too
    ASSERT_EQ(VyxdCloseModule(&chain), 0);
  }
}

TEST_F(Runtime, ModulesAreLoadedFromAGivenFolder) {
  TempDir empty;
  const std::string modules = std::getenv("VYX_MODULE_DIR");
  struct Case {
    std::string folder;
    int32_t result;
  } cases[] = {
      {modules, 0},
      {modules + "/", 0},
      {"C:\\Program Files\\Brand\\", 0},  // not a folder here: the modules folder
      {empty.path, VYX_ERR_NOTFOUND},          // a folder without the module
  };
  for (const auto& c : cases) {
    VyxModuleStruct chain{};
    EXPECT_EQ(VyxdLoadModule(c.folder.c_str(), "QTSRC|QTSINK", &chain, VYX_LOAD_FOLDER), c.result) << c.folder;
    if (c.result == 0) {
      EXPECT_EQ(VyxdCloseModule(&chain), 0);
    }
  }
  VyxModuleStruct chain{};
  EXPECT_EQ(VyxdLoadModule(nullptr, "QTSRC", &chain, VYX_LOAD_FOLDER), VYX_ERR_PARAM);
  EXPECT_FALSE(isLoaded("qtsrc"));
}

TEST_F(Runtime, AChainLinkedBehindAnotherOpensItsLevelsWithIt) {
  VyxModuleStruct source{}, sink{};
  ASSERT_EQ(VyxdOpenModule(nullptr, "QTSRC,50", &source, 0), 0);
  ASSERT_EQ(VyxdOpenModule(nullptr, "QTFILT|QTSINK", &sink, 0), 0);
  ASSERT_EQ(VyxdSendMessage(&source, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&sink), 0), 0);
  char buffer[32];
  ASSERT_EQ(VyxdPump(&source, buffer, sizeof buffer), 0);
  EXPECT_EQ(qt::data("QTSINK"), sourceBytes(50, true));
  const auto codes = qt::codes("QTSINK");
  for (uint32_t code : {VYX_DRV_SSTACK, VYX_DRV_SPAGE, VYX_DRV_SZONE, VYX_DRV_EZONE, VYX_DRV_EPAGE, VYX_DRV_ESTACK})
    EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 1) << code;
  // The linked chain was in its zone before the source announced its tags.
  EXPECT_LT(position("QTSINK", VYX_DRV_SZONE), position("QTSRC", VYX_TAG_SET_LONG));
  EXPECT_EQ(find("QTSINK", VYX_DRV_SZONE)->level, 3);

  // Unlinked, the source's data go nowhere.
  ASSERT_EQ(VyxdSendMessage(&source, VYX_DRV_SETNEXT, 0, 0), 0);
  qt::clear();
  ASSERT_EQ(VyxdPump(&source, buffer, sizeof buffer), 0);
  EXPECT_TRUE(qt::codes("QTSINK").empty());
  ASSERT_EQ(VyxdCloseModule(&sink), 0);
  ASSERT_EQ(VyxdCloseModule(&source), 0);
}

// An in-process module: the caller's own entry wrapped by the runtime.
std::vector<std::pair<uint32_t, intptr_t>> g_endSeen;
int32_t endFilter(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  g_endSeen.emplace_back(VyxMessageCode(message), lParam2);
  return VyxdDefault(instance, message, lParam1, lParam2);
}

TEST_F(Runtime, InProcessEntryIsWrappedAsAModule) {
  g_endSeen.clear();
  VyxModuleStruct end{}, source{};
  ASSERT_EQ(VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&endFilter), &end, VYX_LOAD_ENTRY), 0);
  struct {
    intptr_t zero;
    void* queue;
  } parameter{0, &parameter};
  ASSERT_EQ(VyxdStartModule(&end, 0, reinterpret_cast<intptr_t>(&parameter)), 0);
  EXPECT_EQ(VyxdStartModule(&end, 0, 0), VYX_ERR_SOFTWARE);  // started once
  ASSERT_EQ(VyxdOpenModule(nullptr, "QTSRC,20", &source, 0), 0);
  ASSERT_EQ(VyxdSendMessage(&source, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&end), 0), 0);
  char buffer[16];
  ASSERT_EQ(VyxdPump(&source, buffer, sizeof buffer), 0);
  ASSERT_EQ(VyxdCloseModule(&source), 0);
  ASSERT_EQ(VyxdCloseModule(&end), 0);

  auto seen = [](uint32_t code) {
    return std::count_if(g_endSeen.begin(), g_endSeen.end(), [&](auto& p) { return p.first == code; });
  };
  auto sdriver = std::find_if(g_endSeen.begin(), g_endSeen.end(), [](auto& p) { return p.first == VYX_DRV_SDRIVER; });
  ASSERT_NE(sdriver, g_endSeen.end());
  EXPECT_EQ(sdriver->second, reinterpret_cast<intptr_t>(&parameter));
  EXPECT_EQ(seen(VYX_DRV_SZONE), 1);
  EXPECT_EQ(seen(VYX_DRV_DATA), 2);  // 16 + 4 bytes
  EXPECT_EQ(seen(VYX_DRV_EDRIVER), 1);
}

TEST_F(Runtime, DriverIsCalledWithItsHandleBlockAndScannedOnePageAtATime) {
  qt::set("QTDRV.bytes", 20000);
  VyxModuleStruct driver{};
  ASSERT_EQ(VyxaLoadOpen(0, "QTDRV", &driver, 0), 0);
  const qt::Event* open = find("QTDRV", VYX_DRV_NDRIVER);
  ASSERT_NE(open, nullptr);
  const void* block = nullptr;
  for (const auto& e : qt::events())
    if (e.message == VYX_DRV_SET_ERROR) block = e.instance;
  ASSERT_NE(block, nullptr);
  ASSERT_NE(block, open->instance);  // from now on the handle block is the instance
  const qt::Event* setError = find("QTDRV", VYX_DRV_SET_ERROR);
  const uint16_t base = VyxLow16(setError->lParam1);
  EXPECT_NE(base, 0);
  EXPECT_EQ(setError->errorBase, base);  // kept at offset 44 of the block

  qt::events().clear();
  std::vector<char> buffer(8192);
  ASSERT_EQ(VyxaScanPage(&driver, buffer.data(), 8192), 0);
  const std::vector<uint32_t> expected = {1297, 1298, 1314, 1299, 1539, 1536, 1538, 1538, 1538, 1538, 1331, 1330, 1329};
  EXPECT_EQ(qt::codes("QTDRV"), expected);
  for (const auto& e : qt::events()) EXPECT_EQ(e.instance, block) << e.message;
  EXPECT_EQ(find("QTDRV", VYX_DRV_DATA)->lParam1, 8192);

  // Default processing accepts the handle block as instance.
  EXPECT_EQ(VyxdDefault(const_cast<void*>(block), VYX_DRV_STACK, 1, 0), 0);
  // The error text operation accepts it too: its first 16 bytes are a record.
  char text[64];
  EXPECT_EQ(VyxaErrorText(0, block, VYX_ERR_NOPAGE, text, sizeof text), 0);
  EXPECT_STREQ(text, "Test driver has no paper");
  EXPECT_EQ(VyxaErrorText(0, &driver, VYX_ERR_NOPAGE, text, sizeof text), 0);
  EXPECT_STREQ(text, "Test driver has no paper");
  EXPECT_EQ(VyxaErrorText(0, nullptr, VYX_ERR_NOPAGE, text, sizeof text), 0);
  EXPECT_STREQ(text, "No page in the scanner");
  EXPECT_EQ(VyxaErrorText(0, nullptr, VyxModuleTextRequest(base), text, sizeof text), 0);
  EXPECT_STREQ(text, "QTDRV Version 2.0.0.1");

  // A page that is not there ends the sequence; the stack is still ended.
  qt::events().clear();
  qt::set("QTDRV.nopage", 1);
  const int32_t r = VyxaScanPage(&driver, buffer.data(), 8192);
  EXPECT_EQ(VyxPlainError(r), VYX_ERR_NOPAGE);
  EXPECT_EQ(qt::codes("QTDRV"), (std::vector<uint32_t>{1297, 1298, 1314, 1330, 1329}));

  ASSERT_EQ(VyxaCloseModule(&driver), 0);
  EXPECT_EQ(qt::codes("QTDRV").back(), VYX_DRV_EDRIVER);
  EXPECT_FALSE(isLoaded("qtdrv"));
}

TEST_F(Runtime, ANegativeOpenLeavesNoHandleAndNothingLoaded) {
  qt::set("QTDRV.failopen", 1);
  VyxModuleStruct driver{};
  EXPECT_EQ(VyxaLoadOpen(0, "QTDRV", &driver, 0), VYX_ERR_NOMEMORY);
  EXPECT_EQ(driver.entry, nullptr);
  EXPECT_EQ(driver.value, 0);
  EXPECT_FALSE(isLoaded("qtdrv"));
  for (const auto& e : qt::events()) EXPECT_NE(e.instance, reinterpret_cast<const void*>(0x1234)) << e.message;
  EXPECT_EQ(qt::codes("QTDRV").back(), VYX_DRV_EDRIVER);
}

TEST_F(Runtime, SendDataReachesWhatFollowsTheModule) {
  VyxModuleStruct chain{};
  ASSERT_EQ(VyxdOpenModule(nullptr, "QTSRC|QTSINK", &chain, 0), 0);
  const void* source = find("QTSRC", VYX_DRV_SDRIVER)->instance;
  const char bytes[] = "abc";
  EXPECT_EQ(VyxdSendData(const_cast<void*>(source), 3, bytes), 0);
  EXPECT_EQ(qt::data("QTSINK"), "abc");
  EXPECT_EQ(VyxdSendData(const_cast<void*>(source), -1, bytes), VYX_ERR_PARAM);
  int notAnInstance = 0;
  EXPECT_EQ(VyxdSendData(&notAnInstance, 3, bytes), VYX_ERR_BADHANDLE);
  ASSERT_EQ(VyxdCloseModule(&chain), 0);
  EXPECT_EQ(VyxdSendData(const_cast<void*>(source), 3, bytes), VYX_ERR_BADHANDLE);  // closed
}

TEST_F(Runtime, ApplicationSelectsADriverByName) {
  char name[128] = "x";
  unsetenv("VYX_DRIVER");
  EXPECT_EQ(VyxaStart(), 0);
  EXPECT_EQ(VyxaSelectDriverName("NOSUCHDRIVER"), VYX_ERR_NOTFOUND);
  EXPECT_EQ(VyxaSelectDriver(0, -1, 0), VYX_ERR_CANCEL);
  setenv("VYX_DRIVER", "QTDRV", 1);
  EXPECT_EQ(VyxaDriverName(0, name), 0);
  EXPECT_STREQ(name, "QTDRV");
  EXPECT_EQ(VyxaSelectDriverName("qtsrc"), 0);
  EXPECT_EQ(VyxaDriverName(0, name), 0);
  EXPECT_STREQ(name, "qtsrc");
  unsetenv("VYX_DRIVER");
  EXPECT_EQ(VyxaEnd(), 0);
}

TEST_F(Runtime, OperationsAreReachableByOrdinal) {
  struct Case {
    const char* library;
    WORD ordinal;
    const char* name;
  } cases[] = {
      {"rtdispatch", 23, "VyxdDefault"}, {"rtdispatch", 29, "VyxdLoadModule"}, {"rtdispatch", 70, "VyxdStartModule"},
      {"rtdispatch", 30, "VyxdCloseModule"}, {"rtdispatch", 1, "VyxdAlloc"}, {"rtdispatch", 4, "VyxdFree2"},
      {"rtdispatch", 6, "VyxdReAlloc2"}, {"rtdispatch", 28, "VyxdErrorText"}, {"rtdispatch", 184, "VyxdToWide"},
      {"rtdispatch", 421, "VyxdSendData"}, {"rtdispatch2", 35, "VyxaScanPage"}, {"rtdispatch2", 71, "VyxaLoadOpen"},
      {"rtdispatch2", 73, "VyxaStart"}, {"rtdispatch2", 161, "VyxaSelectDriver"}, {"rtdispatch2", 28, "VyxaErrorText"},
      {"rtdispatch", 88, "VyxdStreamOpen"}, {"rtdispatch", 89, "VyxdStreamRead"}, {"rtdispatch", 90, "VyxdStreamClose"},
      {"rtpagemem", 19, "VyxpPageStoreHuge"}, {"rtpagemem", 26, "VyxpPageCount"},
      {"rtlocale", 64, "VyxlLookup"}, {"rtlocale", 67, "VyxlCopy"}, {"rtlocale", 61, "VyxlLanguage"},
      {"rtlocale", 68, "VyxlLocaliseDialog"}, {"rtlocale", 21, "VyxlDialogBox"}, {"rtlocale", 10, "VyxlOpenFile"},
  };
  for (const auto& c : cases) {
    HMODULE module = LoadLibraryA(c.library);
    ASSERT_NE(module, nullptr) << c.library;
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(c.ordinal));
    EXPECT_NE(byOrdinal, nullptr) << c.library << " " << c.ordinal;
    EXPECT_EQ(byOrdinal, GetProcAddress(module, c.name)) << c.name;
    FreeLibrary(module);
  }
}

}  // namespace

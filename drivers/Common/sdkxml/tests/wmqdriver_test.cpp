// The scanner-library link: loading from the model's folder, the reply
// copies, replies kept per thread, serialised calls, and a real round trip
// through the simulated scanner.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>

#include "install.h"
#include "ownroot.h"
#include "sdkxml/wmqdriver.h"
#include "trace.h"
#include "win32/folders.h"
#include "win32/module.h"

namespace {

namespace fs = std::filesystem;

class WmqDriverTest : public OwnRootTest {
 protected:
  // The library has to be in place before Load is called: Load looks for model "test" in
  // varnu/wmq_test/lib under the system folder, which is also where the installed copy is found by
  // path in these tests.
  std::string Install(const char* testlib, const char* name) { return InstallTestLib(testlib, name); }
  // A link with the echoing library loaded.
  void Open(CWmqDriver& link) {
    Install("wmq_echo", "driver.dll");
    // An ASSERT here returns from this helper alone, so after a failed load the calling test still
    // runs on with a link that is not open.
    ASSERT_TRUE(link.Load("test", "driver.dll", "DriverEntry"));
    ASSERT_TRUE(link.IsOpen());
  }
};

TEST_F(WmqDriverTest, RepliesAreCopiedToTheStartOfTheStream) {
  CWmqDriver link;
  Open(link);
  CMemoryStream mine(1024);
  // For "len:10" the library answers ten 'x'. With a stream given, Call copies the reply there and
  // returns the stream's own buffer, so the result stays good only as long as the stream does.
  const char* reply = link.Call("len:10", &mine);
  ASSERT_EQ(reply, reinterpret_cast<const char*>(mine.GetBuffer()));
  EXPECT_EQ(std::string(reply), std::string(10, 'x'));
  EXPECT_EQ(mine.GetSize(), 11u) << "n characters take n + 1 bytes";
  link.Call("len:3", &mine);
  // The length 11 is spelled out because the text holds a NUL in its middle. The short reply
  // writes "xxx" and its NUL over the first four bytes; six old 'x' and the old NUL remain, 4 + 6
  // + 1 = 11. GetSize therefore does not tell the length of the last reply; its NUL does.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mine.GetBuffer()), 11),
            std::string("xxx\0xxxxxx\0", 11))
      << "a shorter reply overwrites the start";
  EXPECT_EQ(mine.GetSize(), 11u);

  // The library returns a null pointer for this request. Call turns it into an empty text, so a
  // null from Call is left to mean that the link is not open.
  const char* empty = link.Call("null", &mine);
  ASSERT_NE(empty, nullptr) << "a null reply is an empty text";
  EXPECT_STREQ(empty, "");
}

TEST_F(WmqDriverTest, OwnReplyAndCallersStream) {
  CWmqDriver link;
  EXPECT_EQ(link.GetReplyText(), nullptr) << "nothing held yet";
  CMemoryStream mine(1024);
  // A call on a link that is not open touches neither the stream nor the held reply.
  EXPECT_EQ(link.Call("early", &mine), nullptr) << "not open";
  EXPECT_EQ(mine.GetSize(), 0u);
  EXPECT_EQ(link.GetReplyText(), nullptr);

  Open(link);
  const char* own = link.Call("first");
  EXPECT_STREQ(own, "first");
  // Without a stream the link holds the copy itself, and Call returns the same pointer that
  // GetReplyText gives afterwards.
  EXPECT_EQ(link.GetReplyText(), own);
  link.Call("second", &mine);
  EXPECT_STREQ(link.GetReplyText(), "first") << "a caller's stream leaves the link's reply";
  // Requests travel as UTF-8.
  EXPECT_STREQ(link.Call("caf\xC3\xA9"), "caf\xC3\xA9");
  // SetReply puts a text in the place of the held reply without asking the library.
  link.SetReply("cached reply");
  EXPECT_STREQ(link.GetReplyText(), "cached reply");
  link.Close();
  EXPECT_STREQ(link.GetReplyText(), "cached reply") << "Close keeps the reply";
  // Only the null result shows that this call failed: GetReplyText still gives the older text, so
  // it cannot serve as a check.
  EXPECT_EQ(link.Call("after close"), nullptr);
  EXPECT_STREQ(link.GetReplyText(), "cached reply");
}

TEST_F(WmqDriverTest, LoadingTracesAndKeepsAnOpenLibrary) {
  // The trace file is set before the first Load, since the lines counted below are written while
  // loading.
  TraceFile trace;
  const std::string path = Install("wmq_echo", "driver.dll");
  // The second library really exists, so the missing second "Loading" line below comes from the
  // open link and not from a file that could not be found.
  Install("wmq_echo", "other.dll");
  CWmqDriver link;
  ASSERT_TRUE(link.Load("test", "driver.dll", "DriverEntry"));
  const std::string system = scannertest::systemFolder();
  EXPECT_EQ(trace.count("CWmqDriver::Loading " + system + "\\varnu\\wmq_test\\lib\\driver.dll"), 1u) << trace.text();
  EXPECT_EQ(trace.count("CWmqDriver::Load succeeded"), 1u);
  // The entry's whole address.
  HMODULE module = GetModuleHandleA(path.c_str());
  // GetModuleHandleA finds only modules that are already loaded, so a handle here shows that Load
  // took the file at exactly this path.
  ASSERT_NE(module, nullptr);
  char address[64];
  // Eight digits are the least width, not a limit: a longer address is printed whole, and a null
  // one gives 0x00000000, the text the next test expects.
  std::snprintf(address, sizeof address, "0x%08llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(GetProcAddress(module, "DriverEntry"))));
  EXPECT_EQ(trace.count(std::string("CWmqDriver::Entry point address for \"DriverEntry\" is ") + address), 1u)
      << trace.text();

  EXPECT_TRUE(link.Load("test", "other.dll", "DriverEntry")) << "an open link answers true";
  EXPECT_EQ(trace.count("CWmqDriver::Loading "), 1u) << "and loads nothing";
  EXPECT_EQ(GetModuleHandleA(Install("wmq_echo", "third.dll").c_str()), nullptr);
}

TEST_F(WmqDriverTest, ExtensionWithoutEntryFallsBackToTheDriver) {
  TraceFile trace;
  // This library exports DriverEntryMissing and no DriverEntry, so the file itself loads and only
  // the lookup of the entry fails.
  const std::string ext = Install("wmq_noentry", "driverext.dll");
  Install("wmq_echo", "driver.dll");
  CWmqDriver link;
  EXPECT_FALSE(link.Load("test", "driverext.dll", "DriverEntry"));
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(trace.count("CWmqDriver::Entry point address for \"DriverEntry\" is 0x00000000"), 1u) << trace.text();
  EXPECT_EQ(GetModuleHandleA(ext.c_str()), nullptr) << "unloaded again";
  // The failed load leaves the link ready for another Load; this is what lets a caller try the
  // extension first and the driver after it.
  ASSERT_TRUE(link.Load("test", "driver.dll", "DriverEntry"));
  EXPECT_STREQ(link.Call("hello"), "hello");
}

TEST_F(WmqDriverTest, MissingLibraryAndClosingAnUnloadedLink) {
  TraceFile trace;
  CWmqDriver link;
  EXPECT_FALSE(link.Load("test", "missing.dll", "DriverEntry"));
  // 0x7e is the Windows error for a module that was not found.
  EXPECT_EQ(trace.count("CWmqDriver::Load failed. GetLastError(0x7e) means: (0x7e)"), 0u)
      << "the message text only, no code prefix";
  EXPECT_EQ(trace.count("CWmqDriver::Load failed. GetLastError(0x7e) means: The specified module could not be found."),
            1u)
      << trace.text();
  EXPECT_EQ(trace.count("CWmqDriver::Close("), 0u) << "a failed load has nothing to close";
  link.SetReply("kept");
  // Close on a link that never loaded still writes its trace line, with a null module, and leaves
  // the reply set before it.
  link.Close();
  EXPECT_EQ(trace.count("CWmqDriver::Close(0x00000000)"), 1u) << trace.text();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_STREQ(link.GetReplyText(), "kept");
}

TEST_F(WmqDriverTest, EachThreadReadsItsOwnReply) {
  CWmqDriver link;
  Open(link);
  std::atomic<int> wrong{0};
  // The latch holds both threads back until each has arrived, so their calls really run side by
  // side.
  std::latch start(2);
  auto run = [&](char who) {
    start.arrive_and_wait();
    for (int i = 0; i < 300; ++i) {
      // Requests such as "a-17" differ by thread and by round, so neither the other thread's reply
      // nor an older one of the same thread can pass for the right one.
      const std::string request = std::string(1, who) + "-" + std::to_string(i);
      link.Call(request.c_str());
      // Yielding between the call and the read gives the other thread time to overwrite the reply,
      // were it shared.
      std::this_thread::yield();
      const char* mine = link.GetReplyText();
      if (!mine || request != mine) ++wrong;
    }
  };
  std::thread a(run, 'a'), b(run, 'b');
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  // The count lives in the loaded library, so it is read while the link is still open, and after
  // both joins, when no call is running.
  auto overlaps = reinterpret_cast<int (*)()>(
      GetProcAddress(GetModuleHandleA((scannertest::systemFolder() + "/varnu/wmq_test/lib/driver.dll").c_str()),
                     "TestOverlaps"));
  ASSERT_NE(overlaps, nullptr);
  EXPECT_EQ(overlaps(), 0) << "calls into the library never overlap";
  // The main thread has no reply of its own yet; another thread's SetReply
  // stays with that thread.
  EXPECT_EQ(link.GetReplyText(), nullptr);
  std::thread([&] { link.SetReply("elsewhere"); }).join();
  EXPECT_EQ(link.GetReplyText(), nullptr);
}

TEST_F(WmqDriverTest, SimulatedScannerAnswersATask) {
  scannertest::installScanner("t6100", "driver", "sheets = 2\n");
  CWmqDriver link;
  ASSERT_TRUE(link.Load("t6100", "driver.dll", "DriverEntry"));
  const std::string open =
      scannertest::frameTask(1, "<interfaceopen>\n\t<callername>qorb</callername>\n</interfaceopen>\n");
  const std::string reply = link.Call(open.c_str());
  EXPECT_NE(reply.find("<reportstatus>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("success"), std::string::npos) << reply;
  EXPECT_NE(reply.find("eventname"), std::string::npos) << reply;
  const std::string begin = scannertest::frameTask(
      2, "<sessionbegin>\n\t<monitorbuttonevents>false</monitorbuttonevents>\n\t<language>auto</language>\n"
         "\t<ui>none</ui>\n\t<compressionallowed>true</compressionallowed>\n</sessionbegin>\n");
  ASSERT_NE(std::string(link.Call(begin.c_str())).find("<status>success</status>"), std::string::npos);

  // Two threads at once, each reading its own kind of reply.
  std::atomic<int> wrong{0};
  std::latch start(2);
  auto run = [&](const char* id, bool language) {
    start.arrive_and_wait();
    for (unsigned i = 0; i < 40; ++i) {
      // Both threads use the task numbers 100 to 139, so the number does not tell their replies
      // apart; the text has to.
      const std::string task =
          scannertest::frameTask(100 + i, std::string("<get>\n\t<id>") + id + "</id>\n</get>\n");
      link.Call(task.c_str());
      // The reply is read through GetReplyText and not from the result of Call, because the text
      // kept for each thread is what is tested.
      const std::string mine = link.GetReplyText();
      // The language thread must find "en_usa" and the event list thread must not; a mismatch
      // either way means that a thread read the other's reply.
      if ((mine.find("en_usa") != std::string::npos) != language ||
          mine.find("<status>success</status>") == std::string::npos)
        ++wrong;
    }
  };
  std::thread a(run, "language", true), b(run, "eventlist", false);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  link.Close();
  EXPECT_FALSE(link.IsOpen());
}

}  // namespace

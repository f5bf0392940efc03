// The XML device on its own: the known models, the device list, the work
// folder, the simulated open, and the device events from a small library
// that answers chosen event lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ownroot.h"
#include "recorder.h"
#include "sdklib/settings.h"
#include "sdkxml/wmqhandlers.h"
#include "trace.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace {

// The known models are one list shared by the whole process, so they are cleared before and after
// each test; otherwise the outcome would depend on which tests ran earlier.
class XmlDeviceTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    SDKXmlDeviceC::ForgetKnownModels();
  }
  void TearDown() override {
    SDKXmlDeviceC::ForgetKnownModels();
    OwnRootTest::TearDown();
  }
};

std::vector<std::string> Models(SDKXmlDeviceC& device) { return device.GetKnownModels(); }

TEST_F(XmlDeviceTest, KnownModelsFromACommaSeparatedText) {
  struct Case {
    const char* text;
    std::vector<std::string> models;
  };
  // Empty pieces between commas or after the last one are dropped, but a wholly empty text gives
  // one empty name. A blank before a comma belongs to the piece, so "A , B" keeps "A " with its
  // blank.
  const Case cases[] = {
      {"A,B", {"A", "B"}},
      {"A , B", {"A ", "B"}},  // blanks after a comma are skipped, pieces not trimmed
      {"A,,B", {"A", "B"}},
      {"A,", {"A"}},
      {"", {""}},
      {"VARNU T6100 Scanner,VARNU T6260 Scanner", {"VARNU T6100 Scanner", "VARNU T6260 Scanner"}},
  };
  for (const Case& c : cases) {
    // AddKnownModels fills only an empty list, so without this each later case would still see the
    // models of the first.
    SDKXmlDeviceC::ForgetKnownModels();
    RecordingDevice device;
    device.AddKnownModels(c.text);
    EXPECT_EQ(Models(device), c.models) << c.text;
  }
}

TEST_F(XmlDeviceTest, ModelsAreAddedOnlyToAnEmptyListAndOnlyOnce) {
  RecordingDevice device;
  device.AddKnownModels("A,B");
  // The list already has entries, so the whole text is ignored, even a name that would be new.
  device.AddKnownModels("C");
  EXPECT_EQ(Models(device), (std::vector<std::string>{"A", "B"}));
  // AddKnownModel, unlike AddKnownModels, also extends a filled list: it answers 1 for a name
  // already there and 0 for one it has added.
  EXPECT_EQ(device.AddKnownModel("B"), 1);
  EXPECT_EQ(Models(device), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(device.AddKnownModel("C"), 0);
  EXPECT_EQ(Models(device), (std::vector<std::string>{"A", "B", "C"}));
  RecordingDevice other;
  EXPECT_EQ(Models(other), Models(device)) << "one list for the process";
}

TEST_F(XmlDeviceTest, FindModelLibraryTakesTheFirstModelHoldingTheName) {
  RecordingDevice device;
  device.AddKnownModels("VARNU T6100 Scanner,VARNU T6260 Scanner");
  // The name is looked for inside each model's text, with case respected, and the first match in
  // list order wins: "VARNU" is in both and gives the T6100. The empty name finds nothing,
  // although every text contains it.
  const std::pair<const char*, const char*> cases[] = {
      {"T6100", "VARNU T6100 Scanner"}, {"t6100", ""},  {"VARNU T6260 Scanner", "VARNU T6260 Scanner"},
      {"VARNU", "VARNU T6100 Scanner"}, {"T6310", ""},  {"", ""},
  };
  for (const auto& [name, model] : cases) EXPECT_EQ(device.FindModelLibrary(name), model) << name;
  EXPECT_FALSE(device.SelectModel("T6310"));
  EXPECT_STREQ(device.GetDeviceName(), "") << "an unknown model chooses nothing";
}

TEST_F(XmlDeviceTest, TheSimulatedDeviceListsTheKnownModelsInTheOrderOfTheirNumbersAsTexts) {
  RecordingDevice device;
  device.AddKnownModels("m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11");
  // Opening "None" makes the device simulated; only then does the list come from the known models,
  // as the next test shows.
  device.Open("None");
  char buffer[256];
  // The filling with 'x' makes visible which bytes GetDeviceList wrote.
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(device.GetDeviceList(buffer, sizeof buffer), 0);
  std::vector<std::string> names;
  // Each name ends with its own NUL and an empty name ends the list, so the walk stops at the
  // first NUL that stands where a name would begin.
  for (const char* at = buffer; *at; at += std::strlen(at) + 1) names.emplace_back(at);
  EXPECT_EQ(names, (std::vector<std::string>{"m1", "m10", "m11", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"}));
  // m1 to m9 take 3 bytes each and m10 and m11 take 4 each, 27 + 8 = 35. The closing NULs are thus
  // bytes 35 and 36, and byte 37 must still be 'x'.
  const size_t end = 9 * 3 + 2 * 4;  // the eleven names with their NULs
  EXPECT_EQ(buffer[end], 0) << "two more NULs after the last name";
  EXPECT_EQ(buffer[end + 1], 0);
  EXPECT_EQ(buffer[end + 2], 'x') << "nothing written past the list";

  // A buffer too small receives the empty list.
  char small[8];
  std::memset(small, 'x', sizeof small);
  // The list needs 37 bytes and 8 are given. The call fails as a whole: no part of the names is
  // written, only the two NULs of an empty list.
  EXPECT_EQ(device.GetDeviceList(small, sizeof small), -1);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[1], 0);
  EXPECT_EQ(small[2], 'x');
}

TEST_F(XmlDeviceTest, WithoutStillImageDevicesTheListIsEmpty) {
  RecordingDevice device;
  device.AddKnownModels("VARNU T6100 Scanner");
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // The known model is not listed, because this device was not opened as a simulated one. Even on
  // failure the buffer holds a valid empty list.
  EXPECT_EQ(device.GetDeviceList(buffer, sizeof buffer), -1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0);
}

TEST_F(XmlDeviceTest, TheWorkFolderLivesUnderTheCommonApplicationData) {
  RecordingDevice device;
  // Collects every folder below the test's root, so that comparing two results shows whether a
  // call created one.
  const auto folders = [&] {
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
      if (entry.is_directory()) all.push_back(entry.path().string());
    return all;
  };
  const std::vector<std::string> before = folders();
  EXPECT_EQ(device.GetWorkFolder(), "") << "no folder name";
  EXPECT_EQ(folders(), before) << "nothing is created";

  // The empty answer given before was not kept: once a name is set, the same device finds its
  // folder.
  device.SetFolderName("drvcore");
  const std::string folder = device.GetWorkFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(std::filesystem::path(folder).filename(), "drvcore");
  EXPECT_EQ(std::filesystem::path(folder).parent_path().filename(), "QORB Drivers");
  // A folder name has to be set before the first successful GetWorkFolder; a later one has no
  // effect.
  device.SetFolderName("other");
  EXPECT_EQ(device.GetWorkFolder(), folder) << "kept once known";
}

TEST_F(XmlDeviceTest, NoneInAnyCaseMakesTheDeviceSimulatedWithoutATask) {
  for (const char* name : {"None", "none", "NONE"}) {
    RecordingDevice device;
    device.Open(name);
    EXPECT_TRUE(device.GetSimulate()) << name;
    EXPECT_TRUE(device.IsConnected()) << name;
    EXPECT_FALSE(device.IsLibraryLoaded()) << name;
    // The recorder notes each task that reaches the pass-through, so an empty list shows that
    // opening sent nothing.
    EXPECT_TRUE(device.tasks.empty()) << name;
    device.Close();
    EXPECT_FALSE(device.IsConnected());
  }
}

TEST_F(XmlDeviceTest, NetworkAndRemoteSessionNamesGoToTheNetworkDevice) {
  // A device without a driver: no tag allows remote-session connections,
  // and an address without a port is unusable (the network device's tests
  // connect, sdklib/tests/netdevice_test.cpp).
  struct Case {
    const char* name;
    int32_t error;
  } cases[] = {{"Network - 127.0.0.1:0\\T6100", -4646}, {"network - x", -4646}, {"Citrix", -4651}, {"CITRIX client", -4651}};
  for (const Case& c : cases) {
    const char* name = c.name;
    RecordingDevice device;
    // Open reports a failure by throwing the error number. If it returned normally, error would
    // stay 0 and the comparison below would fail.
    int32_t error = 0;
    try {
      device.Open(name);
    } catch (int32_t e) {
      error = e;
    }
    EXPECT_EQ(error, c.error) << name;
    // A failed open leaves the device neither connected nor marked as a network client.
    EXPECT_FALSE(device.IsConnected()) << name;
    EXPECT_FALSE(device.IsNetworkClient()) << name;
    EXPECT_TRUE(device.tasks.empty()) << name;
  }
}

TEST_F(XmlDeviceTest, ALocalNameWithoutAStillImageDeviceIsNoScanner) {
  RecordingDevice device;
  device.AddKnownModels("VARNU T6100 Scanner");
  // "network" and "Networks" are local names here: without the " - " and an address after it, the
  // word does not lead to the network device, as "network - x" does in the test before.
  for (const char* name : {"STI - 0001", "network", "Networks"}) {
    int32_t error = 0;
    try {
      device.Open(name);
    } catch (int32_t e) {
      error = e;
    }
    EXPECT_EQ(error, -4405) << name;
  }
  // The access object outlives the failed open; it simply holds no device names.
  ASSERT_NE(device.GetStiIo(), nullptr) << "the still-image access object was made";
  EXPECT_TRUE(device.GetStiIo()->m_DeviceNames.empty());
  EXPECT_FALSE(device.UsesAspi());
  EXPECT_FALSE(device.GetSimulate());
}

// --- Device events ---------------------------------------------------------------

// While a reply reader lasts, the tasks of its thread have their replies
// read by its handler, once, and the scope tells which text that was; the
// tasks of another thread, and those after the scope, keep handlers of
// their own.
TEST_F(XmlDeviceTest, AReplyReaderReadsTheRepliesOfItsThreadsTasks) {
  InstallTestLib("wmq_echo", "driver.dll");
  SDKXmlDeviceC device;
  ASSERT_TRUE(device.GetLink().Load("test", "driver.dll", "DriverEntry"));
  // Counts the element ends this handler sees, which tells whether a reply was read by it, and how
  // often.
  struct Counting : CWmqStatusHandler {
    using CWmqStatusHandler::CWmqStatusHandler;
    int OnElementEnd(const char* name) override {
      ++ends;
      return CWmqStatusHandler::OnElementEnd(name);
    }
    int ends = 0;
  } handler(&device);
  // The echoing library answers each task with its own text.
  auto run = [&](const std::string& body) {
    // Four NULs follow the task's text. The library takes the request as a C string, so its echo
    // ends before them.
    const std::string task = "<task>" + body + "</task>" + std::string(4, '\0');
    return device.Execute(task.c_str(), nullptr, 0, 0);
  };
  const std::string failed = "<reportstatus><status>fail</status></reportstatus>";
  {
    SDKXmlDeviceC::ReplyReaderScope reader(handler);
    EXPECT_NE(run(failed + "<getoutput/>"), 0u) << "the status is the reader's";
    const int read = handler.ends;
    // Exactly four means that the reply was parsed once; a second pass by the same handler would
    // give eight.
    EXPECT_EQ(read, 4) << "status, reportstatus, getoutput, task";
    // It starts as a failure, so the S_OK below must have come from Read.
    HRESULT result = E_FAIL;
    // Read answers true only for the text this scope has already read and hands over the result of
    // that reading. For another text or for null it answers false, and the caller has to parse for
    // itself.
    EXPECT_TRUE(reader.Read(device.GetReply(), result));
    EXPECT_EQ(result, S_OK);
    EXPECT_FALSE(reader.Read("<task></task>", result));
    EXPECT_FALSE(reader.Read(nullptr, result));
    // The other thread's task still fails as it should, through a handler of its own, while this
    // thread's count stays put.
    std::thread([&] { EXPECT_NE(run(failed), 0u); }).join();
    EXPECT_EQ(handler.ends, read) << "another thread's task";
    // The same handler saw "fail" just before, yet this task succeeds: the old status does not
    // carry over to the next reply. The two new ends are those of get and task.
    EXPECT_EQ(run("<get/>"), 0u) << "a reply without a status is a success";
    EXPECT_EQ(handler.ends, read + 2);
  }
  EXPECT_NE(run(failed), 0u);
  // Four ends from the first task and two from the second; the failing task after the scope adds
  // none.
  EXPECT_EQ(handler.ends, 6) << "after the scope";
}

// Plays the scanner's side by hand: a text queued in the library is its next event list, and the
// named event tells the device's thread to fetch it.
class EventTest : public XmlDeviceTest {
 protected:
  void SetUp() override {
    XmlDeviceTest::SetUp();
    const std::string library = InstallTestLib("wmq_events", "driver.dll");
    ASSERT_TRUE(device_.GetLink().Load("test", "driver.dll", "DriverEntry"));
    HMODULE module = GetModuleHandleA(library.c_str());
    queue_ = reinterpret_cast<void (*)(const char*)>(GetProcAddress(module, "TestQueueReply"));
    ASSERT_NE(queue_, nullptr);
    // The process id in the name keeps test programs that run at the same time from signalling
    // each other.
    name_ = "vyxtest.events." + std::to_string(getpid());
    // The event must exist before StartEventHandler, because the device opens it by name and
    // starts no thread when that fails. It resets itself, so one SetEvent releases one wait.
    event_ = CreateEventA(nullptr, FALSE, FALSE, name_.c_str());
    ASSERT_NE(event_, nullptr);
    device_.SetEventName(name_.c_str());
  }
  void TearDown() override {
    // The thread is ended before the handle is closed, so it is gone by the time its event goes
    // away.
    device_.StartEventHandler(false);
    CloseHandle(event_);
    XmlDeviceTest::TearDown();
  }
  // The library's next event list, and its event.
  void Fire(const char* list) {
    // The list is queued before the event is set; in the other order the thread could wake, ask
    // the library and get an empty text.
    queue_(list);
    SetEvent(event_);
  }

  // The trace stands before the device so that it is destroyed after it; what the device writes
  // while it is being destroyed still goes to this file.
  TraceFile trace_;
  RecordingDevice device_;
  void (*queue_)(const char*) = nullptr;
  std::string name_;
  HANDLE event_ = nullptr;
};

TEST_F(EventTest, EachImageEventOfAListSignalsTheImageEvent) {
  device_.StartEventHandler(true);
  ASSERT_TRUE(device_.IsEventThreadRunning());
  Fire("<event>imageavailable</event>\n<event>imageavailable</event>\n");
  // The long limit only keeps a broken test from hanging; the wait ends as soon as the image event
  // is signalled.
  EXPECT_EQ(device_.WaitForAvailableImage(60000), 0u);
  EXPECT_TRUE(device_.HasWaitedForImage());
  // Stopping first makes the counts reliable: the thread has ended and written its last line by
  // then.
  device_.StartEventHandler(false);
  EXPECT_EQ(trace_.count("DriverEventHandler::Setting imageavailable event"), 2u);
  EXPECT_EQ(trace_.count("DriverEvent fired"), 1u);
  EXPECT_EQ(trace_.count("DriverEventHandler::ended"), 1u);
  EXPECT_TRUE(device_.IsOnline());
}

TEST_F(EventTest, OfflineClearsTheOnlineFlagAndWakesTheWaiter) {
  device_.StartEventHandler(true);
  Fire("<event>deviceoffline</event>");
  // The wait gives the same 0 as for an image, so a caller has to look at IsOnline to learn that
  // the device has gone.
  EXPECT_EQ(device_.WaitForAvailableImage(60000), 0u) << "the thread still runs: its signal woke the wait";
  EXPECT_FALSE(device_.IsOnline());
  device_.StartEventHandler(false);
  EXPECT_EQ(trace_.count("Setting imageavailable event"), 0u);
}

TEST_F(EventTest, AnOnlineEventBeforeAnImageEventIsPassedOver) {
  // The flag starts as offline, so any online event that is taken into account will show.
  device_.SetOnline(false);
  device_.StartEventHandler(true);
  Fire("<event>deviceonline</event><event>imageavailable</event>");
  EXPECT_EQ(device_.WaitForAvailableImage(60000), 0u);
  // A second list, served only after the first was scanned to its end.
  Fire("<event>imageavailable</event>");
  EXPECT_EQ(device_.WaitForAvailableImage(60000), 0u);
  EXPECT_FALSE(device_.IsOnline()) << "the cursor moved past the online event";

  Fire("<event>imageavailable</event><event>deviceonline</event>");
  // This wait can end while the thread is still busy with the rest of the list. Only the answer to
  // the next list proves that the online event after the image has been handled.
  EXPECT_EQ(device_.WaitForAvailableImage(60000), 0u);
  Fire("<event>imageavailable</event>");
  EXPECT_EQ(device_.WaitForAvailableImage(60000), 0u);
  EXPECT_TRUE(device_.IsOnline()) << "an online event after the image event counts";
  device_.StartEventHandler(false);
  // Four lists were fired with one image event each.
  EXPECT_EQ(trace_.count("Setting imageavailable event"), 4u);
}

TEST_F(EventTest, AfterTheThreadEndedTheWaitAnswersAtOnce) {
  device_.StartEventHandler(true);
  device_.StartEventHandler(false);
  EXPECT_FALSE(device_.IsEventThreadRunning());
  // The ending thread signals the image event once more, so that nobody is left waiting. The first
  // wait uses up that signal; the second finds no thread running and answers WAIT_TIMEOUT at once,
  // even with the endless limit of -1.
  EXPECT_EQ(device_.WaitForAvailableImage(-1), 0u) << "the thread's last signal";
  EXPECT_EQ(trace_.count("WaitForAvailableImage(-1) - got an image"), 1u);
  EXPECT_TRUE(device_.HasWaitedForImage());
  EXPECT_EQ(device_.WaitForAvailableImage(-1), WAIT_TIMEOUT) << "nothing signals any more; no wait";
}

TEST_F(EventTest, ARestartEndsTheOldThreadAndKeepsTheImageEvent) {
  device_.StartEventHandler(true);
  HANDLE image = device_.GetImageEvent();
  device_.StartEventHandler(true);
  // The count is already 1 when the second start returns, so the start waits for the old thread
  // and two never serve the event together.
  EXPECT_EQ(trace_.count("DriverEventHandler::ended"), 1u) << "the old thread ended before the restart";
  // The handle stays the same, so whoever fetched it before the restart can go on waiting on it.
  EXPECT_EQ(device_.GetImageEvent(), image);
  Fire("<event>imageavailable</event>");
  EXPECT_EQ(device_.WaitForAvailableImage(60000), 0u) << "the new thread serves the event";
  EXPECT_EQ(trace_.count("DriverEventHandler::started"), 2u);
}

TEST_F(EventTest, WithoutTheThreadTheWaitNeverBlocksAndIsMarked) {
  // An event name that does not open: no thread, the device counts as online.
  device_.SetOnline(false);
  // This replaces the name given in SetUp with one for which no event was created.
  device_.SetEventName("vyxtest.no.such.event");
  device_.StartEventHandler(true);
  EXPECT_FALSE(device_.IsEventThreadRunning());
  // The flag was set to offline above; with no thread to report changes, the start sets it back to
  // online.
  EXPECT_TRUE(device_.IsOnline());
  EXPECT_EQ(device_.WaitForAvailableImage(-1), WAIT_TIMEOUT);
  EXPECT_TRUE(device_.HasWaitedForImage());

  // Events off: no image event at all.
  RecordingDevice off;
  off.StartEventHandler(false);
  EXPECT_EQ(off.GetImageEvent(), nullptr);
  // A device without an image event answers 0, as if an image were there, while the one above,
  // whose thread could not start, answers WAIT_TIMEOUT. Neither blocks, and both note that a wait
  // took place.
  EXPECT_EQ(off.WaitForAvailableImage(-1), 0u);
  EXPECT_TRUE(off.HasWaitedForImage());
}

}  // namespace

// The library's life: unloaded and loaded again, copies in two model
// folders, the driver-extension copy, the simulation-session file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "device.h"
#include "fixture.h"
#include "install.h"
#include "vyxtest/oracles.h"

using scannertest::Library;
using scannertest::Reply;
using scannertest::ScannerTest;

namespace {

namespace fs = std::filesystem;

// Runs one whole scan and answers the printerindex of its last image, or an empty text for no
// images. It needs an open session; with a single window enabled an image stands for a sheet, so
// the answer tells how far the feeder has counted. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::string scanSheets(Library& lib, int images) {
  std::string last;
  EXPECT_EQ(Reply(lib.call("<scanbegin>\n</scanbegin>\n")).status(), "success");
  for (int i = 0; i < images; ++i) {
    Reply r(lib.call("<getoutput>\n</getoutput>\n"));
    EXPECT_EQ(r.status(), "success") << r.text();
    last = r.get("//printerindex");
  }
  EXPECT_EQ(Reply(lib.call("<scanend>\n</scanend>\n")).status(), "success");
  return last;
}

const char* kOpen = "<interfaceopen>\n\t<callername>qorb</callername>\n</interfaceopen>\n";
// Only one front window, so each sheet gives one image and image counts can be read as sheet
// counts.
const char* kSmall = "<set>\n\t<id>windowenabledlist</id>\n\t<list>\n\t\t<value>frontbitonal_00</value>\n\t</list>\n</set>\n";
// Measured in the units in which a Letter sheet is 10200 by 13200, so this is a square inch and
// renders fast.
const char* kRegion =
    "<set>\n\t<id>imagecroppingregion</id>\n\t<region>\n\t\t<imagewidth>1200</imagewidth>\n"
    "\t\t<imageheight>1200</imageheight>\n\t</region>\n</set>\n";

TEST_F(ScannerTest, TheFeederPositionSurvivesAnUnload) {
  // Installed once and loaded twice by hand, because install() would write the configuration again
  // and keep its copy in lib_.
  std::string path = scannertest::installScanner("t6100", "driver", "sheets = 10\n");
  {
    // The block ends this copy's life before the next one is loaded; with both alive, dlopen would
    // hand out the copy already loaded and the test would not see a reload.
    Library lib(path);
    ASSERT_EQ(Reply(lib.call(kOpen)).status(), "success");
    ASSERT_EQ(Reply(lib.call(kSessionBegin)).status(), "success");
    ASSERT_EQ(Reply(lib.call(kSmall)).status(), "success");
    ASSERT_EQ(Reply(lib.call(kRegion)).status(), "success");
    EXPECT_EQ(scanSheets(lib, 3), "3");
    ASSERT_EQ(Reply(lib.call("<interfaceclose>\n</interfaceclose>\n")).status(), "success");
  }
  Library again(path);
  ASSERT_EQ(Reply(again.call(kOpen)).status(), "success");
  ASSERT_EQ(Reply(again.call(kSessionBegin)).status(), "success");
  // The windows set before the unload are still set: one image a sheet.
  EXPECT_EQ(scanSheets(again, 2), "5");
  // A filled feeder counts from the start again, so the next sheet is number 1.
  EXPECT_EQ(again.control("fill"), "ok");
  EXPECT_EQ(scanSheets(again, 1), "1");
}

// Works on Device objects directly, without loading a library: a second object on the same folder
// plays the part of a later start.
TEST(ScannerDevice, StateIsKeptBesideTheLibrary) {
  // A writable array, since mkdtemp puts the chosen name into it in place.
  char folder[] = "/tmp/vyxscan-device-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::ofstream(std::string(folder) + "/scanner.cfg") << "model = T6310\nsheets = 7\n";
  // Frames the body as a driver would and keeps only the status. Every request carries the id 1,
  // so nothing here depends on ids that grow.
  auto call = [](scannerlib::Device& d, const std::string& body) {
    return Reply(d.handle(scannertest::frameTask(1, body))).status();
  };
  {
    scannerlib::Device d(folder, "driver");
    EXPECT_EQ(d.model().name, "T6310");
    ASSERT_EQ(call(d, kOpen), "success");
    ASSERT_EQ(call(d, ScannerTest::kSessionBegin), "success");
    ASSERT_EQ(call(d, kSmall), "success");
    ASSERT_EQ(call(d, kRegion), "success");
    // Set only on the first device; the second one has to report this value at the end without
    // being told.
    ASSERT_EQ(call(d, "<set>\n\t<id>adfhandling</id>\n\t<valuecurrent>thick</valuecurrent>\n</set>\n"), "success");
    ASSERT_EQ(call(d, "<scanbegin>\n</scanbegin>\n"), "success");
    ASSERT_EQ(call(d, "<getoutput>\n</getoutput>\n"), "success");
    ASSERT_EQ(call(d, "<getoutput>\n</getoutput>\n"), "success");
    // The third sheet is fed ahead; a scan end puts it back.
    ASSERT_EQ(call(d, "<scanend>\n</scanend>\n"), "success");
    // Two one-sided images were delivered, so the position is 2; an answer of 3 would mean that
    // the sheet fed ahead had been counted.
    EXPECT_EQ(d.feederPosition(), 2u);
  }
  // The first device was destroyed without an interfaceclose, so the state has to outlast that as
  // well. The position is right even before the interface is opened.
  scannerlib::Device d(folder, "driver");
  EXPECT_EQ(d.feederPosition(), 2u);
  ASSERT_EQ(call(d, kOpen), "success");
  // Uses handle() itself, as the value inside the reply is needed and not just its status.
  Reply r(d.handle(scannertest::frameTask(2, "<get>\n\t<id>adfhandling</id>\n</get>\n")));
  EXPECT_EQ(r.get("//valuecurrent"), "thick");
  fs::remove_all(folder);
}

// One process at a time: a device whose folder another holds (here a
// second device object, as another process's copy of the library would be)
// answers its interface open with "busy" and leaves the holder's state
// alone; once the holder closes, it opens and continues from the feeder
// position the holder left.
TEST(ScannerDevice, AScannerAnotherProcessHoldsIsBusy) {
  char folder[] = "/tmp/vyxscan-device-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::ofstream(std::string(folder) + "/scanner.cfg") << "sheets = 7\n";
  auto call = [](scannerlib::Device& d, const std::string& body) {
    return Reply(d.handle(scannertest::frameTask(1, body))).status();
  };
  {
    scannerlib::Device holder(folder, "driver");
    // Both objects exist before either opens: creating a device does not claim the folder, the
    // interface open does.
    scannerlib::Device other(folder, "driver");
    ASSERT_EQ(call(holder, kOpen), "success");
    EXPECT_EQ(call(other, kOpen), "busy");
    EXPECT_EQ(call(other, ScannerTest::kSessionBegin), "invalidstate") << "nothing is open for it";
    ASSERT_EQ(call(holder, ScannerTest::kSessionBegin), "success");
    ASSERT_EQ(call(holder, kSmall), "success");
    ASSERT_EQ(call(holder, kRegion), "success");
    ASSERT_EQ(call(holder, "<scanbegin>\n</scanbegin>\n"), "success");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(call(holder, "<getoutput>\n</getoutput>\n"), "success");
    ASSERT_EQ(call(holder, "<scanend>\n</scanend>\n"), "success");
    // Closing an interface that was refused still answers success, and the holder's own close
    // after it must work as before.
    EXPECT_EQ(call(other, "<interfaceclose>\n</interfaceclose>\n"), "success");
    ASSERT_EQ(call(holder, "<interfaceclose>\n</interfaceclose>\n"), "success");
    EXPECT_EQ(call(other, kOpen), "success") << "free again";
    // This object was made while the feeder stood at 0, so answering 3 shows that it took up the
    // saved state later than its construction.
    EXPECT_EQ(other.feederPosition(), 3u) << "where the holder left the feeder";
  }
  fs::remove_all(folder);
}

// A killed process leaves its work folder: the next start removes the
// folders of processes that are gone, and nothing else.
TEST(ScannerDevice, WorkFoldersOfProcessesThatAreGoneAreRemovedAtTheStart) {
  // Two separate folders: this one stands in for the temporary folder that gets tidied, the other
  // holds the device's own files.
  char temp[] = "/tmp/vyxscan-temp-XXXXXX";
  ASSERT_NE(mkdtemp(temp), nullptr);
  char library[] = "/tmp/vyxscan-device-XXXXXX";
  ASSERT_NE(mkdtemp(library), nullptr);
  // A process that is gone: its id is free.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = "vyxscan-scanner-" + std::to_string(gone) + "-";
  const std::string live = "vyxscan-scanner-" + std::to_string(getpid()) + "-";
  const fs::path outside = fs::path(temp) / "outside";
  fs::create_directories(outside);
  // Would be lost if the removal followed the link to this folder instead of leaving it alone.
  std::ofstream(outside / "kept.txt") << "a file a link points into";
  struct Case {
    std::string name;
    bool removed;
  };
  // Removal needs all of it together: the right prefix, a process id that is gone, no lock held
  // and a real folder. Each row after the first breaks one of these; the "other-" row carries the
  // dead id behind a foreign prefix.
  const Case cases[] = {
      {dead + "aaaaaa", true},             // its process is gone
      {dead + "locked", false},            // gone, yet another process holds its lock
      {live + "bbbbbb", false},            // its process lives
      {"vyxscan-scanner-cccccc", false},   // names no process
      {"other-" + std::to_string(gone) + "-dddddd", false},
      {dead + "link", false},              // a link, not a folder of ours
  };
  for (const Case& c : cases) {
    if (c.name == dead + "link") {
      fs::create_directory_symlink(outside, fs::path(temp) / c.name);
      continue;
    }
    fs::create_directories(fs::path(temp) / c.name);
    // A file inside makes the folder non-empty, so removing it takes more than a plain rmdir.
    std::ofstream(fs::path(temp) / c.name / "image-0001-1.raw") << "left behind";
  }
  // A flock lock belongs to the opened descriptor, so another open of the same folder conflicts
  // with it even inside this process. That lets the test itself play the other process.
  const int held = open((fs::path(temp) / (dead + "locked")).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  const char* before = std::getenv("TMPDIR");
  // Copied at once, because the setenv below may invalidate the pointer that getenv gave.
  const std::string saved = before ? before : "";
  // Has to be set before the device is built, since the tidying happens at its start.
  setenv("TMPDIR", temp, 1);
  std::string own;
  {
    scannerlib::Device d(library, "driver");
    // Noted while the device lives; the checks after the block need the name once the folder is
    // gone.
    own = d.workFolder();
  }
  // Put back before any check can fail, or later tests would be sent to a folder that no longer
  // exists.
  if (before) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  // Released only after the device has come and gone, so the lock was held during the whole
  // tidying.
  close(held);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink_status looks at the link itself, so the row for the link does not depend on what
    // became of its target.
    EXPECT_EQ(!fs::exists(fs::symlink_status(fs::path(temp) / c.name)), c.removed);
  }
  EXPECT_TRUE(fs::exists(outside / "kept.txt")) << "nothing behind a link is touched";
  // A search limited to position 0 makes this a test of the prefix: the name begins with this
  // process's id.
  EXPECT_EQ(fs::path(own).filename().string().rfind(live, 0), 0u) << own << ": the folder names its process";
  EXPECT_FALSE(fs::exists(own)) << "a device removes its own folder";
  fs::remove_all(temp);
  fs::remove_all(library);
}

// Two installed files at different paths load as two copies, each with its own state, although
// they come from the same built library.
TEST_F(ScannerTest, TwoCopiesAnswerIndependently) {
  Library a(scannertest::installScanner("t6100", "driver", "model = T6100\nsheets = 5\n"));
  Library b(scannertest::installScanner("t6260", "driver", "model = T6260\nsheets = 5\n"));
  ASSERT_EQ(Reply(a.call(kOpen)).status(), "success");
  ASSERT_EQ(Reply(b.call(kOpen)).status(), "success");
  Reply sa(a.call(kSessionBegin)), sb(b.call(kSessionBegin));
  EXPECT_EQ(sa.get("/task/string[id='model']/value"), "T6100");
  EXPECT_EQ(sb.get("/task/string[id='model']/value"), "T6260");
  for (Library* l : {&a, &b}) {
    ASSERT_EQ(Reply(l->call(kSmall)).status(), "success");
    ASSERT_EQ(Reply(l->call(kRegion)).status(), "success");
  }
  EXPECT_EQ(scanSheets(a, 3), "3");
  // Copy b starts at its own first sheet; a feeder shared with a would answer 4.
  EXPECT_EQ(scanSheets(b, 1), "1");
  EXPECT_EQ(Reply(a.call("<get>\n\t<id>language</id>\n</get>\n")).status(), "success");
  EXPECT_EQ(Reply(b.call("<interfaceclose>\n</interfaceclose>\n")).status(), "success");
  // The close ended b's interface alone: the same request fails here and still succeeds on a in
  // the next line.
  EXPECT_EQ(Reply(b.call("<get>\n\t<id>language</id>\n</get>\n")).status(), "invalidstate");
  EXPECT_EQ(Reply(a.call("<get>\n\t<id>language</id>\n</get>\n")).status(), "success");
}

// Each calling thread's reply is kept until its next call; when the thread
// ends, its reply goes: many short-lived callers leave nothing behind.
TEST_F(ScannerTest, ThreadsRepliesEndWithThem) {
  // Three rounds of 20 threads make 60 callers. Their status does not matter, only that each one
  // got a reply.
  Library& lib = install("");
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> callers;
    for (int i = 0; i < 20; ++i)
      callers.emplace_back([&] { EXPECT_FALSE(lib.call("<interfaceopen></interfaceopen>").empty()); });
    // Joining makes sure that every caller has ended before the replies are counted; otherwise the
    // count could still include some of them.
    for (std::thread& t : callers) t.join();
  }
  // Only the asking thread holds one now.
  EXPECT_EQ(lib.control("replythreads"), "1");
  // The new thread's reply and the main thread's make 2; after the join the count must fall back
  // to 1.
  std::thread([&] { EXPECT_EQ(lib.control("replythreads"), "2"); }).join();
  EXPECT_EQ(lib.control("replythreads"), "1");
}

// The device's CPU time counts the time its callers spent inside
// DriverEntry, and only that: none before the first call, some for pages
// rendered (never more than the calling thread spent), nothing for the
// caller's own work between calls nor for the control calls.
TEST_F(ScannerTest, TheDeviceCpuTimeCountsOnlyItsCalls) {
  // CPU time of this thread in microseconds: 1 s and 500000000 ns give 1000000 + 500000 = 1500000.
  // Time spent waiting is not in it, so a busy machine does not upset the comparisons.
  auto threadMicroseconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<unsigned long long>(t.tv_sec) * 1000000u + static_cast<unsigned long long>(t.tv_nsec) / 1000u;
  };
  Library& lib = install("sheets = 10\n");
  EXPECT_EQ(lib.control("cputime"), "0");
  // Taken after the library was loaded, so that work is in neither figure.
  const unsigned long long start = threadMicroseconds();
  ASSERT_EQ(Reply(lib.call(kOpen)).status(), "success");
  ASSERT_EQ(Reply(lib.call(kSessionBegin)).status(), "success");
  ASSERT_EQ(Reply(lib.call(kSmall)).status(), "success");
  // A whole Letter sheet's window: rendering it takes measurable time.
  ASSERT_EQ(Reply(lib.call("<set>\n\t<id>imagecroppingregion</id>\n\t<region>\n\t\t<imagewidth>10200</imagewidth>\n"
                           "\t\t<imageheight>13200</imageheight>\n\t</region>\n</set>\n"))
                .status(),
            "success");
  EXPECT_EQ(scanSheets(lib, 3), "3");
  // Covers the device's work and also the test's own framing and parsing on the same thread, so it
  // is an upper bound for the device's figure.
  const unsigned long long spent = threadMicroseconds() - start;
  const unsigned long long device = std::stoull(lib.control("cputime"));
  EXPECT_GT(device, 0u);
  EXPECT_LE(device, spent);
  // The caller's own work between calls is not the device's.
  const unsigned long long busyUntil = threadMicroseconds() + 20000;
  volatile unsigned long long spin = 0;
  while (threadMicroseconds() < busyUntil) spin = spin + 1;
  // An exact match is right here: neither the spinning nor the earlier cputime request may add
  // even a microsecond.
  EXPECT_EQ(std::stoull(lib.control("cputime")), device);
}

// Installs the library under the name "driverext" and follows one gray image from the settings to
// the decoded file, once for each compression. The keys "demnone" and "demlzw" keep the two copies
// in folders of their own.
TEST_F(ScannerTest, TheDriverExtensionCopyDeliversTiffFiles) {
  struct Case {
    const char* compression;
    uint16_t tiffCompression;
  } cases[] = {{"none", oracle::kNoCompression}, {"lzw", oracle::kLzw}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compression);
    lib_.reset();
    auto& lib = install(std::string("demcompression = ") + c.compression + "\n", "driverext",
                        std::string("dem") + c.compression);
    Reply open(lib.call(kOpen));
    // The library runs inside the test's process, so the id it reports has to be this one.
    EXPECT_EQ(open.get("//piddriverext"), std::to_string(getpid()));
    ASSERT_EQ(status(kSessionBegin), "success");
    // Sets the format of the window frontcolor_00 to 8-bit gray, which the page's bits confirm
    // below.
    ASSERT_EQ(status("<setmany>\n\t<set>\n\t\t<id>windowtag</id>\n\t\t<valuecurrent>frontcolor_00</valuecurrent>\n"
                     "\t</set>\n\t<set>\n\t\t<id>imageformat</id>\n\t\t<valuecurrent>gray_8</valuecurrent>\n\t</set>\n"
                     "</setmany>\n"),
              "success");
    ASSERT_EQ(status(kRegion), "success");
    ASSERT_EQ(status("<set>\n\t<id>windowenabledlist</id>\n\t<list>\n\t\t<value>frontcolor_00</value>\n\t</list>\n</set>\n"),
              "success");
    ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
    Reply r(lib.call("<getoutput>\n</getoutput>\n"));
    ASSERT_EQ(r.status(), "success") << r.text();
    // The compression of the file is told only in compressionmodeforeign; compressionmode says
    // "none" for the lzw file too.
    EXPECT_EQ(r.get("//compressionmode"), "none");
    EXPECT_EQ(r.get("//imagefileext"), "tif");
    EXPECT_EQ(r.get("//compressionmodeforeign"), c.compression);
    std::string file = r.get("/task/imagefilename");
    EXPECT_EQ(std::to_string(fs::file_size(file)), r.get("//imagesize"));
    const std::vector<oracle::TiffPage> pages = oracle::ReadTiff(file);
    ASSERT_FALSE(pages.empty());
    const oracle::TiffPage& page = pages[0];
    // The region of 1200 units comes out as 200 pixels, six units to a pixel.
    EXPECT_EQ(page.width, 200u);
    EXPECT_EQ(page.length, 200u);
    EXPECT_EQ(page.compression, c.tiffCompression);
    EXPECT_EQ(page.bits, 8);
    // At 8 bits a pixel takes one byte, so a complete page holds 200 x 200 = 40000; a file cut
    // short would decode to fewer.
    ASSERT_EQ(page.rows.size(), static_cast<size_t>(page.width) * page.length) << "every line reads";
    // Counts clearly dark pixels. More than 50 of the 40000 show that something was drawn and that
    // the page is not blank.
    int dark = 0;
    for (uint8_t v : page.rows) dark += v < 100;
    EXPECT_GT(dark, 50);
  }
}

TEST_F(ScannerTest, SessionFileHoldsEveryGroupTheDriverLooksUp) {
  auto& lib = install("model = T6280\n");
  // Without a name the file is called after the configured model in lower case: T6280 gives
  // varnu_t6280.
  ASSERT_EQ(lib.control("sessionfile " + root_), "ok");
  std::string path = root_ + "/varnu_t6280.session.xml";
  ASSERT_TRUE(fs::exists(path));
  ASSERT_EQ(lib.control("sessionfile " + root_ + " varnu_t4100"), "ok");
  EXPECT_TRUE(fs::exists(root_ + "/varnu_t4100.session.xml"));
  // A name that would lead out of the given folder has to be refused.
  EXPECT_NE(lib.control("sessionfile " + root_ + " ../escape"), "ok");

  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reply serves here as a plain XML reader for the whole file, not for one answer.
  Reply file(text);
  ASSERT_TRUE(file.wellFormed());
  // Each group holds the request and the reply; the reply is the second task.
  struct Group {
    const char* name;
    const char* xpath;
    const char* expected;
  } groups[] = {
      {"sessionbegin", "task[2]/string[id='model']/value", "T6280"},
      {"sessionbegin", "task[1]/sessionbegin/language", "auto"},
      {"get.printerfont", "task[2]/reportenum[id='printerfont']/value[1]", "largecine"},
      {"get.printer", "task[2]/reportenum[id='printer']/value[1]", "postimagerear"},
      {"get.language", "task[2]/reportenum/valuecurrent", "en_usa"},
      {"get.sheetheight", "task[2]/reportrange/range/rangemax", "480000"},
      {"get.profilelist", "task[2]/reportstatus/status", "notavailable"},
      {"get.edgefill", "task[2]/reportenum[id='edgefill']/value[1]", "none"},
      {"get.holefillenabled", "task[2]/reportenum/value[2]", "true"},
      {"get.orvexdocumentprotection", "task[2]/reportenum/value[1]", "normal"},
      {"get.colorbrightnessmode", "task[2]/reportenum/value[3]", "automaticbasic"},
      {"get.colorbalancemode", "task[2]/reportenum/value[4]", "automatic"},
      {"get.lowpowermodetimeout", "task[2]/reportrangedefault/valuecurrent", "15"},
      {"get.powerofftimeout", "task[2]/reportrangedefault/rangemax", "240"},
  };
  for (const auto& g : groups) {
    std::string base = std::string("//xid[@name='") + g.name + "']/";
    // Exactly one group for each name, as a second one would leave it open which of them the
    // lookups below read.
    EXPECT_EQ(file.all(std::string("//xid[@name='") + g.name + "']").size(), 1u) << g.name;
    EXPECT_EQ(file.get(base + g.xpath), g.expected) << g.name;
    // No trace prefixes: every line of a group is a line of the request or the reply.
    EXPECT_EQ(file.get(base + "task[1]/@bytes").size(), 20u) << g.name;
  }
  // The table has 14 rows but names sessionbegin twice, so 13 groups are expected and a group not
  // listed above would show up here.
  EXPECT_EQ(file.all("//xid").size(), 13u);
}

}  // namespace

// The log manager in a temporary tree of logs with set times and sizes, a
// fixed clock and a fixed time zone (UTC+5): the scan, each sorting rule,
// deletion and both reports byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"
#include "win32/path.h"
#include "win32/time.h"

using namespace utilkittest;

namespace {

// The 64-bit type carries the large products below: 4096 * kMB is 4294967296, one more than 32
// bits can hold.
constexpr uint64_t kMB = 1u << 20;
// Seconds from the start of 1601, where Windows file times begin, to the start of 1970.
constexpr int64_t kUnixEpochSeconds = 11644473600;

int64_t g_now = 0;  // Unix seconds of the installed clock
// Counts steps of 100 nanoseconds since 1601: with g_now at 1797361200 the sum is 13441834800
// seconds, or 134418348000000000 steps. A plain function can capture nothing, so the time comes
// from a global.
ULONGLONG fixedClock() { return static_cast<ULONGLONG>(g_now + kUnixEpochSeconds) * 10000000u; }

// Times of the test files, local to UTC+5.
constexpr int64_t kWed16 = 1797361200;        // Wed 2026-12-16 00:00:00
// Midnights are paired with the second before them, so a limit that is wrong by one second moves a
// file to the other list.
constexpr int64_t kTue15Last = 1797361199;    // Tue 2026-12-15 23:59:59
constexpr int64_t kSun13 = 1797102000;        // Sun 2026-12-13 00:00:00
constexpr int64_t kSat12Last = 1797101999;    // Sat 2026-12-12 23:59:59
constexpr int64_t kTue01 = 1796065200;        // Tue 2026-12-01 00:00:00
constexpr int64_t kMon30Last = 1796065199;    // Mon 2026-11-30 23:59:59
constexpr int64_t kSun29 = 1795892400;        // Sun 2026-11-29 00:00:00
constexpr int64_t kSat28Last = 1795892399;    // Sat 2026-11-28 23:59:59
// Later than any clock the tests set, to show that the keep rules have no upper limit.
constexpr int64_t kFuture = 1799119800;       // Tue 2027-01-05 08:30:00

// Gives each test a folder and a manager under a fixed zone and clock, and afterwards puts back
// both, since they hold for the whole process. Tests fill the folder with file(), sort, and read
// the outcome through lists() or the report text.
class Logs : public UtilkitTest {
 protected:
  void SetUp() override {
    UtilkitTest::SetUp();
    // The old value is copied before setenv() can replace it. hadTz tells an unset variable from
    // an empty one, because the two are restored differently.
    const char* tz = getenv("TZ");
    hadTz = tz != nullptr;
    if (tz) oldTz = tz;
    // POSIX counts offsets westwards, so -5 puts the zone five hours ahead of UTC. tzset() makes
    // the C library read the variable again.
    setenv("TZ", "<+05>-5", 1);
    tzset();
    g_now = kWed16 + 12 * 3600;
    previousClock = win32::setSystemTimeSource(&fixedClock);
    folder = (dir.path / "logs").string();
    std::filesystem::create_directory(folder);
    logs = lib.logCreate();
    ASSERT_NE(logs, nullptr);
  }
  void TearDown() override {
    lib.destroy(logs);
    win32::setSystemTimeSource(previousClock);
    if (hadTz) setenv("TZ", oldTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    UtilkitTest::TearDown();
  }

  // A file under the folder with that size (sparse) and last-write time.
  void file(const std::string& name, uint64_t size, int64_t seconds, long nanoseconds = 0) {
    const std::filesystem::path p = std::filesystem::path(folder) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size < 64 ? size : 0, 'x');
    // From 64 bytes on the file is created empty and only stretched, so logs of several gigabytes
    // need no such amount of data written.
    if (size >= 64) std::filesystem::resize_file(p, size);
    // The time is set last, because writing and resizing would change it.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
  }
  bool exists(const std::string& name) { return std::filesystem::exists(std::filesystem::path(folder) / name); }

  // The names (below the folder) listed in the keep and delete sections of
  // a report, as the XML reader reads the report.
  struct Lists {
    std::string keep, remove;
  };
  // `into` turns to the list whose start tag was read last, and the names that follow are appended
  // there in report order, parted by spaces and without the folder. The prefix ends in a slash, so
  // this serves only folders written the host's way.
  Lists lists(const std::string& report) {
    QorbXmlParserInterface* parser = lib.parserCreate();
    Recorder r;
    EXPECT_EQ(parser->ParseString(report.c_str(), &r, nullptr), S_OK) << report;
    lib.destroy(parser);
    Lists out;
    std::string* into = nullptr;
    const std::string prefix = "attr name=" + folder + "/";
    for (const std::string& line : r.own) {
      if (line == "start keep") into = &out.keep;
      if (line == "start delete") into = &out.remove;
      if (into && line.rfind(prefix, 0) == 0) {
        if (!into->empty()) *into += " ";
        *into += line.substr(prefix.size());
      }
    }
    return out;
  }

  // A fresh manager's removeByThreshold on the folder: what it keeps and what
  // it selects, in the order of selection.
  void expectThreshold(uint32_t megabytes, int32_t order, const char* keep, const char* remove) {
    // Each case needs its own manager, since a second sort on the same one can add to the lists of
    // the first.
    QorbLogManagerInterface* m = lib.logCreate();
    m->SetFolder(folder);
    EXPECT_EQ(m->removeByThreshold(megabytes, order), 0);
    const Lists l = lists(m->GetReport());
    EXPECT_EQ(l.keep, keep) << megabytes << " MB, order " << order;
    EXPECT_EQ(l.remove, remove) << megabytes << " MB, order " << order;
    EXPECT_NE(m->GetReport().find("title=\"removeByThreshold\""), std::string::npos);
    lib.destroy(m);
  }

  bool hadTz = false;
  std::string oldTz;
  win32::SystemTimeSource previousClock = nullptr;
  TempDir dir;
  std::string folder;
  QorbLogManagerInterface* logs = nullptr;
};

TEST_F(Logs, Version) { EXPECT_EQ(logs->GetVersion(), "1.0.12001.24001"); }

// The scan: ".log" in any case, subfolders except those beginning with a
// point, never through a symbolic link.
TEST_F(Logs, ScanAndReportByteForByte) {
  // Three names that count, one of them in capitals and one in a subfolder, and then those that
  // must not: another extension, ".log" not at the end, no point at all, and a folder beginning
  // with a point.
  file("a.log", 3, kWed16);
  file("B.LOG", 0, kSat12Last);
  file("sub/c.log", 10, kFuture);
  file("x.txt", 5, kWed16);
  file("trace.log.bak", 5, kWed16);
  file("log", 5, kWed16);
  file(".hidden/h.log", 5, kWed16);
  // A link back to the folder (a loop) and one to a folder outside it.
  const std::filesystem::path outside = dir.path / "outside";
  std::filesystem::create_directory(outside);
  std::ofstream(outside / "o.log") << "o";
  // The target is read relative to sub, so ".." leads back to the folder, and a scan that followed
  // it would come round to sub again.
  std::filesystem::create_directory_symlink("..", std::filesystem::path(folder) / "sub" / "loop");
  std::filesystem::create_directory_symlink(outside, std::filesystem::path(folder) / "elsewhere");

  logs->SetFolder(folder);
  // The answer is the number of files selected. Sorting deletes nothing; that waits for
  // deleteFiles().
  EXPECT_EQ(logs->removeAll(), 3);
  const std::string F = folder;
  // Ids count from 0 in listing order, where B.LOG follows a.log despite its capital. time_t is
  // the plain count of Unix seconds, while timestamp shows the same moment in local time, with a
  // one-digit day padded by a space.
  EXPECT_EQ(logs->GetReport(),
            "<qorblogmanager>\n"
            "   <report title=\"removeAll\" path=\"" + F + "\">\n"
            "        <keep>\n"
            "        </keep>\n"
            "        <delete>\n"
            "      <logfile id=\"0\" name=\"" + F + "/a.log\" size=\"3\" time_t=\"1797361200\" timestamp=\"Wed Dec 16 00:00:00 2026\" />\n"
            "      <logfile id=\"1\" name=\"" + F + "/B.LOG\" size=\"0\" time_t=\"1797101999\" timestamp=\"Sat Dec 12 23:59:59 2026\" />\n"
            "      <logfile id=\"2\" name=\"" + F + "/sub/c.log\" size=\"10\" time_t=\"1799119800\" timestamp=\"Tue Jan  5 08:30:00 2027\" />\n"
            "        </delete>\n"
            "   </report>\n"
            "</qorblogmanager>\n");
  EXPECT_EQ(logs->GetDeleteFilesReport(), "");

  // Deleting removes the three logs and nothing behind the links.
  std::vector<std::string> messages;
  logs->SetFilter([&](const std::string& m) { messages.push_back(m); });
  EXPECT_EQ(logs->deleteFiles(), 0);
  EXPECT_FALSE(exists("a.log") || exists("B.LOG") || exists("sub/c.log"));
  EXPECT_TRUE(exists("x.txt") && exists("trace.log.bak") && exists(".hidden/h.log"));
  EXPECT_TRUE(std::filesystem::exists(outside / "o.log"));
  const std::string done = "The operation completed successfully.";
  EXPECT_EQ(messages, (std::vector<std::string>{"deleting: " + F + "/a.log, status: " + done,
                                                "deleting: " + F + "/B.LOG, status: " + done,
                                                "deleting: " + F + "/sub/c.log, status: " + done}));
  // Builds one entry of the deletion report. The code is the Windows error number, 0 for success
  // and 2 for a file that is not found, and the message is the system's text for it.
  auto fileBlock = [&](const std::string& name, const char* code, const std::string& message) {
    return "     <file name=\"" + F + "/" + name + "\" >\n       <code>" + code + "</code>\n       <message><![CDATA[" +
           message + "]]></message>\n     </file>\n";
  };
  EXPECT_EQ(logs->GetDeleteFilesReport(), "<qorblogmanager>\n   <report title=\"deleteFiles\" path=\"" + F + "\">\n" +
                                              fileBlock("a.log", "0", done) + fileBlock("B.LOG", "0", done) +
                                              fileBlock("sub/c.log", "0", done) + "   </report>\n</qorblogmanager>\n");

  // The deletion list is unchanged: a second run tries the same files again.
  messages.clear();
  // Files that are already gone do not make the call itself fail: it answers 0, and the report
  // carries code 2 for each of them.
  EXPECT_EQ(logs->deleteFiles(), 0);
  const std::string gone = "The system cannot find the file specified.";
  EXPECT_EQ(logs->GetDeleteFilesReport(), "<qorblogmanager>\n   <report title=\"deleteFiles\" path=\"" + F + "\">\n" +
                                              fileBlock("a.log", "2", gone) + fileBlock("B.LOG", "2", gone) +
                                              fileBlock("sub/c.log", "2", gone) + "   </report>\n</qorblogmanager>\n");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], "deleting: " + F + "/B.LOG, status: " + gone);
}

TEST_F(Logs, EmptyAndMissingFolders) {
  const std::string empty =
      "<qorblogmanager>\n   <report title=\"removeAll\" path=\"" + folder + "\">\n        <keep>\n        </keep>\n"
      "        <delete>\n        </delete>\n   </report>\n</qorblogmanager>\n";
  file("notalog.txt", 1, kWed16);
  logs->SetFolder(folder);
  EXPECT_EQ(logs->removeAll(), 0);
  EXPECT_EQ(logs->GetReport(), empty);

  logs->SetFolder(folder + "/missing");
  // A folder that does not exist counts as one without logs, not as an error.
  EXPECT_EQ(logs->removeAll(), 0);
  EXPECT_EQ(lists(logs->GetReport()).remove, "");

  // Without a folder nothing is scanned and the lists stay as they are.
  file("a.log", 1, kWed16);
  logs->SetFolder(folder);
  EXPECT_EQ(logs->removeAll(), 1);
  logs->SetFolder("");
  // The 1 is a.log, still selected by the run before.
  EXPECT_EQ(logs->removeAll(), 1);
  EXPECT_NE(logs->GetReport().find("path=\"\""), std::string::npos);
}

struct KeepCase {
  int64_t now;
  int rule;  // 0 today, 1 this week, 2 this month
  const char* keep;
  const char* remove;
};

// The week begins on Sunday. On Wednesday 16 its limit is Sunday 13 at 00:00, so c.log, written in
// that very second, stays and d.log, one second older, goes. g.log is dated in the future and is
// kept by each rule.
TEST_F(Logs, KeepRulesByLocalDay) {
  file("a.log", 1, kWed16);
  file("b.log", 1, kTue15Last);
  file("c.log", 1, kSun13);
  file("d.log", 1, kSat12Last);
  file("e.log", 1, kTue01);
  file("f.log", 1, kMon30Last);
  file("g.log", 1, kFuture);
  file("h.log", 1, kSat28Last);
  file("i.log", 1, kSun29);
  // Hours away from midnight show that the limit is the calendar day and not 24 hours back: at
  // noon on Wednesday b.log is only half a day old, yet keepToday() selects it.
  const int64_t wednesday = kWed16 + 12 * 3600, sunday = kSun13 + 10 * 3600, firstOfMonth = kTue01 + 10 * 3600;
  const KeepCase cases[] = {
      {wednesday, 0, "a.log g.log", "b.log c.log d.log e.log f.log h.log i.log"},
      {wednesday, 1, "a.log b.log c.log g.log", "d.log e.log f.log h.log i.log"},
      {wednesday, 2, "a.log b.log c.log d.log e.log g.log", "f.log h.log i.log"},
      // On a Sunday the week is that day and what is dated later.
      {sunday, 1, "a.log b.log c.log g.log", "d.log e.log f.log h.log i.log"},
      {sunday, 0, "a.log b.log c.log g.log", "d.log e.log f.log h.log i.log"},
      // Early in a month the week reaches back into the previous month.
      {firstOfMonth, 1, "a.log b.log c.log d.log e.log f.log g.log i.log", "h.log"},
      {firstOfMonth, 2, "a.log b.log c.log d.log e.log g.log", "f.log h.log i.log"},
      {firstOfMonth, 0, "a.log b.log c.log d.log e.log g.log", "f.log h.log i.log"},
      // Just before midnight UTC+5 is still the same local day.
      {kTue15Last, 0, "a.log b.log g.log", "c.log d.log e.log f.log h.log i.log"},
  };
  const char* titles[] = {"m_pimpl->m_keepToday", "m_pimpl->m_keepThisWeek", "m_pimpl->m_keepThisMonth"};
  for (const KeepCase& c : cases) {
    // The clock is set before the manager is made, so the case's time holds for all it does.
    g_now = c.now;
    QorbLogManagerInterface* m = lib.logCreate();
    m->SetFolder(folder);
    EXPECT_EQ(c.rule == 0 ? m->keepToday() : c.rule == 1 ? m->keepThisWeek() : m->keepThisMonth(), 0);
    const Lists l = lists(m->GetReport());
    EXPECT_EQ(l.keep, c.keep) << c.now << " rule " << c.rule;
    EXPECT_EQ(l.remove, c.remove) << c.now << " rule " << c.rule;
    EXPECT_NE(m->GetReport().find(std::string("title=\"") + titles[c.rule] + "\""), std::string::npos);
    lib.destroy(m);
  }
}

// Files are matched by whole seconds: b_same.log and c_newest.log share one although they are half
// a second apart, while d_mid.log is only 0.3 seconds older than b_same.log and still goes. Both
// lists run from newest to oldest.
TEST_F(Logs, KeepLatestKeepsEveryFileOfTheNewestSecond) {
  file("a_old.log", 1, kWed16 - 100);
  file("b_same.log", 1, kWed16, 200000000);
  file("c_newest.log", 1, kWed16, 700000000);
  file("d_mid.log", 1, kWed16 - 1, 900000000);
  logs->SetFolder(folder);
  EXPECT_EQ(logs->keepLatest(), 0);
  const Lists l = lists(logs->GetReport());
  EXPECT_EQ(l.keep, "c_newest.log b_same.log");
  EXPECT_EQ(l.remove, "d_mid.log a_old.log");
  EXPECT_NE(logs->GetReport().find("title=\"keepLatest\""), std::string::npos);
}

struct ThresholdCase {
  uint32_t megabytes;
  // Chooses which files go first: 0 the oldest, 1 the smallest, 2 and -1 the last in listing
  // order.
  int32_t order;
  const char* keep;
  const char* remove;  // in the order of selection
};

TEST_F(Logs, RemoveByThreshold) {
  // Newest to oldest: 6, 5 and 4 MB.
  file("n1.log", 6 * kMB, kWed16);
  file("n2.log", 5 * kMB, kWed16 - 60);
  file("n3.log", 4 * kMB, kWed16 - 120);
  // A total equal to the limit is allowed, so 15 MB lose nothing. At 14 the oldest goes and 11 MB
  // remain. At 10 those 11 are still too much, so n2.log goes as well and 6 remain. At 0 the last
  // file stays although it is over the limit.
  const ThresholdCase cases[] = {
      {15, 0, "n1.log n2.log n3.log", ""},
      {14, 0, "n1.log n2.log", "n3.log"},
      {10, 0, "n1.log", "n3.log n2.log"},
      {0, 0, "n1.log", "n3.log n2.log"},
      {5, 1, "n1.log", "n3.log n2.log"},
  };
  for (const ThresholdCase& c : cases) expectThreshold(c.megabytes, c.order, c.keep, c.remove);
}

TEST_F(Logs, RemoveByThresholdOrders) {
  // Listed as a, b, c; by time c, a, b; by size b, a, c.
  file("a_mid.log", 3 * kMB, kWed16 - 60);
  file("b_old.log", 8 * kMB, kWed16 - 120);
  file("c_new.log", 1 * kMB, kWed16);
  // The total of 12 MB must come down to 9. By age b_old.log goes and 4 MB remain. By size
  // c_new.log goes, leaving 11, and then a_mid.log, leaving 8. Orders 2 and -1 take the listing
  // from its end: c_new.log, then b_old.log, leaving 3.
  const ThresholdCase cases[] = {
      {9, 0, "c_new.log a_mid.log", "b_old.log"},
      {9, 1, "b_old.log", "c_new.log a_mid.log"},
      {9, 2, "a_mid.log", "c_new.log b_old.log"},
      {9, -1, "a_mid.log", "c_new.log b_old.log"},
  };
  for (const ThresholdCase& c : cases) expectThreshold(c.megabytes, c.order, c.keep, c.remove);
}

TEST_F(Logs, ASingleLogLargerThanTheLimitStays) {
  file("only.log", 3 * kMB, kWed16);
  logs->SetFolder(folder);
  logs->removeByThreshold(1, 0);
  EXPECT_EQ(lists(logs->GetReport()).keep, "only.log");
  logs->deleteFiles();
  EXPECT_TRUE(exists("only.log"));
}

// Sizes, totals and limits in 64 bits: folders of 2 GB and more, logs of
// 4 GB and more and limits of 2048 MB and more (sparse files).
TEST_F(Logs, LargeLogsAndLimits) {
  file("big_new.log", 3072 * kMB, kWed16);
  file("mid.log", 1024 * kMB, kWed16 - 60);
  file("small_old.log", 1024, kWed16 - 120);
  // The files make 4096 MB and 1 KB. At 4096 the small one goes and the rest equals the limit;
  // 4097 holds them all. At 2048 the newest stays alone with its 3072 MB. The last limit is the
  // largest uint32_t, which overflows 32 bits once it is turned into bytes.
  const ThresholdCase cases[] = {
      {4096, 0, "big_new.log mid.log", "small_old.log"},
      {4097, 0, "big_new.log mid.log small_old.log", ""},
      {2048, 0, "big_new.log", "small_old.log mid.log"},
      {0xFFFFFFFFu, 0, "big_new.log mid.log small_old.log", ""},
  };
  for (const ThresholdCase& c : cases) expectThreshold(c.megabytes, c.order, c.keep, c.remove);
  std::filesystem::remove(std::filesystem::path(folder) / "big_new.log");
  std::filesystem::remove(std::filesystem::path(folder) / "mid.log");
  // Cut to 32 bits this size would be 100 bytes, and together with the 1 KB of small_old.log the
  // folder would seem to fit in 1 MB. At full width it is over, and this file, the oldest, is
  // selected.
  file("huge_old.log", (4096 * kMB) + 100, kWed16 - 180);
  logs->SetFolder(folder);
  logs->removeByThreshold(1, 0);
  EXPECT_EQ(lists(logs->GetReport()).remove, "huge_old.log");
  EXPECT_NE(logs->GetReport().find("size=\"4294967396\""), std::string::npos);
}

TEST_F(Logs, ARefusedFileStays) {
  file("a.log", 1, kWed16 - 60);
  file("current.log", 1, kWed16 - 120);
  file("b.log", 1, kWed16);
  logs->SetFolder(folder);
  ASSERT_EQ(logs->removeAll(), 3);
  std::vector<std::string> messages;
  logs->SetFilter([&](const std::string& m) { messages.push_back(m); });
  const std::string current = folder + "/current.log";
  std::vector<std::string> asked;
  // The function is asked about each file and refuses it with false. A refusal does not change the
  // answer of 0.
  EXPECT_EQ(logs->deleteFiles([&](const std::string& path) {
    asked.push_back(path);
    return path != current;
  }), 0);
  EXPECT_EQ(asked, (std::vector<std::string>{folder + "/a.log", folder + "/b.log", current}));
  EXPECT_FALSE(exists("a.log") || exists("b.log"));
  EXPECT_TRUE(exists("current.log"));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2], "deleting: " + current + ", status: The operation was canceled by the user.");
  const std::string& report = logs->GetDeleteFilesReport();
  // 1223 is the Windows error code for an operation cancelled by the user, reported here for the
  // refused file.
  EXPECT_NE(report.find("     <file name=\"" + current + "\" >\n       <code>1223</code>\n"
                        "       <message><![CDATA[The operation was canceled by the user.]]></message>\n"),
            std::string::npos)
      << report;
  // A replaced message callback is the one called.
  std::vector<std::string> second;
  logs->SetFilter([&](const std::string& m) { second.push_back(m); });
  // All three files are still on the deletion list, and each gives a message even when refused, so
  // the new callback hears three and the old one none.
  logs->deleteFiles([](const std::string&) { return false; });
  EXPECT_EQ(messages.size(), 3u);
  EXPECT_EQ(second.size(), 3u);
  EXPECT_TRUE(exists("current.log"));
}

// The other list accumulates when one manager sorts twice.
TEST_F(Logs, SortingTwiceAccumulates) {
  file("a.log", 2 * kMB, kWed16 - 60);
  file("b.log", 2 * kMB, kWed16 - 120);
  file("c.log", 2 * kMB, kWed16);
  logs->SetFolder(folder);
  EXPECT_EQ(logs->removeAll(), 3);
  // The limit of 0 selects b.log and a.log, oldest first, and adds them behind the three names
  // from removeAll(). c.log, the newest, is put on the keep list and so stands in both.
  logs->removeByThreshold(0, 0);
  const Lists l = lists(logs->GetReport());
  EXPECT_EQ(l.keep, "c.log");
  EXPECT_EQ(l.remove, "a.log b.log c.log b.log a.log");
  // removeAll() fills the deletion list anew, hence 3 and not 8, but leaves the keep list as it
  // was.
  EXPECT_EQ(logs->removeAll(), 3);
  EXPECT_EQ(lists(logs->GetReport()).keep, "c.log");
}

// Folder names with characters that XML escapes still give a well-formed
// report whose names read back exactly.
TEST_F(Logs, NamesThatNeedEscaping) {
  folder = (dir.path / "a&b<c\"d>e").string();
  file("x&y.log", 1, kWed16);
  logs->SetFolder(folder);
  ASSERT_EQ(logs->removeAll(), 1);
  // lists() reads the report through the parser, so names come back unescaped. The check after it
  // looks at the raw text, where the character > stays as it is.
  EXPECT_EQ(lists(logs->GetReport()).remove, "x&y.log");
  EXPECT_NE(logs->GetReport().find("a&amp;b&lt;c&quot;d>e"), std::string::npos);
  logs->deleteFiles();
  QorbXmlParserInterface* parser = lib.parserCreate();
  Recorder r;
  EXPECT_EQ(parser->ParseString(logs->GetDeleteFilesReport().c_str(), &r, nullptr), S_OK);
  lib.destroy(parser);
  EXPECT_NE(r.content().find("attr name=" + folder + "/x&y.log"), std::string::npos) << r.content();
  EXPECT_FALSE(exists("x&y.log"));
}

// A folder written the Windows way is listed and joined with backslashes.
TEST_F(Logs, WindowsFolder) {
  const std::string windows = "C:\\vyxlogs";
  const std::string host = win32::hostPath(windows);
  std::filesystem::create_directories(host + "/Sub");
  std::ofstream(host + "/t.log") << "t";
  std::ofstream(host + "/Sub/u.LOG") << "u";
  logs->SetFolder(windows);
  ASSERT_EQ(logs->removeAll(), 2);
  const std::string& report = logs->GetReport();
  // The texts are searched directly because the prefix in lists() ends in a slash, while these
  // names are joined with backslashes.
  EXPECT_NE(report.find("path=\"C:\\vyxlogs\""), std::string::npos) << report;
  // Sub comes before t.log: a subfolder is entered at its place among the names, not after the
  // files.
  EXPECT_NE(report.find("<logfile id=\"0\" name=\"C:\\vyxlogs\\Sub\\u.LOG\" size=\"1\""), std::string::npos) << report;
  EXPECT_NE(report.find("<logfile id=\"1\" name=\"C:\\vyxlogs\\t.log\" size=\"1\""), std::string::npos) << report;
  logs->deleteFiles();
  EXPECT_FALSE(std::filesystem::exists(host + "/t.log"));
  EXPECT_FALSE(std::filesystem::exists(host + "/Sub/u.LOG"));
  // This tree was made by the test itself and not by SetUp(), so the test also clears it.
  std::filesystem::remove_all(host);
}

}  // namespace

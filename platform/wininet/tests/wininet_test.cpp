// The internet library loaded by name, as the format libraries load it,
// against HTTP and FTP servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "servers.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/module.h"
#include "win32/utf.h"
#include "wininet/wininet.h"

namespace {

// Loads the internet library, takes its functions as pointers and checks the handles, error
// numbers, bytes and request counts they give. A typical test starts a loopback server, puts
// documents in it and then builds an Inet, whose two sessions send the same address to the network
// or to the cache. Control runs from url(), which opens an address on a session, through readAll()
// or setPointer() to close(); the destructor ends the sessions and the module. The tests share one
// cache folder on disk, and what an online session fetched is what the offline one later finds
// there.
struct Inet {
  // Must stay the first member: members are initialised in the order of their declaration, and the
  // bind calls below read the module.
  HMODULE module = LoadLibraryA("WININET");
  InternetOpenWFn open = bind<InternetOpenWFn>("InternetOpenW");
  InternetOpenUrlWFn openUrl = bind<InternetOpenUrlWFn>("InternetOpenUrlW");
  InternetReadFileFn read = bind<InternetReadFileFn>("InternetReadFile");
  InternetSetFilePointerFn setPointer = bind<InternetSetFilePointerFn>("InternetSetFilePointer");
  InternetCombineUrlWFn combine = bind<InternetCombineUrlWFn>("InternetCombineUrlW");
  InternetCloseHandleFn close = bind<InternetCloseHandleFn>("InternetCloseHandle");
  HINTERNET online = nullptr;
  HINTERNET offline = nullptr;

  template <typename P>
  P bind(const char* name) {
    // With no module the pointers become null, which the constructor's second check reports.
    return module ? reinterpret_cast<P>(GetProcAddress(module, name)) : nullptr;
  }
  // The checks are EXPECT and not ASSERT because a fatal assertion returns from the function,
  // which a constructor does not allow.
  Inet() {
    EXPECT_NE(module, nullptr);
    EXPECT_TRUE(open && openUrl && read && setPointer && combine && close);
    online = open(u"VyxFile", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    // Differs from the online session in the flag alone, so a different answer for the same
    // address comes from being offline.
    offline = open(u"VyxFile", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_OFFLINE);
    EXPECT_NE(online, nullptr);
    EXPECT_NE(offline, nullptr);
  }
  ~Inet() {
    // The sessions go before the module, because close points into the library that FreeLibrary
    // may unload.
    if (offline) close(offline);
    if (online) close(online);
    if (module) FreeLibrary(module);
  }
  HINTERNET url(HINTERNET session, const std::string& text) {
    const std::u16string wide = win32::toUtf16(text);
    // No headers, flags or context are passed, so the session alone decides between network and
    // cache. The wide text is a named local because the pointer to it must last through the call.
    return openUrl(session, wide.c_str(), nullptr, 0, 0, 0);
  }
  // Reads to the end in blocks of `block` bytes.
  std::string readAll(HINTERNET h, DWORD block) {
    std::string out;
    std::string buffer(block, '\0');
    for (;;) {
      DWORD got = 0;
      // A successful read of 0 bytes marks the end; a short block does not. got starts at 0 in
      // each round, so a read that fails without storing a count ends the loop instead of
      // appending the previous count again.
      EXPECT_TRUE(read(h, buffer.data(), block, &got));
      if (got == 0) break;
      EXPECT_LE(got, block);
      out.append(buffer.data(), got);
    }
    return out;
  }
};

// Bytes that differ at every position, so that a read at the wrong place shows.
std::string inetPattern(size_t size) {
  std::string out(size, '\0');
  // i * 7 alone would repeat after 256 bytes; i / 251 shifts the later runs. Byte 0 is 0, while
  // byte 256 is (1792 + 1) & 0xFF = 1. The bytes depend on nothing but the position, so a test can
  // build the expected body again from its size.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}

TEST(InternetLibrary, HttpFetchFillsTheCacheThatOfflineOpensRead) {
  inettest::HttpServer server;
  const std::string body = inetPattern(70000);
  server.put("/doc.bin", body);
  Inet inet;
  const std::string url = server.url("/doc.bin");
  // Offline, before any fetch: not in the cache, and no request is made.
  SetLastError(0);
  EXPECT_EQ(inet.url(inet.offline, url), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(server.requests("/doc.bin"), 0);
  // Online: one request, the whole body in blocks that do not divide it.
  HINTERNET fetched = inet.url(inet.online, url);
  ASSERT_NE(fetched, nullptr);
  // Checked before the first read: opening the address is what sends the request.
  EXPECT_EQ(server.requests("/doc.bin"), 1);
  EXPECT_EQ(inet.readAll(fetched, 32000), body);
  EXPECT_TRUE(inet.close(fetched));
  // The cache entry lies in the temporary folder.
  char temp[1024] = {};
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  // GetTempPathA gives the path with its closing separator, so the folder name is appended
  // directly.
  EXPECT_FALSE(std::filesystem::is_empty(std::string(temp) + "Temporary Internet Files"));
  // Offline now answers from the cache, without the server.
  HINTERNET cached = inet.url(inet.offline, url);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(server.requests("/doc.bin"), 1);
  EXPECT_EQ(inet.readAll(cached, 8192), body);
  // Moves in HTTP data.
  struct Move {
    LONG distance;
    DWORD method;
    DWORD result;
  };
  // The order matters, since FILE_CURRENT counts from where the move before ended: 100, then 100 +
  // 50 = 150, then 70000 - 10 = 69990 from the end, then 69990 - 69990 = 0. The last move leaves
  // the position at 40000 for the read after the loop.
  const Move moves[] = {
      {100, FILE_BEGIN, 100},       {50, FILE_CURRENT, 150},   {-10, FILE_END, 69990},
      {-69990, FILE_CURRENT, 0},    {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER},
      {0, FILE_CURRENT, 0},  // the failed move kept the position
      {40000, FILE_BEGIN, 40000},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(testing::Message() << m.distance << " from " << m.method);
    EXPECT_EQ(inet.setPointer(cached, m.distance, nullptr, m.method, 0), m.result);
  }
  char piece[16];
  DWORD got = 0;
  ASSERT_TRUE(inet.read(cached, piece, sizeof piece, &got));
  ASSERT_EQ(got, sizeof piece);
  // Shows that the move changed where reading goes on, not just the number that setPointer
  // answered.
  EXPECT_EQ(std::string(piece, got), body.substr(40000, 16));
  // At the end a read gives 0 bytes and succeeds.
  EXPECT_EQ(inet.setPointer(cached, 0, nullptr, FILE_END, 0), 70000u);
  ASSERT_TRUE(inet.read(cached, piece, sizeof piece, &got));
  // got still held 16 from the read before, so the 0 was stored by this call.
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(inet.close(cached));
}

TEST(InternetLibrary, FailedFetchesCacheNothing) {
  inettest::HttpServer http;
  inettest::FtpServer ftp;
  const std::string body = inetPattern(5000);
  // Both servers announce 5000 bytes and close after 1200, so the two cut cases expect a reset
  // connection and not a short document.
  http.putCut("/cut.bin", body, 1200);
  ftp.putCut("/cut.bin", body, 1200);
  inettest::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  struct Case {
    std::string url;
    DWORD error;
  };
  // A missing or a cut document gives the same error number over HTTP and over FTP. The last two
  // cases fail on their scheme and need no server.
  const Case cases[] = {
      {http.url("/missing.bin"), ERROR_FILE_NOT_FOUND},
      {http.url("/cut.bin"), ERROR_INTERNET_CONNECTION_RESET},
      {ftp.url("/missing.bin"), ERROR_FILE_NOT_FOUND},
      {ftp.url("/cut.bin"), ERROR_INTERNET_CONNECTION_RESET},
      {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/x.bin", ERROR_INTERNET_CANNOT_CONNECT},
      {"file:///etc/hostname", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"gopher://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
  };
  Inet inet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The last two cases expect the same number, so one left over from an earlier call must not
    // pass for this case's answer.
    SetLastError(0);
    EXPECT_EQ(inet.url(inet.online, c.url), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(inet.url(inet.offline, c.url), nullptr) << "nothing of it was cached";
  }
  // One request each: the online open did not try again after the cut, and the offline open did
  // not ask the server.
  EXPECT_EQ(http.requests("/cut.bin"), 1);
  EXPECT_EQ(ftp.requests("/cut.bin"), 1);
}

TEST(InternetLibrary, FtpDataIsReadInOrderAndNotMovedIn) {
  inettest::FtpServer server;
  const std::string body = inetPattern(20000);
  server.put("/scan.bin", body);
  Inet inet;
  HINTERNET h = inet.url(inet.online, server.url("/scan.bin"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(server.requests("/scan.bin"), 1);
  SetLastError(0);
  EXPECT_EQ(inet.setPointer(h, 10, nullptr, FILE_BEGIN, 0), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPERATION);
  // The refused move must leave the position at 0, since the whole body is still expected here.
  EXPECT_EQ(inet.readAll(h, 3000), body);
  EXPECT_TRUE(inet.close(h));
  HINTERNET cached = inet.url(inet.offline, server.url("/scan.bin"));
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(inet.readAll(cached, 8192), body);
  EXPECT_TRUE(inet.close(cached));
  // Still the single request of the first open, so the second reading came from the cache.
  EXPECT_EQ(server.requests("/scan.bin"), 1);
}

TEST(InternetLibrary, CombiningUrls) {
  Inet inet;
  struct Case {
    const char16_t* base;
    const char16_t* name;
    const char* result;  // null: no URL
  };
  // A name with a scheme of its own replaces the base, and an empty or null base counts as none.
  // Otherwise the name takes the place of what follows the base's last slash, so docs/index.html
  // with page.tif gives docs/page.tif, and ../ drops one folder more. The scheme comes out in
  // lower case and a space as %20. The last three have no result: a path without a scheme, a drive
  // path as base, and the file scheme.
  const Case cases[] = {
      {u"", u"http://127.0.0.1:8/a/b.tif", "http://127.0.0.1:8/a/b.tif"},
      {nullptr, u"FTP://127.0.0.1/x.tif", "ftp://127.0.0.1/x.tif"},
      {u"http://127.0.0.1/docs/", u"page.tif", "http://127.0.0.1/docs/page.tif"},
      {u"http://127.0.0.1/docs/index.html", u"page.tif", "http://127.0.0.1/docs/page.tif"},
      {u"http://127.0.0.1/docs/sub/", u"../page.tif", "http://127.0.0.1/docs/page.tif"},
      {u"http://127.0.0.1/docs/", u"/top.tif", "http://127.0.0.1/top.tif"},
      {u"http://127.0.0.1/docs/", u"ftp://127.0.0.1/other.tif", "ftp://127.0.0.1/other.tif"},
      {u"http://127.0.0.1/docs/", u"my page.tif", "http://127.0.0.1/docs/my%20page.tif"},
      {u"", u"/home/user/page.tif", nullptr},
      {u"C:\\docs\\", u"page.tif", nullptr},
      {u"", u"file:///etc/hostname", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::toUtf8(c.name));
    char16_t buffer[1024] = {};
    // On entry the room in the buffer, on return the length of the result. One unit less than the
    // buffer is offered, so the last one stays zero.
    DWORD length = 1023;
    SetLastError(0);
    const BOOL ok = inet.combine(c.base, c.name, buffer, &length, 0);
    if (!c.result) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(win32::toUtf8(buffer), c.result);
    // The length leaves out the closing zero. Comparing UTF-16 units with bytes works because the
    // expected results are plain ASCII.
    EXPECT_EQ(length, std::char_traits<char>::length(c.result));
  }
  // A buffer too small answers the size it needs.
  char16_t small[8];
  DWORD length = 8;
  EXPECT_FALSE(inet.combine(u"http://127.0.0.1/docs/", u"page.tif", small, &length, 0));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 31u);
}

TEST(InternetLibrary, HandlesAndTheirKinds) {
  inettest::HttpServer server;
  server.put("/h.bin", "handles");
  Inet inet;
  // A session of the test's own, because it is closed halfway through, while the Inet destructor
  // closes online and offline itself.
  HINTERNET session = inet.open(u"VyxFile", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  HINTERNET h = inet.url(session, server.url("/h.bin"));
  ASSERT_NE(h, nullptr);
  char buffer[8];
  DWORD got = 0;
  EXPECT_FALSE(inet.read(session, buffer, sizeof buffer, &got)) << "a session is no URL";
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_EQ(inet.url(h, server.url("/h.bin")), nullptr) << "a URL is no session";
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  // Closing the session closes its URLs.
  EXPECT_TRUE(inet.close(session));
  EXPECT_FALSE(inet.read(h, buffer, sizeof buffer, &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The handle went with its session, so closing it afterwards is an error and not a harmless
  // repeat.
  EXPECT_FALSE(inet.close(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(inet.open(u"VyxFile", 2, nullptr, nullptr, 0), nullptr) << "no such access type";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace {

// An environment variable set for the life of the object.
struct EnvSetting {
  // A copy, so the destructor does not depend on the caller's pointer.
  std::string name;
  EnvSetting(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
  ~EnvSetting() { unsetenv(name.c_str()); }
};

// Only names the folder and does not create it. The check is EXPECT because a fatal assertion
// cannot stand in a function that returns a value.
std::string cacheFolder() {
  char temp[1024] = {};
  EXPECT_GT(GetTempPathA(sizeof temp, temp), 0u);
  return std::string(temp) + "Temporary Internet Files";
}

// Adds the sizes of the folder's direct entries without going into subfolders. The iterator throws
// when the folder does not exist, so call this after a fetch has made it.
uint64_t folderBytes(const std::string& folder) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) total += e.file_size();
  return total;
}

}  // namespace

// The cache keeps within VYX_INTERNET_CACHE_KB: a fetch that would pass it
// removes the entries fetched longest ago; a document larger than the whole
// cache is not fetched (the disk-full error) and caches nothing.
TEST(InternetLibrary, TheCacheKeepsWithinItsSizeSetting) {
  // Declared before the Inet, so the setting is in place before the library is loaded here and
  // outlasts its sessions.
  const EnvSetting limit("VYX_INTERNET_CACHE_KB", "100");
  inettest::HttpServer server;
  // Two documents of 40 KB make 80 and fit in 100; the third would make 120, so one has to go. The
  // 150 KB document would not fit even in an empty cache.
  for (const char* name : {"/a.bin", "/b.bin", "/c.bin"}) server.put(name, inetPattern(40 * 1024));
  server.put("/big.bin", inetPattern(150 * 1024));
  Inet inet;
  for (const char* name : {"/a.bin", "/b.bin", "/c.bin"}) {
    HINTERNET h = inet.url(inet.online, server.url(name));
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(inet.readAll(h, 9000), inetPattern(40 * 1024));
    EXPECT_TRUE(inet.close(h));
    // Checked after each fetch, and over everything in the folder, not just the documents' bytes.
    EXPECT_LE(folderBytes(cacheFolder()), 100u * 1024);
  }
  // The first fetched made room for the third.
  SetLastError(0);
  EXPECT_EQ(inet.url(inet.offline, server.url("/a.bin")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Both later documents must still be there: removing one was enough, since 120 - 40 = 80.
  for (const char* name : {"/b.bin", "/c.bin"}) {
    HINTERNET h = inet.url(inet.offline, server.url(name));
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(inet.readAll(h, 9000), inetPattern(40 * 1024));
    EXPECT_TRUE(inet.close(h));
  }
  SetLastError(0);
  EXPECT_EQ(inet.url(inet.online, server.url("/big.bin")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(inet.url(inet.offline, server.url("/big.bin")), nullptr);
  EXPECT_LE(folderBytes(cacheFolder()), 100u * 1024);
}

// A cache folder that is not the user's own (another user's folder, or a
// link to somewhere else) is neither read nor written: fetches and offline
// opens fail with access denied, and nothing lands in it.
TEST(InternetLibrary, ACacheFolderThatIsNotTheUsersOwnIsRefused) {
  inettest::HttpServer server;
  server.put("/doc.bin", inetPattern(3000));
  const std::string folder = cacheFolder();
  // The parent must exist for the link or folder made below, while the folder itself must be gone.
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  std::filesystem::remove_all(folder);
  const std::string elsewhere = folder + " elsewhere";
  std::filesystem::create_directories(elsewhere);
  struct Case {
    const char* what;
    bool root;  // needs root (to give the folder to another user)
  } cases[] = {{"a link to another folder", false}, {"another user's folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root && geteuid() != 0) {
      // Reported as a failure and not passed over, so a run without root does not look complete.
      ADD_FAILURE() << "the test runs as root to give a folder to another user";
      continue;
    }
    // For a link, remove_all deletes the link and not what it points to, so the folder elsewhere
    // outlives the first case.
    std::filesystem::remove_all(folder);
    if (c.root) {
      std::filesystem::create_directories(folder);
      // The test runs as root here, whose id is 0, so any other id makes the folder someone
      // else's.
      ASSERT_EQ(chown(folder.c_str(), 4242, 4242), 0);
    } else {
      // The target belongs to the user running the test, so its owner gives nothing away; the link
      // itself has to be noticed.
      std::filesystem::create_directory_symlink(elsewhere, folder);
    }
    Inet inet;
    SetLastError(0);
    EXPECT_EQ(inet.url(inet.online, server.url("/doc.bin")), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0);
    EXPECT_EQ(inet.url(inet.offline, server.url("/doc.bin")), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Anything written through the link would land in its target, so that is the folder to look
    // into for the first case.
    EXPECT_TRUE(std::filesystem::is_empty(c.root ? folder : elsewhere));
  }
  // The user's own folder again: it works.
  std::filesystem::remove_all(folder);
  Inet inet;
  HINTERNET h = inet.url(inet.online, server.url("/doc.bin"));
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(inet.close(h));
}

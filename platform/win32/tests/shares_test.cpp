// This computer's shares: the share table, the names of its shares reaching
// their folders through the file functions, and the sharing object created
// through the elevation moniker.
#include <gtest/gtest.h>

#include <string>

#include "scratch.h"
#include "win32/com.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/profile.h"
#include "win32/shares.h"
#include "win32/system.h"
#include "win32/utf.h"

namespace {

std::string ThisComputer() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  // The size is the capacity with room for the terminator. The share names below are built with
  // this result because the computer's name differs between machines.
  DWORD size = sizeof name;
  EXPECT_TRUE(GetComputerNameA(name, &size));
  return name;
}

class Shares : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    dir.useAsRoot();
    ASSERT_TRUE(CreateDirectoryA("C:\\Setup", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\Setup\\Scan1", nullptr));
    Scratch::write(dir / "Setup/Scan1/vyxnets.ini", "[Settings]\r\nModel=DR-2080C\r\n");
    // This file lies beside the share's folder, where a ".." that climbed out would find it.
    Scratch::write(dir / "Setup/outside.ini", "[Settings]\r\nModel=outside\r\n");
  }
  // The refused names are not part of the scratch folder, so they are emptied here even when a
  // test stops early.
  void TearDown() override { win32::refuseShareNames({}); }
};

TEST_F(Shares, TheTableKeepsNamesAndFolders) {
  EXPECT_EQ(win32::addShare("SCAN1", "C:\\SETUP\\SCAN1"), 0u);
  EXPECT_EQ(win32::addShare("Setup", "\\Setup"), 0u);
  // The name is looked up without regard to case, and the folder comes back as it was given, not
  // as it is spelled on disk.
  EXPECT_EQ(win32::shareFolder("scan1"), "C:\\SETUP\\SCAN1");
  EXPECT_EQ(win32::shareList().size(), 2u);
  // The table is a text file with one line per share, name and folder parted by a tab. A tab
  // inside a name would break that line, and the cases below expect it to be refused.
  EXPECT_EQ(Scratch::read(dir / "shares"), "SCAN1\tC:\\SETUP\\SCAN1\nSetup\t\\Setup\n");

  struct Case {
    const char* name;
    std::string folder;
    DWORD answer;
  } cases[] = {
      {"scan1", "C:\\Setup", NERR_DuplicateShare},  // case ignored
      {"OTHER", "C:\\Missing", NERR_UnknownDevDir},
      {"OTHER", "C:\\Setup\\Scan1\\vyxnets.ini", NERR_UnknownDevDir},  // a file
      {"OTHER", "\\\\HOST\\SHARE", NERR_UnknownDevDir},                 // another share
      {"OTHER", "relative", NERR_UnknownDevDir},
      {"HOST", dir / "Setup", 0},  // a host path
      {"", "C:\\Setup", ERROR_INVALID_NAME},
      {"..", "C:\\Setup", ERROR_INVALID_NAME},
      {"A\\B", "C:\\Setup", ERROR_INVALID_NAME},
      {"A\"B", "C:\\Setup", ERROR_INVALID_NAME},
      {"A\tB", "C:\\Setup", ERROR_INVALID_NAME},
  };
  // The refused cases must leave nothing behind: "OTHER" can be tried again and again, and only
  // "HOST" adds a share.
  for (const Case& c : cases) EXPECT_EQ(win32::addShare(c.name, c.folder), c.answer) << c.name << " " << c.folder;
  // 80 characters is the longest name accepted.
  EXPECT_EQ(win32::addShare(std::string(81, 'A'), "C:\\Setup"), ERROR_INVALID_NAME);
  EXPECT_EQ(win32::addShare(std::string(80, 'A'), "C:\\Setup"), 0u);

  // Refusal also ignores case, and setting an empty list lifts it: the same call succeeds
  // afterwards.
  win32::refuseShareNames({"refused"});
  EXPECT_EQ(win32::addShare("REFUSED", "C:\\Setup"), ERROR_ACCESS_DENIED);
  win32::refuseShareNames({});
  EXPECT_EQ(win32::addShare("REFUSED", "C:\\Setup"), 0u);

  EXPECT_EQ(win32::deleteShare("Scan1"), 0u);
  EXPECT_EQ(win32::deleteShare("SCAN1"), NERR_NetNameNotFound);
  EXPECT_EQ(win32::shareFolder("SCAN1"), "");
  // Left are Setup, HOST, the name of 80 letters and REFUSED.
  EXPECT_EQ(win32::shareList().size(), 4u);
}

TEST_F(Shares, ThisComputersSharesReachTheirFolders) {
  ASSERT_EQ(win32::addShare("SCAN1", "C:\\SETUP\\SCAN1"), 0u);
  const std::string unc = "\\\\" + ThisComputer() + "\\SCAN1\\vyxnets.ini";
  // The share was added in capitals, yet the host path has the spelling on disk, Scan1.
  EXPECT_EQ(win32::hostPath(unc), dir / "Setup/Scan1/vyxnets.ini");
  char model[32];
  GetPrivateProfileStringA("Settings", "Model", "", model, sizeof model, unc.c_str());
  EXPECT_STREQ(model, "DR-2080C");
  // The computer's name and the share's are compared without regard to case,
  // and the other separator is accepted.
  std::string computer = ThisComputer();
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : computer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string lower = "\\\\" + computer + "/scan1\\VYXNETS.INI";
  HANDLE file = CreateFileA(lower.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // ".." never climbs out of the share.
  EXPECT_EQ(win32::hostPath("\\\\" + ThisComputer() + "\\SCAN1\\..\\outside.ini"), dir / "Setup/Scan1/outside.ini");
  EXPECT_EQ(GetFileAttributesA(("\\\\" + ThisComputer() + "\\SCAN1\\..\\outside.ini").c_str()),
            INVALID_FILE_ATTRIBUTES);
  // Another computer's share, or a share this computer does not have, is
  // missing.
  for (const std::string& other : {std::string("\\\\NOTTHISONE\\SCAN1\\vyxnets.ini"),
                                   "\\\\" + ThisComputer() + "\\SCAN2\\vyxnets.ini"}) {
    EXPECT_EQ(GetFileAttributesA(other.c_str()), INVALID_FILE_ATTRIBUTES) << other;
    // The error is that of a missing path, not of a missing file, since the share itself cannot be
    // reached.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << other;
  }
  // A foreign share still gets a host path, under "unc" in the root with computer and share as
  // folders. Nothing was created there, so lookups fail.
  EXPECT_EQ(win32::hostPath("\\\\NOTTHISONE\\SCAN1\\x"), dir / "unc/NOTTHISONE/SCAN1/x");
  // Once deleted, the share is gone.
  ASSERT_EQ(win32::deleteShare("SCAN1"), 0u);
  EXPECT_EQ(GetFileAttributesA(unc.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ClassIds, ReadFromTheirText) {
  CLSID id{};
  EXPECT_EQ(CLSIDFromString(u"{6B678370-C8ED-43A6-80B3-0aeb99764ae9}", &id), S_OK);
  // The first three groups are numbers, while the last eight bytes stand in the order they are
  // written. The text above mixes capital and small hex digits.
  const CLSID expected = {0x6B678370, 0xC8ED, 0x43A6, {0x80, 0xB3, 0x0A, 0xEB, 0x99, 0x76, 0x4A, 0xE9}};
  EXPECT_TRUE(id == expected);
  // In turn: an empty text, a missing closing brace, a character after it, a missing dash, and a G
  // among the hex digits.
  for (const char16_t* bad : {u"", u"{6B678370-C8ED-43A6-80B3-0AEB99764AE9", u"{6B678370-C8ED-43A6-80B3-0AEB99764AE9}x",
                              u"{6B678370C8ED-43A6-80B3-0AEB99764AE9}", u"{6B67837G-C8ED-43A6-80B3-0AEB99764AE9}"})
    EXPECT_EQ(CLSIDFromString(bad, &id), CO_E_CLASSSTRING) << win32::toUtf8(bad);
}

// The sharing object, created through the elevation moniker: its module is
// loaded by the class table, in process.
TEST_F(Shares, TheElevationMonikerCreatesTheSharingObject) {
  BIND_OPTS3 options{};
  // The size tells the callee that the longer structure was passed, because the pointer is cast to
  // the shorter BIND_OPTS.
  options.cbStruct = sizeof options;
  options.dwClassContext = CLSCTX_LOCAL_SERVER;
  const char16_t* moniker = u"Elevation:Administrator!new:{6B678370-C8ED-43A6-80B3-0AEB99764AE9}";
  void* object = nullptr;
  // The moniker is a good one, so this failure comes only from COM not being initialized yet.
  EXPECT_EQ(CoGetObject(moniker, reinterpret_cast<BIND_OPTS*>(&options), IID_IShareManager, &object),
            CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  struct Case {
    const char16_t* name;
    HRESULT answer;
  } cases[] = {
      {u"Elevation:Administrator!clsid:{6B678370-C8ED-43A6-80B3-0AEB99764AE9}", MK_E_SYNTAX},
      {u"Session:1!new:{6B678370-C8ED-43A6-80B3-0AEB99764AE9}", MK_E_SYNTAX},
      {u"Elevation:Administrator!new:6B678370-C8ED-43A6-80B3-0AEB99764AE9", CO_E_CLASSSTRING},
      {u"Elevation:Administrator!new:{12345678-1234-1234-1234-123456789ABC}", REGDB_E_CLASSNOTREG},
  };
  // The cases fail at different steps: the words of the moniker, the braces of the class id, then
  // the class table. The output pointer must be null after each.
  for (const Case& c : cases) {
    EXPECT_EQ(CoGetObject(c.name, reinterpret_cast<BIND_OPTS*>(&options), IID_IShareManager, &object), c.answer)
        << win32::toUtf8(c.name);
    EXPECT_EQ(object, nullptr);
  }
  ASSERT_EQ(CoGetObject(moniker, reinterpret_cast<BIND_OPTS*>(&options), IID_IShareManager, &object), S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(GetModuleHandleA("sharing"), nullptr);
  win32::ComPtr<IShareManager> manager(static_cast<IShareManager*>(object));
  EXPECT_EQ(manager->ShareAdd(u"C:\\SETUP\\SCAN1", u"SCAN1", u"QORB Networking Share"), S_OK);
  // The object works on the same table as the direct functions, so its share is visible to them at
  // once.
  EXPECT_EQ(win32::shareFolder("SCAN1"), "C:\\SETUP\\SCAN1");
  // Table errors come back wrapped as HRESULTs: NERR_DuplicateShare, 2118 or 0x846, becomes
  // 0x80070846.
  EXPECT_EQ(manager->ShareAdd(u"C:\\SETUP", u"SCAN1", u""), HRESULT_FROM_WIN32(NERR_DuplicateShare));
  win32::refuseShareNames({"TAKEN"});
  EXPECT_EQ(manager->ShareAdd(u"C:\\SETUP", u"TAKEN", u""), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(manager->ShareDelete(u"SCAN1"), S_OK);
  EXPECT_EQ(manager->ShareDelete(u"SCAN1"), HRESULT_FROM_WIN32(NERR_NetNameNotFound));
  // The moniker's words are read without regard to case; without options
  // the object is made all the same.
  void* again = nullptr;
  ASSERT_EQ(CoGetObject(u"elevation:highest!NEW:{6b678370-c8ed-43a6-80b3-0aeb99764ae9}", nullptr, IID_IUnknown, &again),
            S_OK);
  // The second object is held by a plain pointer, so its reference is given back by hand.
  static_cast<IUnknown*>(again)->Release();
  // The manager's reference must go before CoUninitialize, after which the object's module may no
  // longer be loaded.
  manager.reset();
  CoUninitialize();
}

}  // namespace

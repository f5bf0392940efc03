/*
 * Drives the registry functions against text files in a scratch folder, which the fixture makes
 * the root before a test body runs. Keys come from one helper that reports a failed creation;
 * values and subkeys are then written, read back, enumerated and deleted through the handles. Two
 * tests also replace the file of HKEY_CURRENT_USER on disk while a key is open, and expect the
 * next query through that same handle to answer from the new content.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scratch.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  // The root has to move before the first registry call, so that a test starts with no keys and
  // writes its files in the scratch folder.
  void SetUp() override { dir.useAsRoot(); }
  Scratch dir;
};

// Opens the key, or creates it together with missing parents; disposition tells which of the two
// happened. A failure is reported with the path but does not stop the test. The caller closes the
// handle.
HKEY create(HKEY parent, const char* path, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            disposition),
            ERROR_SUCCESS)
      << path;
  return key;
}

TEST_F(Registry, ValuesRoundTripThroughTheFile) {
  DWORD disposition = 0;
  HKEY key = create(HKEY_CURRENT_USER, "Software\\Vyx\\Scan", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char help[] = "C:\\Help\\scan.chm";
  DWORD number = 0x12345678;
  const BYTE blob[] = {0, 1, 2, 0xFF};
  // sizeof counts the terminator, so 17 bytes are stored for 16 characters, and the query below
  // must answer the same 17.
  EXPECT_EQ(RegSetValueExA(key, "HelpPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(help), sizeof help), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // A null name sets the key's default value, which is read back below under the empty name.
  EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("dflt"), 5), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_TRUE(Scratch::exists(dir / "registry/HKEY_CURRENT_USER.reg"));

  // Reopened with other case: every value answers its type, size and bytes.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\vyx\\scan", 0, KEY_READ, &key), ERROR_SUCCESS);
  // Two names differ in case from the ones set. The number 0x12345678 is expected as its
  // little-endian bytes 78 56 34 12, and the explicit lengths keep zero bytes and terminators
  // inside the strings.
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"helppath", REG_SZ, std::string(help, sizeof help)},
      {"COUNT", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
      {"Blob", REG_BINARY, std::string("\0\1\2\xFF", 4)},
      {"", REG_SZ, std::string("dflt", 5)},
  };
  for (const auto& c : cases) {
    DWORD type = 0, size = 0;
    // Without a data buffer the query succeeds and answers only type and size.
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(size, c.bytes.size()) << c.name;
    std::vector<BYTE> data(size);
    // One byte too few gives ERROR_MORE_DATA and overwrites small with the full size, so a caller
    // can allocate and ask again.
    DWORD small = size - 1;
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, data.data(), &small), ERROR_MORE_DATA) << c.name;
    EXPECT_EQ(small, size);
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.bytes) << c.name;
  }
  // The wide form keeps texts as UTF-16.
  char16_t wide[64];
  DWORD size = sizeof wide;
  EXPECT_EQ(RegQueryValueExW(key, u"HelpPath", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size), ERROR_SUCCESS);
  // Sizes are bytes in the wide form too: 17 characters with the terminator make 34.
  EXPECT_EQ(size, sizeof(u"C:\\Help\\scan.chm"));
  EXPECT_EQ(std::u16string(wide), u"C:\\Help\\scan.chm");
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, KeysOpenCreateEnumerateAndDelete) {
  // The missing result pointer is reported ahead of the missing key: the same path with a valid
  // pointer gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Missing", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  HKEY root = create(HKEY_LOCAL_MACHINE, "Software\\Maker");
  for (const char* name : {"zeta", "Alpha", "beta"}) RegCloseKey(create(root, name));
  DWORD disposition = 0;
  RegCloseKey(create(root, "ALPHA", &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  std::vector<std::string> names;
  char name[16];
  for (DWORD i = 0;; ++i) {
    // size is the capacity going in and the length without terminator coming out, so it has to be
    // set again in every round.
    DWORD size = sizeof name;
    FILETIME written;
    LONG r = RegEnumKeyExA(root, i, name, &size, nullptr, nullptr, nullptr, &written);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(size, strlen(name));
    names.push_back(name);
  }
  // Subkeys come back sorted, not in their creation order zeta, Alpha, beta. Opening "ALPHA" added
  // no entry and left the first spelling in place.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  DWORD tiny = 3;
  EXPECT_EQ(RegEnumKeyExA(root, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  // Values enumerate in the order they were first set.
  DWORD one = 1;
  for (const char* v : {"B", "a", "C"})
    RegSetValueExA(root, v, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  // Setting an existing value again replaces its type and data but keeps its place: "a" stays
  // second and changes from type 4 to type 1.
  RegSetValueExA(root, "a", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  std::vector<std::string> values;
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name, type = 0;
    if (RegEnumValueA(root, i, name, &size, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
    values.push_back(std::string(name) + ":" + std::to_string(type));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"B:4", "a:1", "C:4"}));
  EXPECT_EQ(RegDeleteValueA(root, "A"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(root, "a"), ERROR_FILE_NOT_FOUND);

  // This handle stays open while its key is deleted below, so that the last query can show
  // ERROR_KEY_DELETED instead of an invalid handle.
  HKEY beta = create(root, "beta");
  RegCloseKey(create(beta, "child"));
  EXPECT_EQ(RegDeleteKeyA(root, "Beta"), ERROR_ACCESS_DENIED) << "a key with subkeys stays";
  EXPECT_EQ(RegDeleteKeyA(root, "beta\\CHILD"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(root, "beta"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(root, "beta"), ERROR_FILE_NOT_FOUND);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(beta, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  RegCloseKey(beta);
  RegCloseKey(root);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7FFF0000)), "x", 0, KEY_READ, &key),
            ERROR_INVALID_HANDLE);
}

TEST_F(Registry, TheFileIsReadAgainWhenAnotherWriterChangedIt) {
  HKEY key = create(HKEY_CURRENT_USER, "Software\\Vyx");
  DWORD value = 7;
  // The name holds a quote and an equals sign, which also delimit a value line in the file, so it
  // must survive both writing and reading again.
  RegSetValueExA(key, "Odd \"name\" [1]=%", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  std::string file = dir / "registry/HKEY_CURRENT_USER.reg";
  // The key is still open, so the value reached the file without waiting for RegCloseKey.
  std::string text = Scratch::read(file);
  // Another process writes the same file: a second value appears.
  std::string changed = text + "\"Added\"=1:6f006b000000\n";
  // In the added line, 1 is the type REG_SZ and the hex digits are UTF-16 bytes: 6f 00, 6b 00 and
  // 00 00 give "ok" with its terminator.
  Scratch::write(file + ".new", changed);
  // The rename swaps the file in one step, so a reader meets either the old content or the new,
  // never half of it.
  ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
  char data[8];
  DWORD size = sizeof data, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "added", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(data, "ok");
  size = sizeof value;
  value = 0;
  EXPECT_EQ(RegQueryValueExA(key, "odd \"NAME\" [1]=%", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
  RegCloseKey(key);
}

// A value line whose data is cut inside its hex digits or holds a character
// that is no hex digit is left out; the values around it are read.
TEST_F(Registry, DamagedValueLinesAreLeftOut) {
  HKEY key = create(HKEY_CURRENT_USER, "Software\\Vyx");
  DWORD value = 7;
  RegSetValueExA(key, "Kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  const std::string file = dir / "registry/HKEY_CURRENT_USER.reg";
  const std::string text = Scratch::read(file);
  // "Odd" has 11 digits, "Bad" holds a g, and "Cut" ends after three digits with no line end.
  // "Also" stands between damaged lines to show that reading goes on after one.
  Scratch::write(file + ".new", text + "\"Odd\"=1:6f006b00000\n\"Bad\"=1:6g00\n\"Also\"=1:6f006b000000\n\"Cut\"=1:6f0");
  ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
  char data[8];
  for (const char* name : {"Odd", "Bad", "Cut"}) {
    DWORD size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_FILE_NOT_FOUND)
        << name;
  }
  DWORD size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "Also", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_STREQ(data, "ok");
  size = sizeof value;
  value = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
  RegCloseKey(key);
}

}  // namespace

// Loading modules by Windows names, binding exports, attach/detach, data
// files and module file names, with the TESTMOD fixture module.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/utf.h"

namespace {

// Collects OutputDebugString texts while it lives.
class DebugCapture {
 public:
  // The sink holds a pointer to this object, so the capture must stay alive while it is installed.
  // The lock is needed because modules may write debug texts from several threads at once, as the
  // threaded test below does.
  DebugCapture() {
    previous_ = win32::setDebugOutputSink([this](std::string_view text) {
      std::lock_guard<std::mutex> guard(lock_);
      texts_.emplace_back(text);
    });
  }
  // Runs before the members are destroyed, so the sink stops pointing here while the lock and the
  // list still exist. Nested captures must end in reverse order to restore the right sink.
  ~DebugCapture() { win32::setDebugOutputSink(std::move(previous_)); }
  // Counts whole texts that are equal, not texts that contain the argument, so the newline in the
  // expected messages matters.
  int count(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const auto& t : texts_) n += t == text;
    return n;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> texts_;
  win32::DebugOutputSink previous_;
};

const char kAttach[] = "testmod: process attach\n";
const char kDetach[] = "testmod: process detach\n";

// F is the function pointer type to call through. A missing export comes back as null, so callers
// check the result before calling it. An ordinal can be passed in place of the name with
// MAKEINTRESOURCEA.
template <typename F>
F bind(HMODULE module, LPCSTR name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

// Since readlink writes no terminator, the string is built from the returned length; a failure
// gives an empty string. Tests below also use this function's address as a known address inside
// the program.
std::string exePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Sets an environment variable for one test.
class EnvVar {
 public:
  // Copies the old value, because the pointer from getenv may not survive setenv. A null value
  // removes the variable for the test. The name is kept as a pointer and must outlive this object,
  // which string literals do.
  EnvVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  // Tells a variable that was unset from one that was set to an empty text, so the destructor can
  // restore either state.
  bool had_ = false;
  std::string old_;
};

TEST(Modules, LoadsByWindowsNameRunsAttachAndDetach) {
  DebugCapture capture;
  HMODULE module = LoadLibraryA("TESTMOD.DLL");
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(capture.count(kAttach), 1);
  EXPECT_EQ(capture.count(kDetach), 0);
  auto instance = bind<HINSTANCE (*)()>(module, "TestModInstance");
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance(), module) << "DllMain receives the module's HMODULE";
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), module);
  // This was the sole reference, so detach has run by the time FreeLibrary returns.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(capture.count(kDetach), 1);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Modules, HiddenModulesAndExportsAreNotFoundUntilCleared) {
  // Hiding stays in force until clearHidden, beyond the end of a test. It is therefore cleared
  // here before the module is needed again, or the later tests would fail to load it.
  win32::hideModule("TestMod.dll");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("testmod"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  win32::clearHidden();
  HMODULE module = LoadLibraryA("testmod");
  ASSERT_NE(module, nullptr);
  // The module is already loaded at this point, so hiding must act on each lookup and not just at
  // load time. The name is given without its extension and still matches.
  win32::hideExport("TESTMOD", "TestModAdd");
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "TestModAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(module, "_TestModAdd@8"), nullptr) << "nor by its decorated name";
  EXPECT_NE(GetProcAddress(module, "TestModName"), nullptr) << "other exports stay";
  win32::clearHidden();
  EXPECT_NE(GetProcAddress(module, "TestModAdd"), nullptr);
  FreeLibrary(module);
}

TEST(Modules, HiddenExportsOfAPseudoModule) {
  HMODULE version = LoadLibraryA("version.dll");
  ASSERT_NE(version, nullptr);
  win32::hideExport("version.dll", "VerQueryValueA");
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(version, "VerQueryValueA"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(GetProcAddress(version, "GetFileVersionInfoA"), nullptr) << "other exports stay";
  win32::clearHidden();
  EXPECT_NE(GetProcAddress(version, "VerQueryValueA"), nullptr);
  FreeLibrary(version);
}

TEST(Modules, WindowsNameFormsResolveToTheSameModule) {
  std::string expected = win32::resolveModulePath("testmod");
  // Checked first because two failed lookups both give an empty string and would compare equal in
  // the loop below.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(std::filesystem::path(expected).filename(), "testmod.so");
  // Folder, letter case and extension must all drop out, with either kind of slash: "D:/Program
  // Files/Brand/TestMod.yqn" reduces to "testmod" and ends at testmod.so.
  const char* forms[] = {"TESTMOD.DLL", "testmod.dll", "TestMod.Dll", "TESTMOD.YQN", "testmod.so",
                         "C:\\Windows\\vyxhome\\TESTMOD.DLL", "vyxhome\\varnu\\testmod.dll",
                         "D:/Program Files/Brand/TestMod.yqn", "TESTMOD"};
  for (const char* form : forms) EXPECT_EQ(win32::resolveModulePath(form), expected) << form;

  HMODULE a = LoadLibraryA("C:\\Windows\\vyxhome\\TESTMOD.DLL");
  HMODULE b = LoadLibraryW(u"testmod.yqn");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  FreeLibrary(b);
  FreeLibrary(a);
}

TEST(Modules, ExportsByNameAndByOrdinal) {
  HMODULE module = LoadLibraryA("TESTMOD.DLL");
  ASSERT_NE(module, nullptr);
  auto add = bind<int (*)(int, int)>(module, "TestModAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  EXPECT_EQ(reinterpret_cast<void*>(bind<int (*)(int, int)>(module, MAKEINTRESOURCEA(1))),
            reinterpret_cast<void*>(add));
  auto name = bind<const char* (*)()>(module, MAKEINTRESOURCEA(2));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name(), "testmod");
  auto seven = bind<INT_PTR (*)()>(module, MAKEINTRESOURCEA(7));
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven(), 7);
  // A stdcall-decorated name finds the plain export.
  auto decorated = bind<INT_PTR (*)()>(module, "_TestModSeven@0");
  ASSERT_NE(decorated, nullptr);
  EXPECT_EQ(decorated(), 7);

  // Names that come close to a real export but must not bind. The malloc case matters because
  // dlsym on a module's handle also searches its dependencies, so a plain dlsym lookup would find
  // the C library's function.
  struct Missing {
    LPCSTR name;
    const char* what;
  } missing[] = {
      {MAKEINTRESOURCEA(3), "ordinal without entry"},
      {"NoSuchExport", "unknown name"},
      {"_TestModSeven@x", "decoration without a number"},
      {"malloc", "a dependency's export is not the module's"},
      {"VyxOrdinalTableX", "near name"},
  };
  for (const auto& m : missing) {
    // Cleared in each round, or the code left by the previous case would satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, m.name), nullptr) << m.what;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << m.what;
  }
  FreeLibrary(module);
}

TEST(Modules, ReferenceCountedLoads) {
  DebugCapture capture;
  HMODULE first = LoadLibraryA("TESTMOD.DLL");
  HMODULE second = LoadLibraryA("testmod");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(capture.count(kAttach), 1) << "attach runs once per load of the file";
  HMODULE pinned = nullptr;
  // GetModuleHandleEx without UNCHANGED_REFCOUNT takes a reference too.
  ASSERT_TRUE(GetModuleHandleExA(0, "TESTMOD.DLL", &pinned));
  EXPECT_EQ(pinned, first);
  // Three references are held here: two loads and one from GetModuleHandleExA. Two frees leave
  // one, so detach has not run yet.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(capture.count(kDetach), 0);
  // GetModuleHandleA takes no reference, so the single free that follows is enough to unload the
  // module.
  EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(capture.count(kDetach), 1);
}

TEST(Modules, MissingModulesAndSystemLibraries) {
  // The first two are real Windows libraries, and they fail with the same code as invented names.
  // A caller that tries them gets an ordinary "not found".
  const char* missing[] = {"msvcrt.dll", "NETAPI32.DLL", "nosuch.dll", "C:\\x\\nosuch.yqn"};
  for (const char* name : missing) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << name;
  }
  SetLastError(0);
  // An empty name is a bad argument, reported differently from a module that was looked for and
  // not found.
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HMODULE kernel = LoadLibraryA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetModuleHandleA("KERNEL32"), kernel);
  SetLastError(0);
  // The library loads although it lacks this export, so a caller that probes for the function sees
  // a null pointer and not a failed load.
  EXPECT_EQ(GetProcAddress(kernel, "IsWow64Process"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(kernel));

  HMODULE version = LoadLibraryA("version.dll");
  ASSERT_NE(version, nullptr);
  // The pseudo module hands out the very functions this program is linked with, so a call through
  // the pointer and a direct call are the same.
  EXPECT_EQ(GetProcAddress(version, "GetFileVersionInfoSizeA"),
            reinterpret_cast<FARPROC>(&GetFileVersionInfoSizeA));
  EXPECT_EQ(GetProcAddress(version, "VerQueryValueA"), reinterpret_cast<FARPROC>(&VerQueryValueA));
  EXPECT_EQ(GetProcAddress(version, "NoSuch"), nullptr);
  FreeLibrary(version);
}

TEST(Modules, RegisteredSystemLibrary) {
  // The address is only compared and never called, so any function would serve here, whatever its
  // signature.
  win32::registerSystemLibrary("fakesys.dll", {{"Answer", reinterpret_cast<FARPROC>(&exePath)}});
  HMODULE lib = LoadLibraryA("FAKESYS.DLL");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(GetProcAddress(lib, "Answer"), reinterpret_cast<FARPROC>(&exePath));
  EXPECT_EQ(GetProcAddress(lib, "answer"), nullptr) << "export names are case-sensitive";
}

TEST(Modules, AliasTableAndCaseInsensitiveFolderLookup) {
  // The process id in the folder name keeps test programs that run at the same time from removing
  // each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("vyxmod" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // One byte of content is enough, because resolving looks at names and does not require a
  // loadable module. TwIn.so and twin.so can exist side by side only on a case-sensitive file
  // system.
  for (const char* file : {"utilkit.so", "KeyDict.so", "drvcore.so", "notes.txt", "TwIn.so", "twin.so"})
    std::ofstream(dir / file) << "x";
  // A folder with a module's name, which the lookup must pass over.
  std::filesystem::create_directories(dir / "sub.so");
  // The utilkitvs rows show an alias: that name leads to utilkit.so although no file is called so.
  // The alias must match the whole name, which is why utilkitvs2 finds nothing.
  struct Case {
    const char* name;
    const char* file;  // "" = not found
  } cases[] = {
      {"C:\\Windows\\vyxhome\\utilkitvs.dll", "utilkit.so"},
      {"UTILKITVS.DLL", "utilkit.so"},
      {"utilkit.dll", "utilkit.so"},
      {"vyxhome\\varnu\\keydict.dll", "KeyDict.so"},
      {"KEYDICT", "KeyDict.so"},
      {"drvcore.yqn", "drvcore.so"},
      {"TWIN.DLL", "twin.so"},  // of two spellings the exact lower-case one
      {"notes.dll", ""},
      {"sub.dll", ""},
      {"utilkitvs2.dll", ""},
  };
  for (const auto& c : cases) {
    std::string found = win32::resolveModulePath(c.name, dir.string());
    // Compared with the canonical path, since the temporary folder may itself be reached through a
    // symbolic link.
    if (*c.file)
      EXPECT_EQ(found, std::filesystem::canonical(dir / c.file).string()) << c.name;
    else
      EXPECT_EQ(found, "") << c.name;
  }
  std::filesystem::remove_all(dir);
}

TEST(Modules, ModuleDirectoryFallsBackBesideTheProgram) {
  {
    // The inner scope ends this setting before the next one begins, so each EnvVar saves and
    // restores the value that was there before the test.
    EnvVar set("VYX_MODULE_DIR", "/somewhere/modules");
    EXPECT_EQ(win32::moduleDirectory(), "/somewhere/modules");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("TESTMOD.DLL"), nullptr) << "only the module folder is searched";
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  EnvVar unset("VYX_MODULE_DIR", nullptr);
  std::string exe = exePath();
  // The folder is the program's path cut at its last slash, with the rest appended unresolved:
  // /opt/bin/test gives /opt/bin/../modules.
  EXPECT_EQ(win32::moduleDirectory(), exe.substr(0, exe.rfind('/')) + "/../modules");
}

TEST(Modules, FailedAttachFailsTheLoad) {
  DebugCapture capture;
  // Makes the fixture refuse its attach. The variable is restored when the test ends, so later
  // loads succeed again.
  EnvVar fail("VYX_TESTMOD_FAIL_ATTACH", "1");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("TESTMOD.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(capture.count(kAttach), 1);
  EXPECT_EQ(capture.count(kDetach), 1) << "a refused attach is followed by detach";
  EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), nullptr);
}

TEST(Modules, DataFileLoadRunsNoCode) {
  DebugCapture capture;
  HMODULE data = LoadLibraryExA("TESTMOD.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr) << GetLastError();
  EXPECT_EQ(capture.count(kAttach), 0);
  EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), nullptr) << "a data file is not a loaded module";
  EXPECT_EQ(GetProcAddress(data, "TestModAdd"), nullptr);
  char text[64];
  // The result counts characters without the terminator: "Hello from TESTMOD" has 18.
  EXPECT_EQ(LoadStringA(data, 101, text, sizeof text), 18);
  EXPECT_STREQ(text, "Hello from TESTMOD");
  HRSRC tags = FindResourceA(data, "TagRegister", "TAGREG");
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(SizeofResource(data, tags), 60u);
  // Another spelling and another data flag still reach the block already open, and each load
  // counts, so it takes two frees before the handle becomes invalid.
  HMODULE again = LoadLibraryExA("testmod", nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  EXPECT_EQ(again, data);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_TRUE(FreeLibrary(data));
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(data)) << "the data file is closed";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // A data-file load of a loaded module answers the loaded module.
  HMODULE code = LoadLibraryA("TESTMOD.DLL");
  ASSERT_NE(code, nullptr);
  // The answer is the running module with one more reference, which is why two frees follow.
  // Detach is then seen once, as the earlier data-file loads ran no code.
  EXPECT_EQ(LoadLibraryExA("TESTMOD.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE), code);
  FreeLibrary(code);
  FreeLibrary(code);
  EXPECT_EQ(capture.count(kDetach), 1);
}

TEST(Modules, DataFileOfAFileThatIsNoModule) {
  auto dir = std::filesystem::temp_directory_path() / ("vyxdata" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "bogus.so") << "not a shared object";
  std::string path = (dir / "bogus.so").string();
  SetLastError(0);
  // The file exists but is not ELF, so both kinds of load must report a bad format and not a
  // missing module.
  EXPECT_EQ(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  std::filesystem::remove_all(dir);
}

// A module file whose resource section is damaged is refused as a data file,
// never read past its end or sized from the damaged header.
TEST(Modules, DataFileWithADamagedResourceSection) {
  // Loaded just to learn where the file lies; it is freed again before the bytes are read and
  // altered copies are tried.
  HMODULE code = LoadLibraryA("TESTMOD.DLL");
  ASSERT_NE(code, nullptr);
  char name[PATH_MAX];
  const DWORD n = GetModuleFileNameA(code, name, sizeof name);
  FreeLibrary(code);
  std::ifstream in(std::string(name, n), std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr eh;
  ASSERT_GT(image.size(), sizeof eh);
  std::memcpy(&eh, image.data(), sizeof eh);
  // The header of the section that holds the resources.
  size_t at = 0;
  Elf64_Shdr names, section{};
  // The entry at e_shstrndx describes the table of section names. Headers are 64 bytes each, so
  // index 30 would lie 1920 bytes after e_shoff. They are copied out because the text buffer
  // promises no alignment for them.
  std::memcpy(&names, image.data() + eh.e_shoff + eh.e_shstrndx * sizeof(Elf64_Shdr), sizeof names);
  // Zero can stand for "not found" because the ELF header occupies offset 0. The loop stops as
  // soon as a match sets the offset, which leaves the matching header in section for the cases
  // below.
  for (size_t i = 0; i < eh.e_shnum && !at; ++i) {
    const size_t h = eh.e_shoff + i * sizeof(Elf64_Shdr);
    std::memcpy(&section, image.data() + h, sizeof section);
    if (std::strcmp(image.data() + names.sh_offset + section.sh_name, "vyxrsrc") == 0) at = h;
  }
  ASSERT_NE(at, 0u);

  auto dir = std::filesystem::temp_directory_path() / ("vyxdamaged" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Adding half and half + 16 gives 2^64 + 16, which wraps to 16. A check that merely compares
  // offset plus size with the file length would accept that.
  const uint64_t size = image.size(), half = uint64_t{1} << 63;
  struct Case {
    const char* name;
    // The first case ends 56 bytes past the file and the second is one byte too long. The last
    // lies wholly within the file, so bounds checks on the section pass and reading the resources
    // themselves must notice the cut.
    uint64_t offset, bytes;
  } cases[] = {
      {"runs past the end of the file", size - 8, 64},
      {"larger than the file", 0, size + 1},
      {"offset and size that wrap around", half, half + 16},
      {"cut inside the resources", section.sh_offset, 24},
  };
  for (const Case& c : cases) {
    // Starts from the intact image each time and changes two header fields, so a refusal can be
    // put down to that one damage.
    std::string damaged = image;
    Elf64_Shdr h = section;
    h.sh_offset = c.offset;
    h.sh_size = c.bytes;
    std::memcpy(damaged.data() + at, &h, sizeof h);
    const std::string path = (dir / "damaged.so").string();
    // The temporary stream closes at the end of the statement, so the whole file is written before
    // the load reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    SetLastError(0);
    HMODULE data = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_EQ(data, nullptr) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT) << c.name;
    // If a load wrongly succeeds, this keeps its data from staying open under the path that the
    // next case reuses.
    if (data) FreeLibrary(data);
  }
  std::filesystem::remove_all(dir);
}

TEST(Modules, ModuleHandlesAndFileNames) {
  HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  HMODULE fromAddress = nullptr;
  // With this flag the name argument is read as an address, not as text, and the module containing
  // it is returned.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCSTR>(&exePath), &fromAddress));
  EXPECT_EQ(fromAddress, program);
  char name[PATH_MAX];
  DWORD n = GetModuleFileNameA(nullptr, name, sizeof name);
  EXPECT_EQ(std::string(name, n), exePath());
  EXPECT_EQ(GetModuleFileNameA(program, name, sizeof name), n);

  HMODULE module = LoadLibraryA("TESTMOD.DLL");
  ASSERT_NE(module, nullptr);
  std::string expected = win32::resolveModulePath("TESTMOD.DLL");
  n = GetModuleFileNameA(module, name, sizeof name);
  // A complete answer is the length without the terminator, unlike the truncated answers below,
  // which give the buffer size.
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(std::string(name), expected);
  char16_t wide[PATH_MAX];
  // The wide count is in char16_t units, so it equals the UTF-8 byte count as long as the path is
  // plain ASCII.
  EXPECT_EQ(GetModuleFileNameW(module, wide, PATH_MAX), expected.size());
  EXPECT_EQ(win32::toUtf8(wide), expected);

  // A buffer too small: truncated, terminated, size answered, error 122.
  char small[5];
  SetLastError(0);
  // Five bytes hold four characters and the terminator, and the answer 5 equals the buffer size.
  // That is how a caller recognises truncation.
  EXPECT_EQ(GetModuleFileNameA(module, small, sizeof small), 5u);
  EXPECT_EQ(std::string(small), expected.substr(0, 4));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char16_t smallWide[3];
  SetLastError(0);
  // The size is in characters, not bytes: the array takes 6 bytes but 3 is passed, leaving two
  // characters and the terminator.
  EXPECT_EQ(GetModuleFileNameW(module, smallWide, 3), 3u);
  EXPECT_EQ(win32::toUtf8(smallWide), expected.substr(0, 2));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  // Any address inside the module leads back to it.
  auto add = GetProcAddress(module, "TestModAdd");
  EXPECT_EQ(win32::moduleFromAddress(reinterpret_cast<const void*>(add)), module);
  HMODULE viaAddress = nullptr;
  // UNCHANGED_REFCOUNT leaves the count alone, so the one FreeLibrary below balances the one load.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(add), &viaAddress));
  EXPECT_EQ(viaAddress, module);
  FreeLibrary(module);
}

TEST(Modules, ModuleFindsItsOwnExportsAndResources) {
  HMODULE module = LoadLibraryA("TESTMOD.DLL");
  ASSERT_NE(module, nullptr);
  auto callOwn = bind<INT_PTR (*)(const char*)>(module, "TestModCallOwn");
  auto ownString = bind<int (*)(UINT, char*, int)>(module, "TestModOwnString");
  ASSERT_NE(callOwn, nullptr);
  ASSERT_NE(ownString, nullptr);
  // Here the lookup starts inside the module, through its own handle. The fixture answers -1 for a
  // name it cannot find.
  EXPECT_EQ(callOwn("TestModSeven"), 7);
  EXPECT_EQ(callOwn("TestModMissing"), -1);
  char text[64];
  EXPECT_EQ(ownString(100, text, sizeof text), 5);
  EXPECT_STREQ(text, "First");
  FreeLibrary(module);
}

TEST(Modules, ThreadsLoadUseAndFreeTogether) {
  DebugCapture capture;
  std::atomic<int> failures{0};
  // Threads count failures in an atomic and leave the checks to the main thread after the join.
  // Code and data-file loads overlap on purpose, because a data-file load may be answered with the
  // running module and must then hold a reference to it.
  auto work = [&](bool asData) {
    for (int i = 0; i < 25; ++i) {
      HMODULE module = LoadLibraryExA("TESTMOD.DLL", nullptr, asData ? LOAD_LIBRARY_AS_DATAFILE : 0);
      if (!module) {
        ++failures;
        continue;
      }
      char text[32] = "";
      if (LoadStringA(module, 101, text, sizeof text) != 18) ++failures;
      // Exports are tried on code loads alone; for a data-file load the result depends on whether
      // another thread has the module running at that moment.
      if (!asData) {
        auto add = bind<int (*)(int, int)>(module, MAKEINTRESOURCEA(1));
        if (!add || add(i, 1) != i + 1) ++failures;
      }
      if (!FreeLibrary(module)) ++failures;
    }
  };
  std::vector<std::thread> threads;
  // Threads 0 and 2 load code, 1 and 3 load the data file.
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t % 2 == 1);
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The exact number depends on timing, since overlapping loads share one attach: anything from 1
  // up to the 50 code loads is possible. What must hold is that attaches and detaches balance.
  EXPECT_GE(capture.count(kAttach), 1);
  EXPECT_EQ(capture.count(kAttach), capture.count(kDetach)) << "every load that attached was unloaded";
  EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), nullptr);
}

TEST(Modules, DependencyOfAnotherModuleIsNotAttachedOrDetached) {
  DebugCapture capture;
  HMODULE dependent = LoadLibraryA("TESTDEP.DLL");
  ASSERT_NE(dependent, nullptr) << GetLastError();
  auto addTwice = bind<int (*)(int, int)>(dependent, "TestDepAddTwice");
  ASSERT_NE(addTwice, nullptr);
  // The second number is added twice: 1 + 2 + 2 = 5, and later 3 + 4 + 4 = 11.
  EXPECT_EQ(addTwice(1, 2), 5);
  // The system loader has already brought this file in for TESTDEP. The explicit load must find
  // that same copy and must not announce an attach for it.
  HMODULE needed = LoadLibraryA("TESTMOD.DLL");
  ASSERT_NE(needed, nullptr);
  EXPECT_EQ(GetModuleHandleA("TESTMOD"), needed);
  EXPECT_TRUE(FreeLibrary(needed));
  EXPECT_EQ(capture.count(kAttach), 0);
  EXPECT_EQ(capture.count(kDetach), 0) << "TESTDEP still needs it";
  // Calling again proves that freeing the explicit load did not unmap code that TESTDEP still
  // uses.
  EXPECT_EQ(addTwice(3, 4), 11);
  EXPECT_TRUE(FreeLibrary(dependent));
  EXPECT_EQ(GetModuleHandleA("TESTDEP"), nullptr);
  EXPECT_EQ(GetModuleHandleA("TESTMOD"), nullptr) << "gone with the module that needed it";
}

}  // namespace

TEST(Modules, ErrorModeAnswersThePreviousMode) {
  // The mode belongs to the whole process, so the first value is kept and put back below. Each
  // call answers what the call before it set, which is how the test reads the mode.
  const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(before), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A load that fails under the mode still answers null with its error.
  const UINT old = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(LoadLibraryA("nosuchmodule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(SetErrorMode(old), SEM_NOOPENFILEERRORBOX);
}

// The library as a module: its names, its sixteen exports by name and by
// ordinal, the factories and the one Destroy routine, its version record.
#include <cstring>
#include <thread>

#include "support.h"
#include "win32/errors.h"
#include "win32/resource.h"

using namespace utilkittest;

namespace {

// One row of the export table. In a Create row `built` tells whether the factory must answer an
// object; in a Destroy row it is not read.
struct Export {
  WORD ordinal;
  const char* name;
  bool destroy;
  bool built;  // Create answers an object in this build
};

// The order matters: each Create stands at an even index with its Destroy right after it, because
// CreateDestroyPairs walks the rows in twos.
const Export kExports[] = {
    {1, "QorbLogManagerFactory_Create", false, true},     {2, "QorbLogManagerFactory_Destroy", true, false},
    {3, "QorbPresetManagerFactory_Create", false, true},  {4, "QorbPresetManagerFactory_Destroy", true, false},
    {5, "QorbTokenParserFactory_Create", false, true},     {6, "QorbTokenParserFactory_Destroy", true, false},
    {7, "QorbXmlParserFactory_Create", false, true},       {8, "QorbXmlParserFactory_Destroy", true, false},
    {9, "QorbXmlWriterFactory_Create", false, true},       {10, "QorbXmlWriterFactory_Destroy", true, false},
    {11, "QorbXmlXPathFactory_Create", false, true},       {12, "QorbXmlXPathFactory_Destroy", true, false},
    {13, "QorbTagManagerFactory_Create", false, true},    {14, "QorbTagManagerFactory_Destroy", true, false},
    {15, "QorbTokenParserExFactory_Create", false, true},  {16, "QorbTokenParserExFactory_Destroy", true, false},
};

// The factories return different interface types; this common signature lets one loop call them
// all.
typedef void* AnyCreateFn();

class Frame : public UtilkitTest {};

TEST_F(Frame, LoadedByItsNameAndByTheDriversName) {
  // The names differ in letter case, extension, folder and even base name, yet each must give the
  // handle the fixture already holds.
  for (const char* name : {"utilkit", "UTILKIT.DLL", "C:\\Windows\\vyxhome\\UtilKitVS.DLL", driversName()}) {
    HMODULE m = LoadLibraryA(name);
    EXPECT_EQ(m, lib.module) << name;
    // Each successful load adds a reference, which is given back so that the fixture's own count
    // is unchanged.
    if (m) FreeLibrary(m);
  }
}

TEST_F(Frame, SixteenExportsByNameAndByOrdinal) {
  for (const Export& e : kExports) {
    FARPROC byName = GetProcAddress(lib.module, e.name);
    FARPROC byOrdinal = GetProcAddress(lib.module, MAKEINTRESOURCEA(e.ordinal));
    ASSERT_NE(byName, nullptr) << e.name;
    EXPECT_EQ(byOrdinal, byName) << e.name << " ordinal " << e.ordinal;
  }
  // The table ends at 16, so the next ordinal must find nothing.
  EXPECT_EQ(GetProcAddress(lib.module, MAKEINTRESOURCEA(17)), nullptr);
}

TEST_F(Frame, EveryDestroyIsOneRoutineAndAnswersNullForNull) {
  // One Destroy address serves as the measure; the others must equal it, which shows that the
  // exports share one routine.
  FARPROC first = GetProcAddress(lib.module, "QorbLogManagerFactory_Destroy");
  for (const Export& e : kExports) {
    if (!e.destroy) continue;
    FARPROC p = GetProcAddress(lib.module, e.name);
    EXPECT_EQ(p, first) << e.name;
    EXPECT_EQ(reinterpret_cast<QorbFactory_DestroyFn*>(p)(nullptr), nullptr) << e.name;
  }
}

TEST_F(Frame, CreateDestroyPairs) {
  for (size_t i = 0; i < std::size(kExports); i += 2) {
    const Export& c = kExports[i];
    auto create = reinterpret_cast<AnyCreateFn*>(GetProcAddress(lib.module, c.name));
    auto destroy = reinterpret_cast<QorbFactory_DestroyFn*>(GetProcAddress(lib.module, kExports[i + 1].name));
    void* object = create();
    EXPECT_EQ(object != nullptr, c.built) << c.name;
    EXPECT_EQ(destroy(object), nullptr) << c.name;
  }
}

TEST_F(Frame, AnyDestroyDestroysAnyObject) {
  // Under AddressSanitizer a wrong destructor or a leak fails the run.
  auto logDestroy = reinterpret_cast<QorbFactory_DestroyFn*>(GetProcAddress(lib.module, "QorbLogManagerFactory_Destroy"));
  EXPECT_EQ(logDestroy(lib.parserCreate()), nullptr);
  QorbXmlWriterInterface* w = lib.writerCreate();
  // The set gives the writer memory of its own, so a destructor that is not run would show as a
  // leak.
  w->CreateAttribute("n", "v");
  EXPECT_EQ(logDestroy(w), nullptr);
  EXPECT_EQ(logDestroy(lib.xpathCreate()), nullptr);
}

// The defaults come from the writer's constructor. They need COM on the test's thread, as the
// getters would otherwise answer 1 and not S_OK.
TEST_F(Frame, FactoryWriterDefaults) {
  QorbXmlWriterInterface* w = lib.writerCreate();
  bool omit = false, indent = false;
  EXPECT_EQ(w->GetOmitXMLDeclaration(&omit), S_OK);
  EXPECT_EQ(w->GetIndent(&indent), S_OK);
  EXPECT_TRUE(omit);
  EXPECT_TRUE(indent);
  char* encoding = nullptr;
  EXPECT_EQ(w->GetEncoding(&encoding), S_OK);
  ASSERT_NE(encoding, nullptr);
  EXPECT_STREQ(encoding, "utf-8");
  delete[] encoding;
  lib.destroy(w);
}

// Without COM on the thread the platform objects cannot be made; the
// factories still answer objects that answer as having none.
TEST_F(Frame, ObjectsOnAThreadWithoutCom) {
  // COM is initialised for each thread separately, so a new thread has none, whatever was done on
  // the test's own. The join at the end keeps the captured `lib` alive for the whole body.
  std::thread([&] {
    QorbXmlXPathInterface* x = lib.xpathCreate();
    ASSERT_NE(x, nullptr);
    // The answer is -1 because ready_ is false, while LoadXml() tests the document pointer first
    // and so answers -2.
    EXPECT_EQ(x->Load("/etc/hostname"), -1);
    EXPECT_EQ(x->LoadXml("<a/>"), -2);
    EXPECT_STREQ(x->SelectSingleNode("/a"), "");
    EXPECT_STREQ(x->SelectNodes("/a"), "");
    EXPECT_EQ(x->ForEachNode("/a", [](IXMLDOMNodeList*) { return 5; }), -1);
    lib.destroy(x);

    QorbXmlWriterInterface* w = lib.writerCreate();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->StartDocument(), 1);
    EXPECT_EQ(w->StartElement("a", 0), 1);
    EXPECT_EQ(w->WriteElement("b", int32_t{1}, false, 0), 1);
    EXPECT_EQ(w->EndElement(), 1);
    EXPECT_EQ(w->Flush(), 1);
    EXPECT_STREQ(w->GetOutput(), "");
    // Attribute sets are plain memory of the writer and work without the platform.
    uint32_t h = w->CreateAttribute("n", true);
    EXPECT_NE(h, 0u);
    ASSERT_NE(w->Attribute(h), nullptr);
    lib.destroy(w);

    QorbXmlParserInterface* p = lib.parserCreate();
    ASSERT_NE(p, nullptr);
    Recorder r;
    // The parse fails before the handler hears of it: neither an event nor a controller reaches
    // the recorder.
    EXPECT_TRUE(FAILED(p->ParseString("<a/>", &r, nullptr)));
    EXPECT_TRUE(r.own.empty());
    EXPECT_EQ(r.controller, nullptr);
    lib.destroy(p);
  }).join();
}

TEST_F(Frame, VersionRecord) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(driversName(), &ignored);
  ASSERT_GT(size, 0u) << "error " << GetLastError();
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(driversName(), 0, size, block.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  // A single backslash asks for the fixed part of the record. The pointer leads into `block`,
  // which must outlive its use.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, value, sizeof info);
  // Each DWORD packs two 16-bit parts, the higher first: 1 and 0, then 12509 and 29001, make
  // 1.0.12509.29001.
  EXPECT_EQ(info.dwFileVersionMS, (1u << 16) | 0u);
  EXPECT_EQ(info.dwFileVersionLS, (12509u << 16) | 29001u);
  EXPECT_EQ(info.dwProductVersionMS, (1u << 16) | 0u);
  EXPECT_EQ(info.dwProductVersionLS, (12509u << 16) | 29001u);
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\OriginalFilename", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "utilkit.dll");
}

}  // namespace

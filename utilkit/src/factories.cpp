// The library's sixteen exports: a Create function for each kind of object
// and one Destroy routine published under eight names.
#include <string>

#include "objects.h"
#include "win32/debug.h"
#include "win32/module.h"

namespace {

// A construction that fails (out of memory, a COM error raised as an
// exception) answers null: nothing else crosses the module boundary.
template <class T>
T* build(const char* factory, T* (*make)()) {
  try {
    return make();
  } catch (...) {
    OutputDebugStringA((std::string("utilkit: ") + factory + ": construction failed\n").c_str());
    return nullptr;
  }
}

}  // namespace

// The one Destroy routine: any object of the library, through its virtual
// destructor; null does nothing. Always answers null.
extern "C" __attribute__((visibility("hidden"))) void* utilkitDestroy(void* object) noexcept {
  delete static_cast<QorbUtilkitObject*>(object);
  return nullptr;
}

#define UTILKIT_DESTROY(name) VYX_EXPORT void* name(void* object) noexcept __attribute__((alias("utilkitDestroy")))
UTILKIT_DESTROY(QorbLogManagerFactory_Destroy);
UTILKIT_DESTROY(QorbPresetManagerFactory_Destroy);
UTILKIT_DESTROY(QorbTokenParserFactory_Destroy);
UTILKIT_DESTROY(QorbXmlParserFactory_Destroy);
UTILKIT_DESTROY(QorbXmlWriterFactory_Destroy);
UTILKIT_DESTROY(QorbXmlXPathFactory_Destroy);
UTILKIT_DESTROY(QorbTagManagerFactory_Destroy);
UTILKIT_DESTROY(QorbTokenParserExFactory_Destroy);

VYX_EXPORT QorbLogManagerInterface* QorbLogManagerFactory_Create() {
  return build("QorbLogManagerFactory_Create", utilkit::newLogManager);
}
VYX_EXPORT QorbPresetManagerInterface* QorbPresetManagerFactory_Create() {
  return build("QorbPresetManagerFactory_Create", utilkit::newPresetManager);
}
VYX_EXPORT QorbTokenParserInterface* QorbTokenParserFactory_Create() {
  return build("QorbTokenParserFactory_Create", utilkit::newTokenParser);
}
VYX_EXPORT QorbXmlParserInterface* QorbXmlParserFactory_Create() {
  return build("QorbXmlParserFactory_Create", utilkit::newXmlParser);
}
VYX_EXPORT QorbXmlWriterInterface* QorbXmlWriterFactory_Create() {
  return build("QorbXmlWriterFactory_Create", utilkit::newXmlWriter);
}
VYX_EXPORT QorbXmlXPathInterface* QorbXmlXPathFactory_Create() {
  return build("QorbXmlXPathFactory_Create", utilkit::newXmlXPath);
}
VYX_EXPORT QorbTagManagerInterface* QorbTagManagerFactory_Create() {
  return build("QorbTagManagerFactory_Create", utilkit::newTagManager);
}
VYX_EXPORT QorbTokenParserExInterface* QorbTokenParserExFactory_Create() {
  return build("QorbTokenParserExFactory_Create", utilkit::newTokenParserEx);
}

// The entry routine has nothing to set up.
VYX_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

VYX_ORDINAL_TABLE({1, "QorbLogManagerFactory_Create"}, {2, "QorbLogManagerFactory_Destroy"},
                  {3, "QorbPresetManagerFactory_Create"}, {4, "QorbPresetManagerFactory_Destroy"},
                  {5, "QorbTokenParserFactory_Create"}, {6, "QorbTokenParserFactory_Destroy"},
                  {7, "QorbXmlParserFactory_Create"}, {8, "QorbXmlParserFactory_Destroy"},
                  {9, "QorbXmlWriterFactory_Create"}, {10, "QorbXmlWriterFactory_Destroy"},
                  {11, "QorbXmlXPathFactory_Create"}, {12, "QorbXmlXPathFactory_Destroy"},
                  {13, "QorbTagManagerFactory_Create"}, {14, "QorbTagManagerFactory_Destroy"},
                  {15, "QorbTokenParserExFactory_Create"}, {16, "QorbTokenParserExFactory_Destroy"});

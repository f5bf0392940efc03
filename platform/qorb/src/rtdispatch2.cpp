// `rtdispatch2`: the dispatch services for applications over the state of
// `rtdispatch`, the application operations, and its ordinal table.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "qorb/rtdispatch2.h"
#include "win32/module.h"

#define VYXD_OP(ord, name, ret, params, args) \
  VYX_EXPORT ret Vyxa##name params { return Vyxd##name args; }
#include "qorb/rtdispatch.def"
#undef VYXD_OP

namespace {

std::mutex g_driverLock;
std::string g_driver;  // selected by name in this process
int g_starts = 0;

bool moduleExists(const char* name) {
  return name && *name && !win32::resolveModulePath(name).empty();
}

}  // namespace

VYX_EXPORT int32_t VyxaStart() {
  std::lock_guard<std::mutex> guard(g_driverLock);
  ++g_starts;
  return 0;
}

VYX_EXPORT int32_t VyxaEnd() {
  std::lock_guard<std::mutex> guard(g_driverLock);
  if (g_starts == 0) return VYX_ERR_SOFTWARE;
  --g_starts;
  return 0;
}

VYX_EXPORT int32_t VyxaDriverName(intptr_t, char* name) {
  if (!name) return VYX_ERR_PARAM;
  std::string driver;
  {
    std::lock_guard<std::mutex> guard(g_driverLock);
    driver = g_driver;
  }
  if (driver.empty()) {
    const char* chosen = std::getenv("VYX_DRIVER");
    if (moduleExists(chosen)) driver = chosen;
  }
  std::snprintf(name, 128, "%s", driver.c_str());
  return driver.empty() ? VYX_ERR_NOTFOUND : 0;
}

VYX_EXPORT int32_t VyxaSelectDriverName(const char* name) {
  if (!moduleExists(name)) return VYX_ERR_NOTFOUND;
  std::lock_guard<std::mutex> guard(g_driverLock);
  g_driver = name;
  return 0;
}

VYX_EXPORT int32_t VyxaSelectDriver(intptr_t, int32_t, intptr_t) {
  const char* chosen = std::getenv("VYX_DRIVER");
  if (!moduleExists(chosen)) return VYX_ERR_CANCEL;
  return VyxaSelectDriverName(chosen);
}

VYX_EXPORT int32_t VyxaLoadOpen(intptr_t, const char* name, VyxModuleStruct* record, uint32_t flags) {
  return VyxdOpenModule(nullptr, name, record, flags);
}

extern "C" VYX_ORDINAL_TABLE_ATTRIBUTES const VyxOrdinalEntry VyxOrdinalTable[] = {
#define VYXD_OP(ord, name, ret, params, args) {ord, "Vyxa" #name},
#include "qorb/rtdispatch.def"
#undef VYXD_OP
    {73, "VyxaStart"}, {74, "VyxaEnd"}, {40, "VyxaDriverName"}, {161, "VyxaSelectDriver"},
    {162, "VyxaSelectDriverName"}, {71, "VyxaLoadOpen"}, {0, nullptr}};

// Exports of `rtdispatch` for modules and chains, and its ordinal table.
#include "runtime.h"
#include "win32/module.h"

using namespace qorb;

// Gives the runtime's module functions a flat C interface: an export either passes its arguments
// straight on and returns the result, or adds a small step such as a check of the record, handle
// or buffer. Negative results are errors. Modules are loaded and then started before use, which
// one call here does in a single step. Page data is pulled through a reader number that a begin or
// stream-open call hands out and the read and end calls take back. The table at the end lists the
// operations by ordinal.
VYX_EXPORT int32_t VyxdDefault(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return defaultProcess(instance, message, lParam1, lParam2);
}

VYX_EXPORT int32_t VyxdLoadModule(const char* folder, const void* name, VyxModuleStruct* record, uint32_t flags) {
  return loadModule(folder, name, record, flags);
}

VYX_EXPORT int32_t VyxdStartModule(VyxModuleStruct* record, intptr_t, intptr_t lParam) {
  return startModule(record, lParam);
}

VYX_EXPORT int32_t VyxdCloseModule(VyxModuleStruct* record) { return closeModule(record); }

VYX_EXPORT int32_t VyxdOpenModule(const char* folder, const char* name, VyxModuleStruct* record, uint32_t flags) {
  int32_t r = loadModule(folder, name, record, flags);
  if (r < 0) return r;
  r = startModule(record, 0);
  // A module that loaded but would not start is closed here, so a failed open leaves the caller
  // nothing to close. r keeps the start's error because the result of closing is dropped.
  if (r < 0) closeModule(record);
  return r;
}

VYX_EXPORT int32_t VyxdSendMessage(const VyxModuleStruct* record, uint32_t message, intptr_t lParam1,
                                   intptr_t lParam2) {
  if (!record || !record->entry) return VYX_ERR_PARAM;
  return record->entry(record->value, message, lParam1, lParam2);
}

VYX_EXPORT int32_t VyxdSendData(void* instance, int32_t count, const void* buffer) {
  Instance* inst = findInstance(instance);
  if (!inst) return VYX_ERR_BADHANDLE;
  // A count of 0 may come with a null buffer. The largest block taken is 65535 bytes.
  if (count < 0 || count > 0xFFFF || (count > 0 && !buffer)) return VYX_ERR_PARAM;
  return forwardNext(inst, VYX_DRV_DATA, count, reinterpret_cast<intptr_t>(buffer));
}

VYX_EXPORT int32_t VyxdPump(const VyxModuleStruct* record, void* buffer, int32_t size) {
  return pump(record, buffer, size);
}

VYX_EXPORT int32_t VyxdBeginRead(const VyxModuleStruct* record) { return beginRead(record); }

VYX_EXPORT int32_t VyxdRead(int32_t reader, void* buffer, int32_t size, int32_t) {
  return readBlock(reader, buffer, size);
}

VYX_EXPORT int32_t VyxdEndRead(int32_t reader) { return endRead(reader); }

VYX_EXPORT int32_t VyxdStreamOpen(const VyxModuleStruct* record, int32_t* handle) {
  if (!handle) return VYX_ERR_PARAM;
  // Errors and reader numbers share one return value here, so the sign separates them; *handle
  // stays untouched on failure.
  const int32_t reader = beginRead(record);
  if (reader < 0) return reader;
  *handle = reader;
  return 0;
}

VYX_EXPORT int32_t VyxdStreamRead(int32_t handle, void* buffer, int32_t count, int32_t) {
  return readBlock(handle, buffer, count);
}

VYX_EXPORT int32_t VyxdStreamClose(int32_t handle) { return endRead(handle); }

VYX_EXPORT int32_t VyxdScanPage(const VyxModuleStruct* record, void* buffer, int32_t size) {
  return scanPage(record, buffer, size);
}

VYX_EXPORT int32_t VyxdScanPageObserved(const VyxModuleStruct* record, void* buffer, int32_t size,
                                        VyxDataObserver observe, void* user) {
  return scanPage(record, buffer, size, observe, user);
}

VYX_EXPORT int32_t VyxdModuleName(const void* module, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return VYX_ERR_PARAM;
  const Library* lib = libraryOf(module);
  // For an unknown module the buffer gets an empty text as well as the error, so it does not keep
  // its old contents.
  copyText(buffer, size, lib ? lib->name.c_str() : "");
  return lib ? 0 : VYX_ERR_BADHANDLE;
}

extern "C" VYX_ORDINAL_TABLE_ATTRIBUTES const VyxOrdinalEntry VyxOrdinalTable[] = {
#define VYXD_OP(ord, name, ret, params, args) {ord, "Vyxd" #name},
#include "qorb/rtdispatch.def"
#undef VYXD_OP
    {0, nullptr}};

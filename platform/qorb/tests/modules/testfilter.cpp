// Test filter modules, one source built three ways:
//   QT_SOURCE  a source at the head of a chain: the same 24-byte block at
//              every level (settings kept at the driver level, copied down
//              from the parent record), announces PhotometricInterpretation
//              262 = 0 at each zone start through its sendProc, and answers
//              data requests with a pattern of bytes until the amount given
//              after the comma of its chain entry (default 1000) is
//              delivered; the entry argument "fail", or the test setting
//              "<name>.fail" (qt::set), makes data requests fail with its own
//              code -4700.
//   QT_FILTER  an in-place filter with a zone-only block: rewrites 262
//              (0 <-> 1) with the rewrite bit, inverts data on the way.
//   QT_SINK    keeps the bytes it receives.
// Every module logs each message it receives (qt::log).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qorb/rtdispatch.h"
#include "testlog.h"

namespace {

constexpr int32_t kFailCode = -4700;
constexpr uint32_t kMagic = 0x5A0E5A0E;

struct SourceBlock {
  int32_t total;
  int32_t sent;
  int32_t fail;
  uint32_t magic;
  int32_t spare[2];
};

void note(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  qt::Event e;
  e.module = QT_NAME;
  e.message = message;
  e.lParam1 = lParam1;
  e.lParam2 = lParam2;
  e.instance = instance;
  if (auto* inst = static_cast<VyxInstanceStruct*>(instance)) {
    e.level = inst->level;
    e.parent = inst->parent;
    e.errorBase = inst->errorBase;
  }
  if (VyxMessageCode(message) == VYX_DRV_SDRIVER && lParam1) e.text = reinterpret_cast<const char*>(lParam1);
  // A rational's pair lives only for the call.
  if (VyxMessageCode(message) == VYX_TAG_SET_RATIONAL && lParam2) {
    const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
    e.text = std::to_string(pair[0]) + "/" + std::to_string(pair[1]);
  }
  qt::log(e);
}

[[maybe_unused]] int32_t deliver(VyxInstanceStruct* inst, intptr_t count, intptr_t buffer) {
  if (!inst || !inst->downstreamUser) return 0;
  return inst->downstreamProc(inst->downstreamUser, VYX_DRV_DATA, count, buffer);
}

}  // namespace

VYX_EXPORT int32_t VyxMain(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  [[maybe_unused]] auto* inst = static_cast<VyxInstanceStruct*>(instance);
  const uint32_t code = VyxMessageCode(message);
  note(instance, message, lParam1, lParam2);
#if defined(QT_SOURCE)
  auto* block = static_cast<SourceBlock*>(VyxPrivate(inst));
  switch (code) {
    case VYX_DRV_EXTRADRIVER: case VYX_DRV_EXTRASTACK: case VYX_DRV_EXTRAPAGE: case VYX_DRV_EXTRAZONE:
      return sizeof(SourceBlock);
    case VYX_DRV_SDRIVER: {
      if (!block) return 0;
      block->total = 1000;
      block->magic = kMagic;
      const char* entry = reinterpret_cast<const char*>(lParam1);
      const char* comma = entry ? std::strchr(entry, ',') : nullptr;
      if (qt::setting(QT_NAME ".fail")) block->fail = 1;
      if (comma && std::strcmp(comma + 1, "fail") == 0) block->fail = 1;
      else if (comma) block->total = std::atoi(comma + 1);
      return 0;  // a source answers its start itself
    }
    case VYX_DRV_SSTACK: case VYX_DRV_SPAGE: case VYX_DRV_SZONE: {
      auto* up = static_cast<SourceBlock*>(VyxPrivate(inst->parent));
      if (!block || !up || up->magic != kMagic) return VyxComposeError(VYX_ERR_SOFTWARE, inst ? inst->errorBase : 0);
      *block = *up;
      if (code == VYX_DRV_SZONE) {
        block->sent = 0;
        inst->sendProc(inst->sendUser, VYX_TAG_DECLARE, 1, (3 << 16) | 262);
        inst->sendProc(inst->sendUser, VYX_TAG_SET_LONG, 262, 0);
      }
      break;
    }
    case VYX_DRV_DATA: {
      if (!block) return VyxComposeError(VYX_ERR_SOFTWARE, 0);
      if (block->fail) return VyxComposeError(kFailCode, inst->errorBase);
      const int32_t n = std::min<int32_t>(VyxLow16(lParam1), block->total - block->sent);
      if (n <= 0) return VyxComposeError(VYX_ERR_ENDZONE, inst->errorBase);
      auto* bytes = reinterpret_cast<uint8_t*>(lParam2);
      for (int32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((block->sent + i) * 7);
      const int32_t r = deliver(inst, n, lParam2);
      if (r < 0) return r;
      block->sent += n;
      return n;
    }
    default:
      break;
  }
#elif defined(QT_FILTER)
  switch (code) {
    case VYX_DRV_EXTRAZONE:
      return 16;
    case VYX_DRV_SZONE:
      *static_cast<uint32_t*>(VyxPrivate(inst)) = kMagic;
      break;
    case VYX_TAG_SET_LONG:
      if (VyxLow16(lParam1) == 262 && (lParam2 == 0 || lParam2 == 1)) {
        if (inst->inputHookUser) inst->inputHook(inst->inputHookUser, message, lParam1, lParam2);
        return VyxdDefault(instance, message | VYX_MSG_REWRITTEN, lParam1, lParam2 ^ 1);
      }
      break;
    case VYX_DRV_DATA: {
      if (*static_cast<uint32_t*>(VyxPrivate(inst)) != kMagic) return VyxComposeError(VYX_ERR_SOFTWARE, inst->errorBase);
      auto* bytes = reinterpret_cast<uint8_t*>(lParam2);
      const int n = VyxLow16(lParam1);
      for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
      const int32_t r = deliver(inst, lParam1, lParam2);
      for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
      if (r < 0) return r;
      break;
    }
    default:
      break;
  }
#elif defined(QT_SINK)
  if (code == VYX_DRV_DATA) qt::data(QT_NAME).append(reinterpret_cast<const char*>(lParam2), VyxLow16(lParam1));
#endif
  return VyxdDefault(instance, message, lParam1, lParam2);
}

/*
 * Loads a filter chain and links a recording module behind it, so that tests can drive the filters
 * and look at what leaves them. Messages sent into the open zone run through the chain to
 * sinkEntry, which writes to the Sink that a SinkScope set for the calling thread. With no scope
 * alive nothing is recorded, and messages get only the default handling.
 */
#include "filterchain.h"

namespace {

thread_local Sink* t_sink = nullptr;

int32_t sinkEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (Sink* sink = t_sink) {
    // A declaration carries its tag in the low half of lParam2; the sets below carry it in
    // lParam1.
    if (code == VYX_TAG_DECLARE) sink->tags.push_back({code, VyxLow16(lParam2), lParam2});
#ifdef VYX_SINK_ARRAYS
    if (code == VYX_TAG_SET_LONG) sink->tags.push_back({code, VyxLow16(lParam1), lParam2, VyxHigh16(lParam1)});
    if (code == VYX_TAG_SET_LENGTH) sink->lengths.emplace_back(VyxLow16(lParam1), VyxLong(lParam2));
    if (code == VYX_TAG_SET_BYTE_ARRAY && lParam2) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
      sink->byteArrays.emplace_back(VyxLow16(lParam1), std::vector<uint8_t>(bytes, bytes + VyxHigh16(lParam1)));
    }
#else
    if (code == VYX_TAG_SET_LONG) sink->tags.push_back({code, VyxLow16(lParam1), lParam2});
#endif
    if (code == VYX_TAG_SET_RATIONAL && lParam2) {
      const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
      sink->rationals.emplace_back(VyxLow16(lParam1), pair[0], pair[1]);
    }
    // The first answer listed for the tag ends the message here; a tag without one goes on to the
    // default handling.
    if (code == VYX_TAG_GET_LONG && lParam2)
      for (const auto& [tag, value] : sink->answers)
        if (tag == VyxLow16(lParam1)) {
          *reinterpret_cast<int32_t*>(lParam2) = value;
          return 0;
        }
    if (code == VYX_DRV_DATA) {
      // Tested before recording, so a refused piece leaves neither its size nor its bytes in the
      // sink.
      if (sink->failData) return sink->failData;
      sink->pieces.push_back(VyxLow16(lParam1));
      sink->data.append(reinterpret_cast<const char*>(lParam2), VyxLow16(lParam1));
    }
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}

int32_t send(const VyxModuleEntry& to, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return to.entry(to.handle, message, lParam1, lParam2);
}

}  // namespace

// Keeping the earlier sink lets scopes nest, provided they end in reverse order on the same
// thread.
SinkScope::SinkScope(Sink& sink) : before_(t_sink) { t_sink = &sink; }
SinkScope::~SinkScope() { t_sink = before_; }

FilterChain::FilterChain(const char* chain) {
  if (VyxdOpenModule(nullptr, chain, &chain_, 0) < 0) return;
  if (VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&sinkEntry), &end_, VYX_LOAD_ENTRY) < 0) return;
  if (VyxdStartModule(&end_, 0, 0) < 0) return;
  ok_ = VyxdSendMessage(&chain_, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&end_), 0) >= 0;
}

FilterChain::~FilterChain() {
  // A constructor that returned early can leave end_ zeroed, hence the entry tests.
  if (chain_.entry) VyxdCloseModule(&chain_);
  if (end_.entry) VyxdCloseModule(&end_);
}

int32_t FilterChain::openZone() {
  const VyxModuleEntry top{chain_.entry, chain_.value};
  opened_ = 0;
  if (!top.entry) return VYX_ERR_PARAM;
  int32_t r = send(top, VYX_DRV_NSTACK, 0, reinterpret_cast<intptr_t>(&stack_));
  if (r < 0) return r;
  opened_ = 1;
  // Goes to the entry filled in by the stack start, so the levels can only open in this order.
  r = send(stack_, VYX_DRV_NPAGE, 0, reinterpret_cast<intptr_t>(&page_));
  if (r < 0) return r;
  opened_ = 2;
  r = send(page_, VYX_DRV_NZONE, 0, reinterpret_cast<intptr_t>(&zone_));
  if (r < 0) return r;
  opened_ = 3;
  return r;
}

int32_t FilterChain::closeZone() {
  int32_t r = 0, p = 0, s = 0;
  if (opened_ >= 3) r = send(zone_, VYX_DRV_EZONE, 0, 0);
  if (opened_ >= 2) p = send(page_, VYX_DRV_EPAGE, 0, 0);
  if (opened_ >= 1) s = send(stack_, VYX_DRV_ESTACK, 0, 0);
  opened_ = 0;
  // Every open level is ended even after a failure, and the innermost failure is answered: zone 0,
  // page -5, stack -7 gives -5.
  return r < 0 ? r : (p < 0 ? p : s);
}

int32_t FilterChain::toZone(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (opened_ < 3) return VYX_ERR_PARAM;
  return send(zone_, message, lParam1, lParam2);
}

// The message handling of a filter module that works zone by zone, written
// once: a module describes itself as a struct M deriving from
// ZoneFilter<M, Zone[, Driver]> (or from one of its variants:
// OutputTagFilter in runlist.h; RunLengthFilter with LineDecoderFilter,
// LineEncoderFilter and SegmentEncoderFilter in linecodec.h; ZipFilter in
// zipzone.h), and its FilterMain answers M::Main(...).
//
//   VYX_DRV_EXTRADRIVER  sizeof(Driver); passed on when there is no Driver
//   VYX_DRV_LOADED       M::loaded() (no record), then passed on
//   VYX_DRV_EXTRAZONE    sizeof(Zone)
//                        (with M::kBlockAtEveryLevel the driver, stack and
//                        page levels ask for sizeof(Zone) too)
//   VYX_DRV_SDRIVER      M::driverStart(inst), or, for a module that
//                        takes its chain entry, M::driverStart(inst, entry)
//                        (any level)
//   VYX_DRV_SZONE        M::zoneStart(inst, zone)             (any level;
//                        zone is null when the record is not a zone's)
//                        driverStart and zoneStart either answer nothing
//                        (the message passes on) or an int32_t answer
//                        (kPassOn passes it on)
//   VYX_DRV_EDRIVER      M::driverEnd(inst), then passed on
//   tag sets             M::tagSet(inst, code, message, lParam1, lParam2)
//                        (any level; kPassOn or the answer)
// and at the zone level:
//   M::kSetUpMessage     M::setUp(inst, zone)
//   VYX_DRV_DATA         M::rawData(inst, zone, lParam1, lParam2): the
//                        message as it came, for a module that hands it on
//                        with the caller's count word; by default the bytes
//                        (none without a buffer) go to
//                        M::dataMessage(inst, zone, bytes, n); by default
//                        the zone is set up on its first data (when
//                        !M::ready(zone)), then M::data(inst, zone, bytes, n)
//   VYX_DRV_EZONE        M::endZone(inst, zone), or, for a module that
//                        takes it, M::endZone(inst, zone, failure) with the
//                        error that ended the page early (the message's
//                        lParam1, 0 after whole data); then M::release(zone)
// Everything else goes to M::other(inst, code, message, lParam1, lParam2)
// (any level; kPassOn or the answer), which passes it on by default; a
// message other than these that comes without a record goes to
// M::noRecord(code) (kPassOn by default, or the answer). setUp, data and endZone answer a negative
// error, which is the message's answer, or 0, which passes the message on
// (the runtime answers a passed-on DATA with 0); data may answer a positive
// count of bytes it handed on itself. A module that ends its set-up message
// and its data in the filter (M::kEndsData) has the answer of setUp and
// rawData answered as it is, 0 too, and nothing passed on. A failed zone end
// is not passed on, unless M::kEndPassesOnFailure.
//
// M defines kSetUpMessage, ready, setUp, data and release (data only where
// the default rawData and dataMessage call it); the other hooks keep the
// defaults below unless M defines its own. A hook may be a static function
// or a static constexpr pointer to one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "filter.h"

template <class M, class Zone, class Driver = void>
struct ZoneFilter {
  static constexpr bool kEndPassesOnFailure = false;
  static constexpr bool kBlockAtEveryLevel = false;
  static constexpr bool kEndsData = false;

  static void driverStart(VyxInstanceStruct*) {}
  static void zoneStart(VyxInstanceStruct*, Zone*) {}
  static void driverEnd(VyxInstanceStruct*) {}
  static void loaded() {}
  static int32_t noRecord(uint32_t) { return kPassOn; }
  static int32_t tagSet(VyxInstanceStruct*, uint32_t, uint32_t, intptr_t, intptr_t) { return kPassOn; }
  static int32_t other(VyxInstanceStruct*, uint32_t, uint32_t, intptr_t, intptr_t) { return kPassOn; }
  static int32_t endZone(VyxInstanceStruct*, Zone*) { return 0; }

  static int32_t rawData(VyxInstanceStruct* inst, Zone* zone, intptr_t lParam1, intptr_t lParam2) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
    return M::dataMessage(inst, zone, bytes, bytes ? VyxLow16(lParam1) : 0);
  }

  static int32_t dataMessage(VyxInstanceStruct* inst, Zone* zone, const uint8_t* bytes, size_t n) {
    if (!M::ready(zone)) {
      if (int32_t r = M::setUp(inst, zone); r < 0) return r;
    }
    return M::data(inst, zone, bytes, n);
  }

  static int32_t Main(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code == VYX_DRV_EXTRAZONE) return sizeof(Zone);
    if (code == VYX_DRV_EXTRADRIVER || code == VYX_DRV_EXTRASTACK || code == VYX_DRV_EXTRAPAGE) {
      if constexpr (M::kBlockAtEveryLevel) return sizeof(Zone);
      if (code != VYX_DRV_EXTRADRIVER) return kPassOn;
      if constexpr (std::is_void_v<Driver>) return kPassOn;
      else return sizeof(Driver);
    }
    if (code == VYX_DRV_LOADED) return answer([] { return M::loaded(); });
    if (!inst) return M::noRecord(code);
    Zone* zone = inst->level == VYX_LEVEL_ZONE ? PrivateOf<Zone>(inst) : nullptr;
    if (code == VYX_DRV_SDRIVER) {
      const auto* entry = reinterpret_cast<const char*>(lParam1);
      if constexpr (requires { M::driverStart(inst, entry); }) return answer([&] { return M::driverStart(inst, entry); });
      else return answer([&] { return M::driverStart(inst); });
    }
    if (code == VYX_DRV_SZONE) return answer([&] { return M::zoneStart(inst, zone); });
    if (code == VYX_DRV_EDRIVER) {
      M::driverEnd(inst);
      return kPassOn;
    }
    if (IsTagSet(code)) return M::tagSet(inst, code, message, lParam1, lParam2);
    if (zone) {
      if (code == M::kSetUpMessage) return dataAnswer(M::setUp(inst, zone));
      if (code == VYX_DRV_DATA) return dataAnswer(M::rawData(inst, zone, lParam1, lParam2));
      if (code == VYX_DRV_EZONE) {
        int32_t r;
        if constexpr (requires { M::endZone(inst, zone, VyxLong(lParam1)); }) r = M::endZone(inst, zone, VyxLong(lParam1));
        else r = M::endZone(inst, zone);
        M::release(zone);
        if (r >= 0) return kPassOn;
        if constexpr (M::kEndPassesOnFailure) PassOn(inst, message, lParam1, lParam2);
        return r;
      }
    }
    return M::other(inst, code, message, lParam1, lParam2);
  }

 private:
  static int32_t dataAnswer(int32_t r) {
    if constexpr (M::kEndsData) return r;
    else return r == 0 ? kPassOn : r;
  }
  // The answer of a hook that may answer nothing (the message passes on).
  template <class F>
  static int32_t answer(F&& hook) {
    if constexpr (std::is_void_v<decltype(hook())>) {
      hook();
      return kPassOn;
    } else {
      return hook();
    }
  }
};

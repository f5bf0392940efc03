// What the JPEG 2000 filters (`rastojp2`, `jp2toras`) share around the
// codec `rtjp2k` (qorb/rtjp2k.h): the zone block with its 8192-byte output
// buffer and codec handle, the zone's output tags, and the one encode and
// decode step (Jp2Filter, the zone dispatch of both): bytes fed to the
// codec, then the codec run until it wants more input, each piece of output
// it hands out sent downstream as one DATA message and the buffer attached
// again. Ops is Jp2EncoderOps or
// Jp2DecoderOps: the codec's operations of one direction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linecodec.h"
#include "qorb/rtjp2k.h"
#include "qorb/tagnames.h"

inline constexpr int32_t kJp2OutputSize = 8192;

struct Jp2EncoderOps {
  using Handle = VyxJp2Encoder;
  static constexpr auto create = VyxJp2EncodeCreate;
  static constexpr auto attach = VyxJp2EncodeSetOutput;
  static constexpr auto feed = VyxJp2EncodeFeed;
  static constexpr auto run = VyxJp2EncodeRun;
  static constexpr auto bytes = VyxJp2EncodeOutputBytes;
  static constexpr auto finish = VyxJp2EncodeFinish;
};

struct Jp2DecoderOps {
  using Handle = VyxJp2Decoder;
  static constexpr auto create = VyxJp2DecodeCreate;
  static constexpr auto attach = VyxJp2DecodeSetOutput;
  static constexpr auto feed = VyxJp2DecodeFeed;
  static constexpr auto run = VyxJp2DecodeRun;
  static constexpr auto bytes = VyxJp2DecodeOutputBytes;
  static constexpr auto finish = VyxJp2DecodeFinish;
};

// The block of every level (the filters answer all four size queries with
// its size); only a zone's is used.
template <class Ops>
struct Jp2Zone {
  uint8_t* buffer;  // rtdispatch's first allocator
  int32_t size;
  typename Ops::Handle* codec;
  int32_t active;
};

// Frees what the zone holds: detaches and frees the buffer, finishes the
// codec. The finish's result, or 0 when there was no codec.
template <class Ops>
int32_t Jp2Close(Jp2Zone<Ops>* zone) {
  int32_t r = 0;
  if (zone->codec) Ops::attach(zone->codec, nullptr, 0);
  if (zone->buffer) VyxdFree(zone->buffer);
  if (zone->codec) r = Ops::finish(zone->codec);
  *zone = Jp2Zone<Ops>{};
  return r;
}

// A fresh zone: the output buffer and a new codec (not yet attached).
template <class Ops>
int32_t Jp2Open(Jp2Zone<Ops>* zone) {
  Jp2Close(zone);
  zone->buffer = static_cast<uint8_t*>(VyxdAlloc(kJp2OutputSize, 0));
  if (!zone->buffer) return VYX_ERR_NOMEMORY;
  zone->size = kJp2OutputSize;
  return Ops::create(&zone->codec);
}

// Sends the output the codec put into the buffer and attaches the buffer
// again; 0 or the downstream error.
template <class Ops>
int32_t Jp2Send(VyxInstanceStruct* inst, Jp2Zone<Ops>* zone) {
  const int32_t n = Ops::bytes(zone->codec);
  if (n < 0) return n;
  const int32_t r = Deliver(inst, n, zone->buffer);
  if (r < 0) return r;
  return Ops::attach(zone->codec, zone->buffer, zone->size);
}

// The step of a DATA message: a count of 0 only marks the zone active.
template <class Ops>
int32_t Jp2Step(VyxInstanceStruct* inst, Jp2Zone<Ops>* zone, const uint8_t* bytes, size_t n) {
  if (n == 0) {
    zone->active = 1;
    return 0;
  }
  if (int32_t r = Ops::feed(zone->codec, bytes, static_cast<int32_t>(n)); r < 0) return r;
  for (;;) {
    const int32_t r = Ops::run(zone->codec);
    if (r == VYX_JP2_MORE_INPUT) {
      zone->active = 1;
      return 0;
    }
    if (r == VYX_JP2_OUTPUT || r == VYX_JP2_LAST_OUTPUT) {
      if (int32_t s = Jp2Send(inst, zone); s < 0) return s;
    } else if (r < 0 && r != VYX_JP2_RUN_AGAIN) {
      zone->active = 0;
      return r;
    }
  }
}

// The zone end's drain: the end of input fed, then the codec run until its
// last piece of output has been sent. A negative run result (other than
// "run again") or downstream answer ends it with that result. Any other
// result runs again, unless `endOnOther` (the decoder), which ends the
// drain without an error.
template <class Ops>
int32_t Jp2Drain(VyxInstanceStruct* inst, Jp2Zone<Ops>* zone, bool endOnOther) {
  if (!zone->codec) return VYX_JP2_ERR_STATE;
  if (int32_t r = Ops::feed(zone->codec, nullptr, 0); r < 0) return r;
  for (;;) {
    const int32_t r = Ops::run(zone->codec);
    if (r == VYX_JP2_OUTPUT || r == VYX_JP2_LAST_OUTPUT) {
      if (int32_t s = Jp2Send(inst, zone); s < 0) return s;
      if (r == VYX_JP2_LAST_OUTPUT) return 0;
    } else if (r < 0 && r != VYX_JP2_RUN_AGAIN) {
      return r;
    } else if (r >= 0 && endOnOther) {
      return 0;
    }
  }
}

// The zone end of both filters: the drain when the zone is active, then
// everything freed. The drain's error, else the finish's, else 0.
template <class Ops>
int32_t Jp2End(VyxInstanceStruct* inst, Jp2Zone<Ops>* zone, bool endOnOther) {
  const int32_t drained = zone->active ? Jp2Drain(inst, zone, endOnOther) : 0;
  const int32_t finished = Jp2Close(zone);
  return drained < 0 ? drained : (finished < 0 ? finished : 0);
}

// The zone dispatch of both filters (M is the filter, which adds its driver
// start, tag sets, set-up and zone end): one block size at every level, the
// starts refused without a record (-4523), the raster tags announced at the
// zone's start, the codec made at VYX_DRV_SDATA (or at the first data), the
// data step, everything freed at the zone's end, which passes on also when
// it fails.
template <class M, class Ops>
struct Jp2Filter : ZoneFilter<M, Jp2Zone<Ops>> {
  using Zone = Jp2Zone<Ops>;
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr bool kEndPassesOnFailure = true;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;

  static int32_t noRecord(uint32_t code) {
    return code == VYX_DRV_SDRIVER || code == VYX_DRV_SZONE ? VYX_ERR_SYSTEM : kPassOn;
  }

  static void zoneStart(VyxInstanceStruct* inst, Zone*) {
    static constexpr TagValue kTags[] = {
        {TAG_COLORMAP, kTypeShort, 0, 0},               {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},
        {TAG_IMAGELENGTH, kTypeLong, 3200, 0}, {TAG_BITSPERSAMPLE, kTypeShort, 8, 0},
        {TAG_SAMPLESPERPIXEL, kTypeShort, 3, 0}, {TAG_PLANARCONFIGURATION, kTypeShort, 1, 0},
        {TAG_PHOTOMETRICINTERPRETATION, kTypeShort, 2, 0}};
    DeclareAll(inst, kTags);
  }

  static bool ready(const Zone* zone) { return zone->codec != nullptr; }

  static int32_t data(VyxInstanceStruct* inst, Zone* zone, const uint8_t* bytes, size_t n) {
    return Jp2Step(inst, zone, bytes, n);
  }

  static void release(Zone* zone) { Jp2Close(zone); }
};

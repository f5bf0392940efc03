// DEMODRV: the small test driver of the demo program's tests (demodriver.h).
// It keeps a handle block of its own, whose first 16 bytes are its module
// descriptor, and a table of following modules per level, as the kit's
// drivers do: each N message, the page's tags (at the forward message), the
// data announcement, every block of data and each E message also go to the
// module linked behind it. A page is an image of the size, bits and samples
// of its tags, uncompressed or, with Compression 4, Group 4 coded by libtiff.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demodriver.h"
#include "qorb/rtdispatch.h"
#include "vyxtest/oracles.h"

namespace {

// Answers a scanner driver's messages from a control block that the tests fill in and read back.
// VyxMain records every message, makes a handle block at the open message and leaves tag and
// choice queries to tagMessage. Each N message raises the block's level and each E message lowers
// it, and the level selects the linked module that receives what is passed on. A page start builds
// the image from the tags as they stand then, and data messages deliver it block by block until
// its end. The control block is shared by all opened handles, while level, links and page belong
// to one handle.
struct HandleBlock {
  VyxModuleEntry self;  // 0: send callback, the block's own address
  uint8_t filler[28];
  uint16_t errorBase;  // 44: where the runtime keeps the error base
  uint16_t ownBase;
  int level;
  VyxModuleEntry modules[4];  // the module behind the driver, per level
  // Owned by the block: replaced at each page start and deleted when the driver is closed. Null
  // until the first page start, which the data message checks.
  std::vector<uint8_t>* page;
  size_t sent;
};
static_assert(offsetof(HandleBlock, errorBase) == 44);

DemoDriverControl g_control;

// Looks the tag up with find because operator[] would insert a missing tag, and VYX_TAG_GET_LONG
// would then answer it instead of refusing it.
int32_t tagOf(uint16_t tag, int32_t otherwise = 0) {
  auto it = g_control.tags.find(tag);
  return it == g_control.tags.end() ? otherwise : it->second;
}

int32_t composed(HandleBlock* b, int32_t code) { return VyxComposeError(code, b->ownBase); }

// The image of page `number`: bars whose width follows the page number.
std::vector<uint8_t> makePage(int number) {
  const int width = tagOf(256), length = tagOf(257), bits = tagOf(258, 1), samples = tagOf(277, 1);
  // Rows are rounded up to whole bytes: 1700 pixels of 1 bit give (1700 + 7) / 8 = 213 bytes.
  const size_t row = static_cast<size_t>((width * bits * samples + 7) / 8);
  std::vector<uint8_t> raw(row * static_cast<size_t>(length));
  // Bars are number + 1 bytes wide and swap colour every 8 lines. On page 1, bytes 0 and 1 of the
  // first line are 0x00 and bytes 2 and 3 are 0xFF, so pages differ in content as long as a row is
  // wide enough.
  for (int y = 0; y < length; ++y)
    for (size_t x = 0; x < row; ++x)
      raw[row * static_cast<size_t>(y) + x] = static_cast<uint8_t>(((x / static_cast<size_t>(number + 1) + static_cast<size_t>(y) / 8) & 1) ? 0xFF : 0x00);
  if (tagOf(259, 1) == 4 && bits == 1 && samples == 1) return oracle::FaxEncode(raw, static_cast<uint32_t>(width), static_cast<uint32_t>(length));
  return raw;
}

// Having no module at the current level counts as success, so the driver also works with nothing
// linked behind it.
int32_t passOn(HandleBlock* b, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const VyxModuleEntry& next = b->modules[b->level];
  if (!next.handle || !next.entry) return 0;
  return next.entry(next.handle, message, lParam1, lParam2);
}

// The page's tags, as a kit driver forwards them to the module behind it.
int32_t forwardTags(HandleBlock* b) {
  for (uint16_t tag : {256, 257, 258, 277, 259}) {
    const int32_t r = passOn(b, VYX_TAG_SET_LONG, tag, tagOf(tag));
    if (r < 0) return r;
  }
  // TIFF photometric values: 2 is RGB for three samples, 0 (white is zero) goes with Group 4, and
  // 1 (black is zero) with the rest.
  const int32_t photometric = tagOf(277, 1) == 3 ? 2 : (tagOf(259, 1) == 4 ? 0 : 1);
  if (const int32_t r = passOn(b, VYX_TAG_SET_LONG, 262, photometric); r < 0) return r;
  const int32_t resolution[2] = {300, 1};
  for (uint16_t tag : {282, 283})
    if (const int32_t r = passOn(b, VYX_TAG_SET_RATIONAL, tag, reinterpret_cast<intptr_t>(resolution)); r < 0)
      return r;
  return 0;
}

int32_t putLongChoices(const std::vector<int32_t>& list, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  if (code == VYX_CHOICE_GET_COUNT) {
    *reinterpret_cast<uint16_t*>(lParam2) = static_cast<uint16_t>(list.size());
    return 0;
  }
  // The high half of lParam1 carries the position and the low half the tag. For an empty list the
  // last position becomes 0, which the range check then refuses.
  size_t position = VyxHigh16(lParam1);
  if (position == VYX_CHOICE_FIRST) position = 0;
  if (position == VYX_CHOICE_LAST) position = list.empty() ? 0 : list.size() - 1;
  if (position >= list.size()) return VYX_ERR_PARAM;
  *reinterpret_cast<int32_t*>(lParam2) = list[position];
  return 0;
}

int32_t tagMessage(HandleBlock* b, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  DemoDriverControl& c = g_control;
  switch (code) {
    case VYX_TAG_GET_TYPE: {
      uint16_t type = 4;
      if (tag == 1293 && !c.hasScanAhead) return composed(b, VYX_ERR_BADTAG);
      if (tag == 5955) {
        if (!c.hwndParentType) return composed(b, VYX_ERR_BADTAG);
        type = static_cast<uint16_t>(c.hwndParentType);
      }
      if (tag == 282) type = 5;
      *reinterpret_cast<uint16_t*>(lParam2) = type;
      return 0;
    }
    case VYX_TAG_GET_LONG:
      if (tag == 1300 && c.scanTypeReadFails) return composed(b, VYX_ERR_BADTAG);
      if (!c.tags.count(tag)) return composed(b, VYX_ERR_BADTAG);
      *reinterpret_cast<int32_t*>(lParam2) = c.tags[tag];
      return 0;
    case VYX_TAG_SET_LONG:
      // The new value takes effect at the next page start, since makePage reads the same map. A
      // page already built keeps its size.
      c.tags[tag] = VyxLong(lParam2);
      return 0;
    case VYX_TAG_GET_RATIONAL: {
      if (tag != 282) return composed(b, VYX_ERR_BADTAG);
      auto* pair = reinterpret_cast<int32_t*>(lParam2);
      pair[0] = 300;
      pair[1] = 1;
      return 0;
    }
    case VYX_TAG_GET_ASCII: {
      const char* text = nullptr;
      if (tag == 1280) text = "Halftone 1";
      if (tag == 1294 && !c.pageSizeFails) text = "A4";
      if (!text) return composed(b, VYX_ERR_BADTAG);
      std::snprintf(reinterpret_cast<char*>(lParam2), VyxHigh16(lParam1), "%s", text);
      return 0;
    }
    case VYX_CHOICE_GET_COUNT:
    case VYX_CHOICE_GET_LONG:
      if (tag == 259) return putLongChoices(c.compressionChoices, code, lParam1, lParam2);
      if (tag == 1293 && c.hasScanAhead) return putLongChoices(c.scanAheadChoices, code, lParam1, lParam2);
      if (tag == 1300 && !c.scanTypeCountFails) return putLongChoices(c.scanTypeChoices, code, lParam1, lParam2);
      return composed(b, VYX_ERR_BADTAG);
    default:
      return 0;
  }
}

}  // namespace

VYX_EXPORT DemoDriverControl* DemoDriver() { return &g_control; }

VYX_EXPORT int32_t VyxMain(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  auto* b = static_cast<HandleBlock*>(instance);
  // Held for the whole message, including the calls into the modules behind. The mutex is
  // recursive so that such a module can send a message back on the same thread without a deadlock.
  std::lock_guard<std::recursive_mutex> guard(g_control.lock);
  g_control.messages.push_back({code, lParam1, lParam2});
  if (code == VYX_DRV_NDRIVER) {
    auto* opener = reinterpret_cast<VyxModuleStruct*>(lParam2);
    // Zeroed memory is the valid start state: level 0, no linked modules, no page and an error
    // base of 0.
    auto* mine = static_cast<HandleBlock*>(std::calloc(1, sizeof(HandleBlock)));
    mine->self.entry = opener->entry;
    mine->self.handle = reinterpret_cast<intptr_t>(mine);
    opener->value = reinterpret_cast<intptr_t>(mine);
    return 0;
  }
  if (!b) return 0;
  switch (code) {
    case VYX_DRV_SET_ERROR:
      b->ownBase = VyxLow16(lParam1);
      return 0;
    case VYX_DRV_SETNEXT:
      // The descriptor is copied, so the caller's record need not outlive the call. A null lParam1
      // unlinks the module of the current level.
      b->modules[b->level] = lParam1 ? *reinterpret_cast<const VyxModuleEntry*>(lParam1) : VyxModuleEntry{};
      return 0;
    case VYX_DRV_GETNEXT:
      if (lParam2) *reinterpret_cast<VyxModuleEntry*>(lParam2) = b->modules[b->level];
      return 0;
    case VYX_DRV_NSTACK: case VYX_DRV_NPAGE: case VYX_DRV_NZONE: {
      if (lParam2) std::memcpy(reinterpret_cast<void*>(lParam2), b, sizeof(VyxModuleEntry));
      if (b->level >= 3) return composed(b, VYX_ERR_SOFTWARE);
      const VyxModuleEntry& next = b->modules[b->level];
      if (next.handle && next.entry) {
        // The module behind writes its descriptor for the new level straight into the next slot.
        // The level rises only after it agreed, so a refusal leaves the driver where it was.
        // Starting at level 0, three N messages reach level 3 and a fourth is refused.
        const int32_t r = next.entry(next.handle, message, lParam1, reinterpret_cast<intptr_t>(&b->modules[b->level + 1]));
        if (r < 0) return r;
      }
      ++b->level;
      return 0;
    }
    case VYX_DRV_SPAGE: {
      // With pagesBeforeFailure at 2, pages 1 and 2 are served and every later start fails,
      // because a failed start does not raise pagesServed.
      if (g_control.pagesBeforeFailure >= 0 && g_control.pagesServed >= g_control.pagesBeforeFailure)
        return composed(b, g_control.pageError);
      delete b->page;
      b->page = new std::vector<uint8_t>(makePage(++g_control.pagesServed));
      b->sent = 0;
      g_control.tags[1301] = g_control.pagesServed % 3;
      return 0;
    }
    case VYX_DRV_FORWARD: {
      if (const int32_t r = forwardTags(b); r < 0) return r;
      return passOn(b, message, lParam1, lParam2);
    }
    case VYX_DRV_NDATA: {
      if (const int32_t r = passOn(b, message, lParam1, lParam2); r < 0) return r;
      return passOn(b, VYX_DRV_SDATA, 0, 0);
    }
    case VYX_DRV_DATA: {
      if (!b->page || b->sent >= b->page->size()) return composed(b, VYX_ERR_ENDZONE);
      // Tested before a block is copied, so the break falls on a block boundary. With breakAfter
      // 21300 and blocks of 8192 bytes, three blocks (24576 bytes) go out and the fourth request
      // fails.
      if (g_control.breakPage == g_control.pagesServed && b->sent >= g_control.breakAfter)
        return composed(b, g_control.breakError);
      const size_t n = std::min<size_t>(VyxLow16(lParam1), b->page->size() - b->sent);
      std::memcpy(reinterpret_cast<void*>(lParam2), b->page->data() + b->sent, n);
      b->sent += n;
      // Passes on the bytes really copied, not the size asked for, as the last block may be
      // shorter: 42600 bytes in blocks of 8192 end with one of 1640.
      if (const int32_t r = passOn(b, VYX_DRV_DATA, static_cast<intptr_t>(n), lParam2); r < 0) return r;
      return static_cast<int32_t>(n);
    }
    case VYX_DRV_ESTACK: case VYX_DRV_EPAGE: case VYX_DRV_EZONE: {
      int32_t r = 0;
      if (b->level > 0) {
        VyxModuleEntry& current = b->modules[b->level];
        if (current.handle && current.entry) r = current.entry(current.handle, message, lParam1, lParam2);
        // The slot is cleared and the level lowered even when the module behind answered an error,
        // so N and E messages stay paired. Slot 0 is not touched here, which keeps the module
        // linked there for the next page.
        current = VyxModuleEntry{};
        --b->level;
      }
      return r;
    }
    case VYX_DRV_STACK: {
      ++g_control.stackAsked;
      if (g_control.stackError) return composed(b, g_control.stackError);
      auto& states = g_control.stackStates;
      const int32_t state = states.empty() ? 2 : states.front();
      // The last state stays in the list and repeats: {1, 2} answers 1, then 2 from there on.
      if (states.size() > 1) states.erase(states.begin());
      if (lParam2) *reinterpret_cast<int32_t*>(lParam2) = state;
      return 0;
    }
    case VYX_DRV_SCANAHEADCLEAR:
      return g_control.scanAheadCleared;
    case VYX_DRV_EDRIVER:
      delete b->page;
      // The block came from calloc and the page from new, so each needs its own kind of release.
      // The handle must not be used after this.
      std::free(b);
      return 0;
    default:
      return tagMessage(b, code, lParam1, lParam2);
  }
}

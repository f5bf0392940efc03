// Test modules of the tag and choice store, one source built two ways:
//   QS_UP    declares and announces tags at its start, among them the choice
//            graph of a page source (orientation, pixel format, compression
//            and quality, with selectors on SamplesPerPixel 277,
//            PhotometricInterpretation 262 and the overlay tag 4624); a set
//            of 277 arriving at it changes the fifth compression choice
//            (index 4 of set 20) to 6 for three samples, else to 4.
//   QS_DOWN  declares 262 and rewrites the sets of it that arrive with 0 or 1
//            (0 <-> 1, input hook called, rewrite bit set; other values pass
//            unchanged), and declares tag 5000 = 42.
//   QS_ADDR  declares 4867 as an address tag (flags 1 | VYX_TAG_ADDRESS) and
//            1793 as a plain LONG.
//   QS_PLAIN declares 4867 as a plain LONG.
// Both pass everything else on; each logs what it receives (qt::log).
#include <cstdint>
#include <vector>

#include "qorb/rtdispatch.h"
#include "testlog.h"

namespace {

// Passes one message to the callback in the instance record; whatever a build declares or
// announces in this file leaves through here.
int32_t send(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return inst->sendProc(inst->sendUser, message, lParam1, lParam2);
}

// The tag sits in the low 16 bits and the type above it, so tag 262 of type 3 travels as 0x30106.
// The flags take the first parameter and the packed pair the second, the reverse of announce,
// where the tag comes first.
int32_t declare(VyxInstanceStruct* inst, uint16_t tag, uint16_t type, uint32_t flags = 1) {
  return send(inst, VYX_TAG_DECLARE, flags, VyxTagParam(tag, type));
}

// The tag has to be declared first; each caller here sends declare for it before its value.
int32_t announce(VyxInstanceStruct* inst, uint16_t tag, int32_t value) {
  return send(inst, VYX_TAG_SET_LONG, VyxTagParam(tag), value);
}

// Records the message word unstripped, so a test can still see the rewrite bit. Without an
// instance the level keeps the event's default of -1.
void note(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  qt::Event e;
  e.module = QS_NAME;
  e.message = message;
  e.lParam1 = lParam1;
  e.lParam2 = lParam2;
  e.instance = instance;
  if (auto* inst = static_cast<VyxInstanceStruct*>(instance)) e.level = inst->level;
  qt::log(e);
}

#if defined(QS_UP)
// One choice set. Its number is not stored: it follows from the row's place in graph(), counted
// from 1.
struct SetRow {
  uint16_t tag;
  uint16_t kind;
  uint16_t type;
  std::vector<int32_t> values;
  std::vector<int32_t> selected;  // selectors: the set for each value
  // The number of the set that follows, 0 at the end of the chain.
  int32_t next;
};

constexpr uint16_t S = VYX_CHOICE_KIND_SELECTOR, L = VYX_CHOICE_KIND_LIST, R = VYX_CHOICE_KIND_RANGE;

// Row order is part of the data, because selected and next refer to sets by position: inserting a
// row shifts the numbers after it, including the 20 used in VyxMain. Set 6, for example, leads
// from 277 = 1 to set 7 and from 4 to set 13, with 10 as its next; these branches meet again at
// set 14.
const std::vector<SetRow>& graph() {
  static const std::vector<SetRow> rows = {
      {275, L, 3, {1, 2, 3, 4, 5, 6, 7, 8}, {}, 2},              // 1
      {4624, S, 4, {0}, {3}, 4},                                 // 2
      {276, L, 3, {1, 7}, {}, 5},                                // 3
      {276, L, 3, {1}, {}, 5},                                   // 4
      {277, L, 3, {1, 3, 4}, {}, 6},                             // 5
      {277, S, 3, {1, 4}, {7, 13}, 10},                          // 6
      {4624, S, 4, {0}, {8}, 9},                                 // 7
      {262, L, 3, {1, 0, 3}, {}, 14},                            // 8
      {262, L, 3, {1, 3}, {}, 14},                               // 9
      {4624, S, 4, {0}, {11}, 12},                               // 10
      {262, L, 3, {2, 120, 6}, {}, 14},                          // 11
      {262, L, 3, {120}, {}, 14},                                // 12
      {262, L, 3, {64, 65}, {}, 14},                             // 13
      {277, S, 3, {1}, {16}, 15},                                // 14
      {258, L, 3, {8}, {}, 19},                                  // 15
      {262, S, 3, {3}, {18}, 17},                                // 16
      {258, L, 3, {1, 3, 4, 8}, {}, 19},                         // 17
      {258, L, 3, {4, 8}, {}, 19},                               // 18
      {4624, S, 4, {0}, {20}, 21},                               // 19
      {259, L, 4, {1, 32771, 50001, 50004, 4, 7}, {}, 22},       // 20
      {259, L, 4, {50001}, {}, 22},                              // 21
      {277, S, 3, {1}, {23}, 24},                                // 22
      {284, L, 3, {1}, {}, 25},                                  // 23
      {284, L, 3, {1, 5000}, {}, 25},                            // 24
      {4992, R, 3, {-10, 10, 1}, {}, 26},                        // 25
  };
  return rows;
}

// Sends a set in a fixed order: declaration with kind, type and value count, then the binding to
// number and tag, then the values, then the branches of a selector.
void declareSet(VyxInstanceStruct* inst, uint16_t number, const SetRow& row) {
  const auto count = static_cast<uint16_t>(row.values.size());
  send(inst, VYX_CHOICE_DECLARE, VyxTagParam(0, row.kind), VyxTagParam(row.type, count));
  send(inst, VYX_CHOICE_BIND, VyxTagParam(number, row.tag), row.next);
  for (uint16_t i = 0; i < count; ++i) {
    // A range stores its values at negative indices: the -10, 10 and 1 of set 25 go to -1, -2 and
    // -3. Lists and selectors count up from 0.
    const int16_t index = row.kind == R ? static_cast<int16_t>(-1 - i) : static_cast<int16_t>(i);
    send(inst, VYX_CHOICE_SET_LONG, VyxChoiceIndex(number, index), row.values[i]);
  }
  // Only selectors fill selected, one entry per value, so this sends nothing for lists and ranges.
  // Set number 0 stands for the set just declared.
  for (uint16_t i = 0; i < row.selected.size(); ++i)
    send(inst, VYX_CHOICE_SET_NEXT, VyxChoiceIndex(0, static_cast<int16_t>(i)), row.selected[i]);
}

// Opens both declaration phases, then sends the tags with their values, and after them the choice
// sets that refer to those tags.
void start(VyxInstanceStruct* inst) {
  send(inst, VYX_CHOICE_DECLARE_START, 0, 0);
  send(inst, VYX_TAG_DECLARE_START, 0, 0);
  // These values fit the path they select: 277 = 1, 4624 = 0 and 262 = 0 lead through sets 7, 8,
  // 14, 16 and 17, where 258 = 1 is offered, then through 20 and 23, which offer 1 for 259 and
  // 284.
  const struct { uint16_t tag, type; int32_t value; } longs[] = {
      {275, 3, 1}, {276, 3, 1}, {277, 3, 1}, {262, 3, 0}, {258, 3, 1}, {259, 4, 1},
      {4624, 4, 0}, {284, 3, 1}, {4992, 3, 0}, {266, 3, 1}};
  for (const auto& t : longs) {
    declare(inst, t.tag, t.type, 0);
    announce(inst, t.tag, t.value);
  }
  declare(inst, 282, 5, 0);
  // The pair is a local array passed by address, so the receiver has to read it during the call.
  const int32_t resolution[2] = {300, 1};
  send(inst, VYX_TAG_SET_RATIONAL, 282, reinterpret_cast<intptr_t>(resolution));
  declare(inst, 305, 2, 17);
  send(inst, VYX_TAG_SET_ASCII, 305, reinterpret_cast<intptr_t>("qsup scanner"));
  declare(inst, 4104, 7);
  send(inst, VYX_TAG_SET_UNICODE, 4104, reinterpret_cast<intptr_t>(u"pages\u00e9.tif"));
  declare(inst, 320, 3);
  static const uint16_t map[6] = {0, 65535, 100, 200, 300, 400};
  // The length goes out ahead of the array, and the array message repeats the same count of 6
  // beside the tag.
  send(inst, VYX_TAG_SET_LENGTH, 320, 6);
  send(inst, VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(320, 6), reinterpret_cast<intptr_t>(map));

  uint16_t number = 1;
  // The 25 rows take numbers 1 to 25; the last one's next is 26, the text list declared below.
  for (const SetRow& row : graph()) declareSet(inst, number++, row);
  // Sets 26 to 28: a text list, a rational list and a single value.
  send(inst, VYX_CHOICE_DECLARE, VyxTagParam(0, L), VyxTagParam(2, 2));
  send(inst, VYX_CHOICE_BIND, VyxTagParam(0, 305), 27);
  send(inst, VYX_CHOICE_SET_ASCII, VyxChoiceIndex(0, 0), reinterpret_cast<intptr_t>("qsup scanner"));
  send(inst, VYX_CHOICE_SET_ASCII, VyxChoiceIndex(0, 1), reinterpret_cast<intptr_t>("other"));
  send(inst, VYX_CHOICE_DECLARE, VyxTagParam(0, L), VyxTagParam(5, 3));
  send(inst, VYX_CHOICE_BIND, VyxTagParam(0, 282), 28);
  // 1200/4 equals 300/1, so the list holds one value twice, once in unreduced form.
  const int32_t rationals[3][2] = {{200, 1}, {300, 1}, {1200, 4}};
  for (int16_t i = 0; i < 3; ++i)
    send(inst, VYX_CHOICE_SET_RATIONAL, VyxChoiceIndex(0, i), reinterpret_cast<intptr_t>(rationals[i]));
  send(inst, VYX_CHOICE_DECLARE, VyxTagParam(0, L), VyxTagParam(3, 1));
  send(inst, VYX_CHOICE_BIND, VyxTagParam(0, 266), 0);
  send(inst, VYX_CHOICE_SET_LONG, VyxChoiceIndex(0, 0), 1);

  // The overlay tag changes what compression offers.
  send(inst, VYX_TAG_SET_AFFECT_COUNT, VyxTagParam(4624, 1), 0);
  // The count of 1 sent before this matches the single affected tag, 259.
  send(inst, VYX_TAG_SET_AFFECT, 4624, 259);
}
#endif

}  // namespace

// Logs every message before acting on it, even one without an instance, which then goes straight
// to the default handler. Comparisons use the stripped code, so a message carrying the rewrite bit
// is still recognised.
VYX_EXPORT int32_t VyxMain(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* inst = static_cast<VyxInstanceStruct*>(instance);
  const uint32_t code = VyxMessageCode(message);
  note(instance, message, lParam1, lParam2);
  if (!inst) return VyxdDefault(instance, message, lParam1, lParam2);
#if defined(QS_UP)
  // This build answers its start itself, while the other builds declare their tags and then let
  // the start run on into VyxdDefault.
  if (code == VYX_DRV_SDRIVER) {
    start(inst);
    return 0;
  }
  if (code == VYX_TAG_SET_LONG && VyxLow16(lParam1) == 277)
    send(inst, VYX_CHOICE_SET_LONG, VyxChoiceIndex(20, 4), VyxLong(lParam2) == 3 ? 6 : 4);
#elif defined(QS_DOWN)
  if (code == VYX_DRV_SDRIVER) {
    send(inst, VYX_TAG_DECLARE_START, 0, 0);
    declare(inst, 262, 3);
    declare(inst, 5000, 4);
    announce(inst, 5000, 42);
  }
  const int32_t value = VyxLong(lParam2);
  if (code == VYX_TAG_SET_LONG && VyxLow16(lParam1) == 262 && (value == 0 || value == 1)) {
    // The hook gets the message as it arrived, before the swap; only the forwarded copy carries
    // the rewrite bit and the new value, 1 - 0 = 1 or 1 - 1 = 0.
    if (inst->inputHookUser) inst->inputHook(inst->inputHookUser, message, lParam1, lParam2);
    return VyxdDefault(instance, message | VYX_MSG_REWRITTEN, lParam1, 1 - value);
  }
#elif defined(QS_ADDR)
  if (code == VYX_DRV_SDRIVER) {
    send(inst, VYX_TAG_DECLARE_START, 0, 0);
    // The address flag is added to the usual flag 1; QS_PLAIN declares the same tag and type
    // without it, so the flag is the only difference for 4867.
    declare(inst, 4867, 4, 1 | VYX_TAG_ADDRESS);
    announce(inst, 4867, 0);
    declare(inst, 1793, 4);
    announce(inst, 1793, 0);
  }
#elif defined(QS_PLAIN)
  if (code == VYX_DRV_SDRIVER) {
    send(inst, VYX_TAG_DECLARE_START, 0, 0);
    declare(inst, 4867, 4);
    announce(inst, 4867, 0);
  }
#endif
  return VyxdDefault(instance, message, lParam1, lParam2);
}

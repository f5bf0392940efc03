// One filter module driven directly through records of our own: the four
// levels' records with private blocks of the sizes the module asks for, a
// sendProc that answers tag reads from a table and records declarations and
// announcements, a hook and a downstream function that record what they get.
// Messages the module passes on go to the runtime's default processing, which
// answers 0 for records it did not build.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qorb/rtdispatch.h"
#include "win32/types.h"

class DirectFilter {
 public:
  struct Message {
    uint32_t code;
    uint16_t tag;
    int32_t value;
  };

  explicit DirectFilter(const char* module);
  ~DirectFilter();
  bool ok() const { return main_ != nullptr; }

  // Driver, stack, page and zone starts (the driver start with `entry` as
  // the chain entry when it is not empty).
  int32_t open();
  int32_t toZone(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0);
  // A message to the record of a level (0 driver to 3 zone).
  int32_t toLevel(int level, uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0);
  int32_t setLong(uint16_t tag, int32_t value) { return toZone(VYX_TAG_SET_LONG, tag, value); }
  int32_t data(const void* bytes, size_t n) {
    return toZone(VYX_DRV_DATA, static_cast<intptr_t>(n), reinterpret_cast<intptr_t>(bytes));
  }
  // Sends the bytes in messages of `piece` bytes; the sum of the answers or
  // the first error.
  int32_t dataInPieces(const std::vector<uint8_t>& bytes, size_t piece);
  // Ends the zone and the levels around it (the destructor does it for a
  // filter left open, so that what the module holds is freed).
  int32_t closeZone();
  uint16_t errorBase() const { return 0x1234; }

  // Values set through sendProc (announcements) for a tag, in order.
  std::vector<int32_t> announced(uint16_t tag) const;
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(output.begin(), output.end()); }

  std::string entry;                  // the chain entry, "NAME,argument"
  std::map<uint16_t, int32_t> input;  // answered to VYX_TAG_GET_LONG
  // Answered to VYX_TAG_GET_LONG by index (before `input`); an index past
  // the values answers VYX_ERR_PARAM.
  std::map<uint16_t, std::vector<int32_t>> arrays;
  std::vector<Message> sent;          // declarations and sets through sendProc
  std::vector<Message> hooked;        // inputHook calls
  std::string output;                 // data handed downstream
  std::vector<size_t> pieces;
  std::vector<intptr_t> countWords;   // lParam1 of each DATA handed downstream
  std::vector<uint32_t> downCodes;    // the code of every message handed downstream
  int32_t failDownstream = 0;         // answered to DATA when not 0
  int32_t hookAnswer = 0;             // what the hook answers

 private:
  static int32_t sendProc(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2);
  static int32_t hookProc(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2);
  static int32_t downProc(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2);
  VyxInstanceStruct* newRecord(uint32_t sizeQuery, uint16_t level, VyxInstanceStruct* parent);

  HMODULE module_ = nullptr;
  VyxMainProc main_ = nullptr;
  std::vector<void*> records_;  // driver, stack, page, zone
  bool open_ = false;
};

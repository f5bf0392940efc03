/*
 * Drives one module's VyxMain by hand: open builds four linked records, driver to zone, and sends
 * each its start message, after which messages go straight to a record by its position in
 * records_. The module calls back through three static procs, which turn the user value back into
 * the object and log what arrives in the public vectors. Input goes in through toZone and comes
 * back through downProc into output. The module must have loaded before open, and open must run
 * before other messages, since records_ is empty until then.
 */
#include "directfilter.h"

#include <cstdlib>
#include <cstring>

#include "win32/module.h"

DirectFilter::DirectFilter(const char* module) {
  module_ = LoadLibraryA(module);
  if (module_) main_ = reinterpret_cast<VyxMainProc>(GetProcAddress(module_, "VyxMain"));
}

// The end messages run module code on the records, so they come before the records are freed, and
// the library is unloaded last.
DirectFilter::~DirectFilter() {
  if (open_) closeZone();
  for (void* r : records_) std::free(r);
  if (module_) FreeLibrary(module_);
}

VyxInstanceStruct* DirectFilter::newRecord(uint32_t sizeQuery, uint16_t level, VyxInstanceStruct* parent) {
  const int32_t size = main_(nullptr, sizeQuery, 0, 0);
  // The private block follows the struct directly, as privateOffset says; a negative size answer
  // counts as 0, and calloc hands the module zeroed memory.
  void* memory = std::calloc(1, sizeof(VyxInstanceStruct) + static_cast<size_t>(size > 0 ? size : 0) + 16);
  records_.push_back(memory);
  auto* r = static_cast<VyxInstanceStruct*>(memory);
  const auto self = reinterpret_cast<intptr_t>(this);
  r->sendProc = sendProc;
  r->sendUser = self;
  r->privateOffset = sizeof(VyxInstanceStruct);
  r->errorBase = errorBase();
  r->inputHook = hookProc;
  r->inputHookUser = self;
  r->downstreamProc = downProc;
  r->downstreamUser = self;
  r->parent = parent;
  r->level = level;
  return r;
}

int32_t DirectFilter::open() {
  VyxInstanceStruct* driver = newRecord(VYX_DRV_EXTRADRIVER, VYX_LEVEL_DRIVER, nullptr);
  const intptr_t text = entry.empty() ? 0 : reinterpret_cast<intptr_t>(entry.c_str());
  int32_t r = main_(driver, VYX_DRV_SDRIVER, text, 0);
  // After a failed start the later starts are skipped but their records are still built, so
  // closeZone finds indexes 0 to 3.
  VyxInstanceStruct* stack = newRecord(VYX_DRV_EXTRASTACK, VYX_LEVEL_STACK, driver);
  if (r >= 0) r = main_(stack, VYX_DRV_SSTACK, 0, 0);
  VyxInstanceStruct* page = newRecord(VYX_DRV_EXTRAPAGE, VYX_LEVEL_PAGE, stack);
  if (r >= 0) r = main_(page, VYX_DRV_SPAGE, 0, 0);
  VyxInstanceStruct* zone = newRecord(VYX_DRV_EXTRAZONE, VYX_LEVEL_ZONE, page);
  if (r >= 0) r = main_(zone, VYX_DRV_SZONE, 0, 0);
  open_ = true;
  return r;
}

int32_t DirectFilter::toZone(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return main_(records_.at(3), message, lParam1, lParam2);
}

int32_t DirectFilter::toLevel(int level, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return main_(records_.at(static_cast<size_t>(level)), message, lParam1, lParam2);
}

int32_t DirectFilter::dataInPieces(const std::vector<uint8_t>& bytes, size_t piece) {
  int64_t sum = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    // Ten bytes in pieces of 4 go out as 4, 4 and 2; piece must be above 0 for the loop to
    // advance.
    const int32_t r = data(bytes.data() + at, std::min(piece, bytes.size() - at));
    if (r < 0) return r;
    sum += r;
  }
  return static_cast<int32_t>(sum);
}

int32_t DirectFilter::closeZone() {
  open_ = false;
  int32_t r = main_(records_.at(3), VYX_DRV_EZONE, 0, 0);
  // Levels end from the inside out, and each gets its end even after an error; the first error is
  // the one returned.
  for (int level = 2; level >= 0; --level) {
    const uint32_t end[] = {VYX_DRV_EDRIVER, VYX_DRV_ESTACK, VYX_DRV_EPAGE};
    const int32_t e = main_(records_.at(static_cast<size_t>(level)), end[level], 0, 0);
    if (r >= 0) r = e;
  }
  return r;
}

std::vector<int32_t> DirectFilter::announced(uint16_t tag) const {
  std::vector<int32_t> out;
  for (const Message& m : sent)
    if (m.code == VYX_TAG_SET_LONG && m.tag == tag) out.push_back(m.value);
  return out;
}

int32_t DirectFilter::sendProc(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* self = reinterpret_cast<DirectFilter*>(user);
  const uint32_t code = VyxMessageCode(message);
  if (code == VYX_TAG_GET_LONG) {
    if (const auto a = self->arrays.find(VyxLow16(lParam1)); a != self->arrays.end()) {
      // The low word of lParam1 is the tag and the high word the index.
      const size_t index = VyxHigh16(lParam1);
      if (index >= a->second.size()) return VYX_ERR_PARAM;
      *reinterpret_cast<int32_t*>(lParam2) = a->second[index];
      return 0;
    }
    const auto it = self->input.find(VyxLow16(lParam1));
    if (it == self->input.end()) return VYX_ERR_BADTAG;
    *reinterpret_cast<int32_t*>(lParam2) = it->second;
    return 0;
  }
  // A declaration carries its tag in lParam2, the other messages in lParam1.
  if (code == VYX_TAG_DECLARE) self->sent.push_back({code, VyxLow16(lParam2), VyxLong(lParam2)});
  else self->sent.push_back({code, VyxLow16(lParam1), VyxLong(lParam2)});
  return 0;
}

int32_t DirectFilter::hookProc(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* self = reinterpret_cast<DirectFilter*>(user);
  self->hooked.push_back({message, VyxLow16(lParam1), VyxLong(lParam2)});
  return self->hookAnswer;
}

int32_t DirectFilter::downProc(intptr_t user, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* self = reinterpret_cast<DirectFilter*>(user);
  self->downCodes.push_back(VyxMessageCode(message));
  if (VyxMessageCode(message) != VYX_DRV_DATA) return 0;
  // A refused DATA shows up in downCodes but not in pieces, countWords or output.
  if (self->failDownstream) return self->failDownstream;
  const size_t n = VyxLow16(lParam1);
  self->pieces.push_back(n);
  self->countWords.push_back(lParam1);
  self->output.append(reinterpret_cast<const char*>(lParam2), n);
  return 0;
}

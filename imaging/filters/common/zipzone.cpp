/*
 * Binds the deflate codec to the runtime's allocator, allocates and frees a zone's buffer and
 * record as a pair, and maps downstream errors.
 */
#include "zipzone.h"

namespace {

void* runtimeAlloc(size_t bytes) { return VyxdAlloc(bytes, 1); }
void runtimeFree(void* block) { VyxdFree(block); }

}  // namespace

ZipAllocator ZipRuntimeAllocator() { return {runtimeAlloc, runtimeFree}; }

int32_t ZipAllocZone(VyxInstanceStruct* inst, size_t recordSize, uint8_t** output, void** record) {
  *output = static_cast<uint8_t*>(VyxdAlloc(kZipPiece, 0));
  *record = VyxdAlloc(recordSize, 1);
  if (*output && *record) return 0;
  // Either pointer may be null here; ZipFreeZone tests each and nulls both.
  ZipFreeZone(output, record);
  return Composed(inst, VYX_ERR_NOMEMORY);
}

void ZipFreeZone(uint8_t** output, void** record) {
  if (*output) VyxdFree(*output);
  if (*record) VyxdFree(*record);
  *output = nullptr;
  *record = nullptr;
}

int32_t ZipDownstreamError(const VyxInstanceStruct* inst, int32_t result) {
  // Tested first, since -1 would also match the next range.
  if (result == -1) return Composed(inst, VYX_ERR_UNSUPPORTED);
  // -5 is composed; -65536 and below return unchanged.
  if (result > -65536) return Composed(inst, result);
  return result;
}

// Bit order of image bytes: FillOrder 2 stores the leftmost pixel of a byte
// in its least significant bit. Reversing each byte turns one order into the
// other.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the n bytes at `from`, each with its bits reversed, to `to` (which
// may be `from` itself).
void ReverseBitOrder(const uint8_t* from, uint8_t* to, size_t n);

// The fixed seven-byte key from which the remote-session channel name of a
// module is derived. Every module that opens or serves that channel (the
// drivers' device layer and its remote-session channel) derives the name with
// this same key, so the same module name always yields the same seven
// letters. (rmtlist's channel has the fixed name "RMTLIST".)
#pragma once

#include <cstdint>

inline constexpr int8_t SDKChannelKey[7] = {0x51, -0x3A, 0x27, 0x6D, -0x11, 0x0B, 0x44};

// Debug output. OutputDebugString writes to stderr when the environment
// variable VYX_DEBUG_OUTPUT is "stderr" (or "1"), else the text is dropped;
// a sink installed by setDebugOutputSink receives every text instead (tests
// capture the output this way).
#pragma once

#include <functional>
#include <string_view>

#include "win32/types.h"

W32API void OutputDebugStringA(LPCSTR text);
W32API void OutputDebugStringW(LPCWSTR text);
// True while a tracer (a debugger) is attached to the process.
W32API BOOL IsDebuggerPresent();
// Does nothing: no debugger takes the break here.
W32API void DebugBreak();

#define OutputDebugString OutputDebugStringA

namespace win32 {

// The function that receives debug output, as UTF-8. An empty function
// restores the default. Answers the previous sink.
using DebugOutputSink = std::function<void(std::string_view)>;
W32API DebugOutputSink setDebugOutputSink(DebugOutputSink sink);

}  // namespace win32

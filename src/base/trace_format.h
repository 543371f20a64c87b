// trace_format: the trace's own printf, limited to characters, integers and strings.
#pragma once

#include <cstdarg>
#include <cstddef>

// One call produces at most this many characters.
inline constexpr size_t TRACE_FORMAT_MAX = 1024;

// Formats c d i u x X s (flags, width, precision, the l prefix) and %% into buffer, which
// holds TRACE_FORMAT_MAX + 1 characters; returns the characters written (NUL not counted).
// Floating-point and pointer conversions are not formatted: their text is copied as it
// stands and their argument skipped, so that the conversions after them stay in step.
int trace_vformat(char* buffer, const char* format, va_list args);

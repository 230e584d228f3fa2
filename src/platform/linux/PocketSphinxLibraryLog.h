#pragma once

#include <cstdarg>
#include <string>

namespace platform::linux_ {

// Points the recognizer's log at ours, once for the process, before its first decoder: the
// library's log is one stream for the whole process, and a decoder set up with a log file of
// its own closes the stream that other decoders may be writing to at that moment. Only its
// error and fatal messages are kept.
void routePocketSphinxLog();

// A library message as it may be logged: the format with its numbers, every text argument
// printed as "…" but for the level and the source file that the library puts in front. The
// texts may hold a custom word, its phones or a path of the user's. Consumes the arguments.
std::string messageWithoutTexts(const char* format, va_list arguments);

}  // namespace platform::linux_

// Diagnostic lines on standard output, flushed line by line so that a pipe sees each at once, and
// fatal start-up errors on standard error. Tests may send the diagnostic lines elsewhere.
#pragma once

#include <ostream>
#include <string_view>

namespace platform {

// Writes text and a line end, then flushes. A closed or broken stdout is ignored.
void PrintLine(std::string_view text);
void PrintText(std::string_view text);  // no line end added

// Redirects PrintLine/PrintText; nullptr restores standard output.
void SetDiagnosticStream(std::ostream* stream);

// Prints message on standard error and ends the process with a failure status.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace platform

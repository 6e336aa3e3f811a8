// Diagnostic lines on standard output, flushed line by line so that a pipe sees each at once, and
// fatal start-up errors on standard error. Tests may send the diagnostic lines elsewhere.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace platform {

// Writes text and a line end, then flushes. A closed or broken stdout is ignored.
void PrintLine(std::string_view text);
void PrintText(std::string_view text);  // no line end added

// text made safe to print on one line of a diagnostic: the control characters (bytes below 0x20,
// 0x7f and the C1 controls U+0080 to U+009F in UTF-8) as \n, \r, \t or \xHH per byte, a
// backslash as \\, and any byte that is not part of valid UTF-8 as \xHH; the rest as it is. For
// names the system or a device gives, which must neither end the line nor drive the terminal.
std::string EscapeControls(std::string_view text);

// Redirects PrintLine/PrintText; nullptr restores standard output.
void SetDiagnosticStream(std::ostream* stream);

// Prints message on standard error and ends the process with a failure status.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace platform

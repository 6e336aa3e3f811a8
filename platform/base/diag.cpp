#include "platform/base/diag.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::ostream* diagnosticStream = nullptr;
}

void SetDiagnosticStream(std::ostream* stream) {
  diagnosticStream = stream;
}

void PrintText(std::string_view text) {
  if (diagnosticStream != nullptr) {
    *diagnosticStream << text;
    diagnosticStream->flush();
    return;
  }
  // Failed writes (a closed stdout, a reader that went away) are ignored on purpose.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void PrintLine(std::string_view text) {
  if (diagnosticStream != nullptr) {
    *diagnosticStream << text << '\n';
    diagnosticStream->flush();
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void Fatal(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(EXIT_FAILURE);
}

}  // namespace platform

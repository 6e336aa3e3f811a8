#include "platform/base/diag.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>

// A page cannot end its process: it shows the message instead (web/index.html).
EM_JS(void, ShowFatalInPage, (const char* message), {
  if (Module.onFatal) Module.onFatal(UTF8ToString(message));
});
#endif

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
#if defined(__EMSCRIPTEN__)
  ShowFatalInPage(std::string(message).c_str());
#endif
  std::exit(EXIT_FAILURE);
}

}  // namespace platform

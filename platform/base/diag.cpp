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

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

// Started from Explorer, the program has no standard error: the player reads the message in a
// box instead of seeing the game vanish.
namespace {
bool HasStandardError() {
  const int fd = _fileno(stderr);
  if (fd < 0) return false;
  const intptr_t handle = _get_osfhandle(fd);
  return handle != -1 && handle != -2;
}

void ShowFatalInBox(std::string_view message) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), wide.data(),
                      size);
  MessageBoxW(nullptr, wide.c_str(), L"Coilrun", MB_OK | MB_ICONERROR);
}
}  // namespace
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
#if defined(_WIN32)
  if (!HasStandardError()) ShowFatalInBox(message);
#endif
  std::exit(EXIT_FAILURE);
}

}  // namespace platform

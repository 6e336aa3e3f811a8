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

void AppendHexByte(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
}

// The length of the valid UTF-8 sequence at the start of text (a lead byte above 0x7f), or 0 when
// there is none: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range, narrower after some lead bytes
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const size_t length = Utf8SequenceLength(text.substr(at));
      if (length == 0) {
        AppendHexByte(out, byte);  // not UTF-8: the byte alone
        ++at;
        continue;
      }
      // U+0080 to U+009F, the C1 controls, are 0xc2 0x80 to 0xc2 0x9f.
      const auto second = static_cast<unsigned char>(text[at + 1]);
      if (byte == 0xc2 && second <= 0x9f) {
        AppendHexByte(out, byte);
        AppendHexByte(out, second);
      } else {
        out.append(text.substr(at, length));
      }
      at += length;
      continue;
    }
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          AppendHexByte(out, byte);
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++at;
  }
  return out;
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

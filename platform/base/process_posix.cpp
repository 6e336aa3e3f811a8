/*
 * Startup services for Linux, drawn from the signal table, argv and /proc.
 */
#include <csignal>
#include <system_error>

#include "platform/base/process.hpp"

namespace platform {

void PrepareStandardStreams() {
  // A write to a broken pipe now fails with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : executable;
}

}  // namespace platform

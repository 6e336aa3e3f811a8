// The game keeps paths as UTF-8 strings. A path made from one says so: a plain narrow string is
// read in the C library's encoding, which on Windows is not UTF-8, and a folder named in other
// letters would no longer be found.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace platform

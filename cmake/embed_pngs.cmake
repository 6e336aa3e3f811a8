# cmake -DOUTPUT=file.cpp -DINPUTS="a.png|b.png" -P embed_pngs.cmake
# Writes the bytes of each PNG into OUTPUT as the arrays behind WindowIconPngs().
string(REPLACE "|" ";" inputs "${INPUTS}")
set(arrays "")
set(spans "")
set(index 0)
foreach(png ${inputs})
  file(READ "${png}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kPng${index}[] = {${bytes}};\n")
  string(APPEND spans "      std::span<const unsigned char>(kPng${index}),\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Written at build time by cmake/embed_pngs.cmake from the icon's PNG sizes.
#include \"snake/window_icon.hpp\"

namespace coilrun {
namespace {
// clang-format off
${arrays}// clang-format on
}  // namespace

std::vector<std::span<const unsigned char>> WindowIconPngs() {
  return {
${spans}  };
}

}  // namespace coilrun
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

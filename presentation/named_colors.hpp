// The CSS named colours, looked up by name in any letter case. Components are the CSS byte values
// divided by 255 and rounded to three decimals, so "SeaGreen" is (0.180, 0.545, 0.341).
#pragma once

#include <optional>
#include <string_view>

#include <glm/glm.hpp>

namespace coilrun {

// nullopt for a name that is not a CSS colour name.
std::optional<glm::vec3> NamedColor(std::string_view name);

}  // namespace coilrun

// The names of the mods-root layout the tool touches, from the runtime's layout data file.
#pragma once

#include "q2mods/layout.hpp"

namespace q2cli {

using namespace q2mods::layout;

}  // namespace q2cli

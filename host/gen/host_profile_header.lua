-- Turns the script names, globals and record fields of the runtime's host profile into a C++
-- header, so the stand-in host names its own scripts, globals and fields as the runtime looks
-- them up. The header
-- is checked in like the native layer's; scripts/layout-header.sh --write runs this:
--   lua5.2 host_profile_header.lua <host_profile.lua> <header>
local source, target = arg[1], arg[2]
assert(source and target, "usage: host_profile_header.lua HOST_PROFILE HEADER")

local here = arg[0]:match("^(.*)/") or "."
local gen = dofile(here .. "/../../native/gen/gen_util.lua")
local profile = gen.load_data(source)

local out = {
  "// Generated from mods/runtime/host_profile.lua by scripts/layout-header.sh --write; edit that",
  "// file.",
  "#pragma once",
  "",
  "namespace q2host::host_profile {",
}

for _, section in ipairs({ "scripts", "globals", "fields" }) do
  local names = profile[section]
  assert(type(names) == "table", source .. ": no " .. section)
  out[#out + 1] = ""
  out[#out + 1] = "namespace " .. section .. " {"
  for _, key in ipairs(gen.sorted_keys(names)) do
    local name = names[key]
    assert(type(name) == "string", source .. ": " .. section .. "." .. key .. " is no name")
    out[#out + 1] = ("inline constexpr const char* %s = %s;"):format(
      gen.constant(key),
      gen.literal(name)
    )
  end
  out[#out + 1] = "}  // namespace " .. section
end

out[#out + 1] = ""
out[#out + 1] = "}  // namespace q2host::host_profile"
gen.write_text(target, table.concat(out, "\n") .. "\n")

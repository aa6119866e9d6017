-- The split of a dotted TOML section name, shared by the reader (headers) and the configuration
-- part (lookups), so a lookup finds what a header created: at every "." into its non-empty
-- parts, each stripped of one pair of surrounding double quotes. Returns the function.
local tostring = tostring

local function section_parts(name)
  local parts = {}
  for part in tostring(name):gmatch("[^%.]+") do
    if #part >= 2 and part:sub(1, 1) == '"' and part:sub(-1) == '"' then
      part = part:sub(2, -2)
    end
    parts[#parts + 1] = part
  end
  return parts
end

return section_parts

-- Turns the second screen's data file into a C++ header, so the stand-in host's second display
-- and the desktop tool take the geometry and the companion's published names from the same file
-- the companion reads. The header is checked in; scripts/layout-header.sh --write runs this:
--   lua5.2 second_screen_header.lua <second_screen.lua> <header>
-- Each sub-table becomes a namespace, each number a double, each string a name, each list of
-- numbers an array; the modes become one array of records in tab order.
local gen = dofile((arg[0]:match("^(.*)/") or ".") .. "/gen_util.lua")
local screen, target = gen.arguments("second_screen_header.lua SECOND_SCREEN HEADER")
local literal = gen.literal

-- The shortest decimal text that reads back as the same double.
local function number(n)
  assert(type(n) == "number" and n == n and n ~= math.huge and n ~= -math.huge, "bad number")
  if n == math.floor(n) and math.abs(n) < 2 ^ 53 then
    return ("%d.0"):format(n)
  end
  for digits = 1, 17 do
    local text = ("%." .. digits .. "g"):format(n)
    if tonumber(text) == n then
      return text
    end
  end
  error("unreachable")
end

local sorted_keys, constant = gen.sorted_keys, gen.constant

local out = {
  "// Generated from mods/runtime/second_screen.lua by scripts/layout-header.sh --write; edit that",
  "// file.",
  "#pragma once",
  "",
  "#include <array>",
  "#include <string_view>",
  "",
  "namespace q2mods::second_screen {",
}
local function line(s)
  out[#out + 1] = s
end

local function list_of_numbers(t)
  if #t == 0 then
    return false
  end
  for k, v in pairs(t) do
    if type(k) ~= "number" or type(v) ~= "number" then
      return false
    end
  end
  return true
end

local function entries(t, indent)
  for _, key in ipairs(sorted_keys(t)) do
    local value = t[key]
    if type(value) == "number" then
      line(("%sinline constexpr double %s = %s;"):format(indent, constant(key), number(value)))
    elseif type(value) == "string" then
      line(
        ("%sinline constexpr std::string_view %s = %s;"):format(
          indent,
          constant(key),
          literal(value)
        )
      )
    elseif list_of_numbers(value) then
      local items = {}
      for i, v in ipairs(value) do
        items[i] = number(v)
      end
      line(
        ("%sinline constexpr std::array<double, %d> %s = {%s};"):format(
          indent,
          #items,
          constant(key),
          table.concat(items, ", ")
        )
      )
    elseif type(value) == "table" then
      line("")
      line(("%snamespace %s {"):format(indent, key))
      entries(value, indent)
      line(("%s}  // namespace %s"):format(indent, key))
    else
      error(arg[1] .. ": " .. key .. ": unsupported " .. type(value))
    end
  end
end

line("")
line("// A mode, in tab order: its name, its canvas width, whether its foreground is centred.")
line("struct Mode {")
line("  std::string_view name;")
line("  double canvas_width;")
line("  bool foreground;")
line("};")
line(("inline constexpr std::array<Mode, %d> kModes = {{"):format(#screen.modes))
for _, mode in ipairs(screen.modes) do
  line(
    ("    Mode{%s, %s, %s},"):format(
      literal(mode.name),
      number(mode.canvas_width),
      mode.foreground and "true" or "false"
    )
  )
end
line("}};")

local rest = {}
for k, v in pairs(screen) do
  if k ~= "modes" then
    rest[k] = v
  end
end
entries(rest, "")

-- The module loader names a part's chunk "@" and its path below the mods root, so every chunk of
-- the companion's parts starts with this.
line("")
line(
  ("inline constexpr std::string_view kPartChunkPrefix = %s;"):format(
    literal("@" .. screen.published.parts_dir)
  )
)
line("")
line("}  // namespace q2mods::second_screen")

local text = table.concat(out, "\n") .. "\n"
gen.write_text(target, text)

-- Turns the runtime's log-line formats into a C++ header, so the stand-in host writes its lines
-- and the desktop tool reads every line from the same file the runtime formats them from. The
-- header is checked in like the layout's; scripts/layout-header.sh --write runs this:
--   lua5.2 log_lines_header.lua <log_lines.lua> <header>
local gen = dofile((arg[0]:match("^(.*)/") or ".") .. "/gen_util.lua")
local lines, target = gen.arguments("log_lines_header.lua LOG_LINES HEADER")
local literal = gen.literal

local sorted_keys, constant = gen.sorted_keys, gen.constant

-- The length of the opening the tool reads: the format up to the end of the words' first place.
local function opening_length(key, format)
  local words = lines.opening[key]
  if words == nil then
    return 0
  end
  local _, last = format:find(words, 1, true)
  assert(last, key .. ": its opening '" .. words .. "' is not in its format")
  return last
end

local out = gen.header_start(
  "mods/runtime/log_lines.lua",
  { "array", "cstddef", "string_view" },
  "q2mods::log_lines"
)
for _, text in ipairs({
  "// The formats stay one line each, as in their source.",
  "// clang-format off",
  "// A line's format, in string.format conversions (%d, %s, %.1f). The desktop tool reads the",
  "// first `opening` bytes of it alone when that is not 0, else the whole line.",
  "struct Format {",
  "  std::string_view text;",
  "  std::size_t opening;",
  "};",
  "",
}) do
  out[#out + 1] = text
end
local function line(s)
  out[#out + 1] = s
end

for key in pairs(lines.opening) do
  assert(type(lines[key]) == "string", "opening for " .. key .. ", which is no format")
end
local tables = {}
for _, key in ipairs(sorted_keys(lines)) do
  local value = lines[key]
  if type(value) == "string" then
    local n = opening_length(key, value)
    line(("inline constexpr Format %s{%s, %d};"):format(constant(key), literal(value), n))
  elseif key ~= "opening" then
    tables[#tables + 1] = key
  end
end

-- The fixed words a conversion takes: each by its name, and all of them in the order of the names.
for _, key in ipairs(tables) do
  local names = sorted_keys(lines[key])
  local words, members = {}, {}
  for i, name in ipairs(names) do
    words[i] = literal(lines[key][name])
    members[i] = ("std::string_view %s = %s;"):format(name, words[i])
  end
  line("")
  local type_name = constant(key):sub(2)
  line(("struct %s { %s };"):format(type_name, table.concat(members, " ")))
  line(("inline constexpr %s %s{};"):format(type_name, constant(key)))
  line(
    ("inline constexpr std::array<std::string_view, %d> %s = {%s};"):format(
      #names,
      constant(key .. "_all"),
      table.concat(words, ", ")
    )
  )
end

line("// clang-format on")
line("")
line("}  // namespace q2mods::log_lines")

gen.write_text(target, table.concat(out, "\n") .. "\n")

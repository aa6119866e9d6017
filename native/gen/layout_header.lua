-- Turns the runtime's layout data file into a C++ header, so the native layer and the desktop
-- tool take the mods-root names from the same file the runtime reads. The header is checked in
-- (a port builds native/ with no Lua interpreter); scripts/layout-header.sh --write runs this:
--   lua5.2 layout_header.lua <layout.lua> <header>
local gen = dofile((arg[0]:match("^(.*)/") or ".") .. "/gen_util.lua")
local layout, target = gen.arguments("layout_header.lua LAYOUT HEADER")
local literal = gen.literal

local sorted_keys, constant = gen.sorted_keys, gen.constant

local out = gen.header_start(
  "mods/runtime/layout.lua",
  { "array", "cstddef", "string_view" },
  "q2mods::layout"
)
local function line(s)
  out[#out + 1] = s
end

for _, key in ipairs(sorted_keys(layout)) do
  local value = layout[key]
  if type(value) == "string" then
    line(("inline constexpr const char* %s = %s;"):format(constant(key), literal(value)))
  elseif type(value) == "number" then
    line(("inline constexpr std::size_t %s = %d;"):format(constant(key), value))
  end
end

line("")
line("// A marker file and the part of the runtime that tests for it.")
line("struct Marker {")
line("  std::string_view name;")
line("  std::string_view read_by;")
line("};")
line("")
line("// A value file by its role.")
line("struct ValueFile {")
line("  std::string_view role;")
line("  std::string_view name;")
line("};")

local function markers(key)
  local rows = {}
  local t = layout[key]
  local list = {}
  for _, k in ipairs(sorted_keys(t)) do
    list[#list + 1] = t[k]
  end
  -- By file name, the order a person scans a directory listing in.
  table.sort(list, function(a, b)
    return a.name < b.name
  end)
  for _, m in ipairs(list) do
    rows[#rows + 1] = ("    Marker{%s, %s},"):format(literal(m.name), literal(m.read_by))
  end
  line("")
  line(("inline constexpr std::array<Marker, %d> %s = {{"):format(#rows, constant(key)))
  for _, r in ipairs(rows) do
    line(r)
  end
  line("}};")
end
markers("markers")
markers("harness_markers")
for _, group in ipairs({ "markers", "harness_markers" }) do
  local prefix = group == "markers" and "marker_" or "harness_marker_"
  line("")
  for _, k in ipairs(sorted_keys(layout[group])) do
    local name = literal(layout[group][k].name)
    line(("inline constexpr const char* %s = %s;"):format(constant(prefix .. k), name))
  end
end

local values = sorted_keys(layout.value_files)
line("")
line(("inline constexpr std::array<ValueFile, %d> kValueFiles = {{"):format(#values))
for _, k in ipairs(values) do
  line(("    ValueFile{%s, %s},"):format(literal(k), literal(layout.value_files[k])))
end
line("}};")
for _, k in ipairs(values) do
  line(
    ("inline constexpr const char* %s = %s;"):format(
      constant("value_file_" .. k),
      literal(layout.value_files[k])
    )
  )
end
line("")
line("}  // namespace q2mods::layout")

local text = table.concat(out, "\n") .. "\n"
gen.write_text(target, text)

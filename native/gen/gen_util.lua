-- What the header generators share: loading a deployment data file the way the runtime does
-- (plain data, no globals), a table's names in order, C++ constant names and string literals, and
-- writing a file only when its text changed, so an untouched source rebuilds nothing.
local M = {}

-- The command line every generator takes: its data file, loaded, and the header to write.
function M.arguments(usage)
  local source, target = arg[1], arg[2]
  assert(source and target, "usage: " .. usage)
  return M.load_data(source), target
end

function M.load_data(source)
  local chunk = assert(loadfile(source, "t", {}))
  local data = chunk()
  assert(type(data) == "table", source .. ": not a data table")
  return data
end

-- The names of a table of named entries, sorted, so a header lists them in a stable order.
function M.sorted_keys(t)
  local keys = {}
  for k in pairs(t) do
    assert(type(k) == "string", "expected a named entry, got key " .. tostring(k))
    keys[#keys + 1] = k
  end
  table.sort(keys)
  return keys
end

-- snake_case key to kCamelCase constant.
function M.constant(key)
  return "k" .. key:gsub("^%l", string.upper):gsub("_(%l)", string.upper)
end

-- The opening lines of a generated header: where it comes from, its includes, its namespace.
function M.header_start(source, includes, namespace)
  local out = {
    "// Generated from " .. source .. " by scripts/layout-header.sh --write; edit that file.",
    "#pragma once",
    "",
  }
  for _, name in ipairs(includes) do
    out[#out + 1] = "#include <" .. name .. ">"
  end
  out[#out + 1] = ""
  out[#out + 1] = "namespace " .. namespace .. " {"
  out[#out + 1] = ""
  return out
end

-- A C++ string literal; the names are plain, but a quote or backslash must not break the header.
function M.literal(s)
  assert(type(s) == "string", "expected a name, got " .. type(s))
  return '"' .. s:gsub('[\\"]', "\\%0"):gsub("\n", "\\n") .. '"'
end

function M.write_text(target, text)
  local old = io.open(target, "rb")
  if old then
    local current = old:read("*a")
    old:close()
    if current == text then
      return
    end
  end
  local f = assert(io.open(target, "wb"))
  assert(f:write(text))
  assert(f:close())
end

return M

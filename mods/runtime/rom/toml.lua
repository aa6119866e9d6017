-- rom.toml: reader and writer for exactly the TOML subset that the configuration files use.
-- The reader raises when the file cannot be opened, like the library function it replaces;
-- everything it does not understand is skipped, so a hand-edited file never aborts a plugin.
--
-- ctx consumed: native (readfile: it follows redirects), rom.path (normalize).
-- Section names split as runtime/rom/toml_sections.lua does, which the configuration part shares.
-- Returns the rom member toml = { decodeFromFile, decode, decode_value, encode, encode_value }.
local ctx = ...

local rom = ctx.rom
local native = ctx.native

local toml = {}

local BLANKS = "[ \t]*"
local HEADER = "^" .. BLANKS .. "%[" .. BLANKS .. "(.-)" .. BLANKS .. "%]" .. BLANKS .. "$"
local ASSIGNMENT = "^" .. BLANKS .. "([%w_%-%.]+)" .. BLANKS .. "=" .. BLANKS .. "(.+)$"

local function trim(s)
  return (s:gsub("^[ \t]+", ""):gsub("[ \t]+$", ""))
end

local section_parts = ctx.modload.shared(native, "runtime/rom/toml_sections.lua", ctx.G)

function toml.decode_value(text)
  local s = trim(text)
  if s == "true" then
    return true
  elseif s == "false" then
    return false
  end
  if #s >= 2 and s:sub(1, 1) == '"' and s:sub(-1) == '"' then
    -- Quotes first, then backslashes: the exact inverse of encode_value.
    return (s:sub(2, -2):gsub('\\"', '"'):gsub("\\\\", "\\"))
  end
  local n = tonumber(s)
  if n ~= nil then
    return n
  end
  return s
end

-- Builds the root table from the text of a file.
function toml.decode(text)
  local root, current = {}, nil
  text = rom._strip_bom(tostring(text))
  for line in (text .. "\n"):gmatch("([^\n]*)\n") do
    line = line:gsub("\r$", "")
    local name = line:match(HEADER)
    if name then
      current = root
      for _, part in ipairs(section_parts(name)) do
        -- A header over a plain value replaces it: the header is the later definition.
        if type(current[part]) ~= "table" then
          current[part] = {}
        end
        current = current[part]
      end
    else
      local key, value = line:match(ASSIGNMENT)
      if key and current then
        current[key] = toml.decode_value(value)
      end
    end
  end
  return root
end

-- Read in one go through the native primitive: a plugin file handle holds an empty text when its
-- deferred read fails, and decoding that as an empty file would let the next save write defaults
-- over every stored setting.
local function read_text(path)
  local text = native.readfile(path)
  if type(text) ~= "string" then
    return nil
  end
  return text
end

function toml.decodeFromFile(path)
  local p = rom.path.normalize(path)
  local text = p and read_text(p)
  if text == nil then
    -- Level 0: the message is exactly the one plugins match on, without a position.
    error("toml: cannot open " .. tostring(p), 0)
  end
  return toml.decode(text)
end

-- Texts are quoted with backslashes doubled first and quotes escaped second; numbers and
-- booleans take the language's own text form; anything else is quoted unescaped.
function toml.encode_value(v)
  local t = type(v)
  if t == "string" then
    return '"' .. v:gsub("\\", "\\\\"):gsub('"', '\\"') .. '"'
  elseif t == "number" or t == "boolean" then
    return tostring(v)
  end
  return '"' .. tostring(v) .. '"'
end

-- Writes an ordered document: a list of sections { name = text, settings = { { key, value,
-- description }, ... } }. Every line ends with a line feed, and an empty line follows each section.
-- A description spanning several lines gets "# " on every line, so none of them reads as a setting.
function toml.encode(sections)
  local out = {}
  for _, section in ipairs(sections) do
    out[#out + 1] = "[" .. tostring(section.name) .. "]\n"
    for _, s in ipairs(section.settings) do
      local description = s.description
      if description ~= nil and description ~= "" then
        for line in (tostring(description) .. "\n"):gmatch("([^\n]*)\n") do
          out[#out + 1] = "# " .. line .. "\n"
        end
      end
      out[#out + 1] = tostring(s.key) .. " = " .. toml.encode_value(s.value) .. "\n"
    end
    out[#out + 1] = "\n"
  end
  return table.concat(out)
end

return { toml = toml }

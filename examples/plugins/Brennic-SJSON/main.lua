-- SJSON library: decodes and encodes the host's data files (braces without commas, `key = value`,
-- arrays in brackets, plain and triple-quoted strings, comments) and patches them through read
-- hooks. All hooks on one file share one read-hook registration: the file is decoded once, every
-- hook of that file patches the same data in registration order, and the result is encoded once.
--
-- Exports: is_array, merge_order, hook, decode_file, encode_file, decode, encode, to_object,
-- game_path.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

local lpeg = require("lpeg")

local P, S, R = lpeg.P, lpeg.S, lpeg.R
local C, Cs, Ct, Cc, Cp, Carg, Cmt, V =
  lpeg.C, lpeg.Cs, lpeg.Ct, lpeg.Cc, lpeg.Cp, lpeg.Carg, lpeg.Cmt, lpeg.V

local type, tostring, tonumber, pairs, ipairs, pcall, error =
  type, tostring, tonumber, pairs, ipairs, pcall, error
local format, rep, char, concat, sort =
  string.format, string.rep, string.char, table.concat, table.sort
local huge, floor = math.huge, math.floor

VERSION = _PLUGIN.version

-- Layout of decoded containers, kept beside the data so that plugins see plain tables: `kind`
-- ("object" or "array"), `order` (object keys in source order), `raw` (number texts as written),
-- `inline` (the container sat on one line), and on the root `implicit` (no braces) and `eol`.
local layout = setmetatable({}, { __mode = "k" })

-- Grammar ---------------------------------------------------------------------------------------

-- Raised from inside a match; decode turns it into nil and a reason with a line and a column.
local function expected(what)
  return Cmt(Cc(what), function(_, at, w)
    error({ at = at, what = w }, 0)
  end)
end

local nl = P("\n")
local blank = S(" \t\r\n")
local line_comment = P("//") * (1 - nl) ^ 0
local block_comment = P("/*") * (1 - P("*/")) ^ 0 * (P("*/") + expected("the end of a /* comment"))
local ws = (blank + line_comment + block_comment) ^ 0
local sep = ws * (P(",") * ws) ^ -1

local delimiter = S(' \t\r\n{}[]=:,"')
local word = C((1 - delimiter - P("//") - P("/*")) ^ 1)

local digits = R("09") ^ 1
local number = P("-") ^ -1
  * (digits * (P(".") * R("09") ^ 0) ^ -1 + P(".") * digits)
  * (S("eE") * S("+-") ^ -1 * digits) ^ -1
local whole_number = number * -1

local ESCAPES = {
  ['\\"'] = '"',
  ["\\\\"] = "\\",
  ["\\/"] = "/",
  ["\\b"] = "\b",
  ["\\f"] = "\f",
  ["\\n"] = "\n",
  ["\\r"] = "\r",
  ["\\t"] = "\t",
}

local function utf8_of(code)
  if code < 0x80 then
    return char(code)
  elseif code < 0x800 then
    return char(0xC0 + floor(code / 0x40), 0x80 + code % 0x40)
  end
  return char(0xE0 + floor(code / 0x1000), 0x80 + floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
end

local hex = R("09", "af", "AF")
local escape = (P("\\") * S('"\\/bfnrt')) / ESCAPES
  + (P("\\u") * C(hex * hex * hex * hex)) / function(h)
    return utf8_of(tonumber(h, 16))
  end
  + P("\\") * expected("a known escape after the backslash")
local triple = P('"""') * C((1 - P('"""')) ^ 0) * (P('"""') + expected('the closing """'))
local plain = P('"') * Cs(((1 - S('"\\')) + escape) ^ 0) * (P('"') + expected("the closing quote"))
local quoted = triple + plain

-- A bare word is a boolean, a number (kept with its text, so that an untouched number is written
-- back exactly as it was) or an unquoted text.
local function bare(w)
  if w == "true" then
    return true
  elseif w == "false" then
    return false
  elseif whole_number:match(w) then
    return tonumber(w), w
  end
  return w
end

local function inline_span(subject, open, close)
  local at = subject:find("\n", open, true)
  return at == nil or at >= close
end

local function build_object(open, members, close, subject)
  local t, order, raw = {}, {}, {}
  for _, m in ipairs(members) do
    local key = m[1]
    if t[key] == nil then
      order[#order + 1] = key
    end
    t[key] = m[2]
    raw[key] = m[3]
  end
  layout[t] =
    { kind = "object", order = order, raw = raw, inline = inline_span(subject, open, close) }
  return t
end

local function build_array(open, items, close, subject)
  local t, raw = {}, {}
  for i, item in ipairs(items) do
    t[i] = item[1]
    raw[i] = item[2]
  end
  layout[t] = { kind = "array", raw = raw, inline = inline_span(subject, open, close) }
  return t
end

local function build_root(members, subject)
  local t = build_object(1, members, #subject + 1, subject)
  layout[t].implicit = true
  layout[t].inline = false
  return t
end

local grammar = P({
  "root",
  root = ws * (V("container") * ws * (-P(1) + expected("the end of the text")) + V("implicit")),
  implicit = Ct((V("member") * sep) ^ 0) * ws * (-P(1) + expected("a key")) * Carg(1) / build_root,
  container = V("object") + V("array"),
  object = Cp()
    * P("{")
    * ws
    * Ct((V("member") * sep) ^ 0)
    * (P("}") + expected("a key or }"))
    * Cp()
    * Carg(1)
    / build_object,
  array = Cp()
    * P("[")
    * ws
    * Ct((Ct(V("value")) * sep) ^ 0)
    * (P("]") + expected("a value or ]"))
    * Cp()
    * Carg(1)
    / build_array,
  member = Ct(
    (quoted + word)
      * ws
      * (S("=:") + expected("= after the key"))
      * ws
      * (V("value") + expected("a value"))
  ),
  value = V("container") + quoted + word / bare,
})

local function position(text, at)
  local line, last = 1, 0
  for i in text:sub(1, at - 1):gmatch("()\n") do
    line, last = line + 1, i
  end
  return line, at - last
end

-- Decoding --------------------------------------------------------------------------------------

-- A value, or nil and the reason twice: callers read the reason as the second or the third result.
function decode(text)
  if type(text) ~= "string" then
    local reason = "sjson: expected a text to decode, got " .. type(text)
    return nil, reason, reason
  end
  local ok, result = pcall(grammar.match, grammar, text, 1, text)
  if ok and type(result) == "table" then
    layout[result].eol = text:sub(-1) == "\n"
    return result
  end
  local reason
  if not ok and type(result) == "table" and result.at then
    local line, column = position(text, result.at)
    reason = format("sjson: line %d, column %d: expected %s", line, column, result.what)
  elseif not ok then
    reason = "sjson: " .. tostring(result)
  else
    reason = "sjson: not an SJSON text"
  end
  return nil, reason, reason
end

-- Encoding --------------------------------------------------------------------------------------

local function number_text(n)
  if n ~= n then
    error("sjson: cannot encode NaN", 0)
  elseif n == huge then
    return "1e999"
  elseif n == -huge then
    return "-1e999"
  elseif n == floor(n) and n > -2 ^ 53 and n < 2 ^ 53 then
    return format("%d", n)
  end
  for digits_ = 14, 17 do
    local s = format("%." .. digits_ .. "g", n)
    if tonumber(s) == n then
      return s
    end
  end
  return format("%.17g", n)
end

-- Triple quotes keep a text with quotes or line breaks readable; they cannot hold """ nor start
-- or end with a quote.
local function string_text(s)
  if
    (s:find('"', 1, true) or s:find("\n", 1, true))
    and not s:find('"""', 1, true)
    and not s:find('^"')
    and not s:find('"$')
  then
    return '"""' .. s .. '"""'
  end
  return '"'
    .. s:gsub(
      '[\\"\n\r\t]',
      { ["\\"] = "\\\\", ['"'] = '\\"', ["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t" }
    )
    .. '"'
end

local function key_text(k)
  if type(k) == "string" and k:find("^[%a_][%w_]*$") then
    return k
  end
  if type(k) ~= "string" and type(k) ~= "number" then
    error("sjson: cannot encode a key of type " .. type(k), 0)
  end
  return string_text(type(k) == "number" and number_text(k) or k)
end

local function kind_of(t)
  local info = layout[t]
  if info then
    return info.kind
  end
  local n = #t
  if n == 0 then
    return "object"
  end
  local count = 0
  for _ in pairs(t) do
    count = count + 1
  end
  return count == n and "array" or "object"
end

local function key_rank(k)
  return (type(k) == "number" and "0" or "1") .. tostring(k)
end

-- Keys in source order, then keys that a hook added, sorted.
local function ordered_keys(t, info)
  local keys, seen = {}, {}
  if info and info.order then
    for _, k in ipairs(info.order) do
      if t[k] ~= nil and not seen[k] then
        keys[#keys + 1], seen[k] = k, true
      end
    end
  end
  local extra = {}
  for k in pairs(t) do
    if not seen[k] then
      extra[#extra + 1] = k
    end
  end
  sort(extra, function(a, b)
    return key_rank(a) < key_rank(b)
  end)
  for _, k in ipairs(extra) do
    keys[#keys + 1] = k
  end
  return keys
end

local encode_value

local function scalar_text(v, raw)
  local tv = type(v)
  if tv == "string" then
    return string_text(v)
  elseif tv == "number" then
    if raw and tonumber(raw) == v then
      return raw
    end
    return number_text(v)
  elseif tv == "boolean" then
    return tostring(v)
  end
  error("sjson: cannot encode a value of type " .. tv, 0)
end

-- Without a layout, short containers of scalars below the second level sit on one line.
local function is_inline(t, info, level)
  if info and info.inline ~= nil then
    return info.inline
  end
  if level < 2 then
    return false
  end
  local n = 0
  for _, v in pairs(t) do
    n = n + 1
    if type(v) == "table" and next(v) ~= nil then
      return false
    end
  end
  return n <= 8
end

function encode_value(v, level, raw, visiting)
  if type(v) ~= "table" then
    return scalar_text(v, raw)
  end
  if visiting[v] then
    error("sjson: cannot encode a table that contains itself", 0)
  end
  visiting[v] = true
  local info = layout[v]
  local raws = info and info.raw or {}
  local array = kind_of(v) == "array"
  local parts = {}
  if array then
    for i = 1, #v do
      parts[i] = encode_value(v[i], level + 1, raws[i], visiting)
    end
  else
    for i, k in ipairs(ordered_keys(v, info)) do
      parts[i] = key_text(k) .. " = " .. encode_value(v[k], level + 1, raws[k], visiting)
    end
  end
  visiting[v] = nil
  local open, close = array and "[" or "{", array and "]" or "}"
  if #parts == 0 then
    return open .. close
  end
  if is_inline(v, info, level) then
    return open .. " " .. concat(parts, " ") .. " " .. close
  end
  local pad = rep("  ", level + 1)
  return open .. "\n" .. pad .. concat(parts, "\n" .. pad) .. "\n" .. rep("  ", level) .. close
end

local function encode_root(data)
  if type(data) ~= "table" then
    error("sjson: can only encode a table, got " .. type(data), 0)
  end
  local info = layout[data]
  local eol = not info or info.eol ~= false
  local text
  if info and info.implicit then
    local lines, raws = {}, info.raw or {}
    for i, k in ipairs(ordered_keys(data, info)) do
      lines[i] = key_text(k) .. " = " .. encode_value(data[k], 0, raws[k], { [data] = true })
    end
    text = concat(lines, "\n")
  else
    text = encode_value(data, 0, nil, {})
  end
  if eol and text ~= "" then
    text = text .. "\n"
  end
  return text
end

-- A text, or nil and a reason.
function encode(data)
  local ok, text = pcall(encode_root, data)
  if ok then
    return text
  end
  return nil, tostring(text)
end

-- Tables ----------------------------------------------------------------------------------------

function is_array(value)
  if type(value) ~= "table" then
    return false
  end
  local info = layout[value]
  if info then
    return info.kind == "array"
  end
  return next(value) == nil or #value > 0
end

-- Marks a table as an object, so that an empty or list-like table is written in braces.
function to_object(value)
  if type(value) == "table" then
    local info = layout[value]
    if info then
      info.kind = "object"
    else
      layout[value] = { kind = "object" }
    end
  end
  return value
end

-- Joins `second` into `first` and returns the result: arrays are appended, objects merged key by
-- key with new keys after the existing ones in `second`'s order, anything else is replaced by
-- `second`. Without `second`, `first` is the result.
function merge_order(first, second)
  if second == nil then
    return first
  end
  if type(first) ~= "table" or type(second) ~= "table" then
    return second
  end
  if is_array(first) and is_array(second) then
    for i = 1, #second do
      first[#first + 1] = second[i]
    end
    return first
  end
  local info = layout[first]
  if info == nil or info.kind ~= "object" then
    info = { kind = "object", order = ordered_keys(first, nil) }
    layout[first] = info
  end
  info.order = info.order or ordered_keys(first, nil)
  for _, k in ipairs(ordered_keys(second, layout[second])) do
    if first[k] == nil then
      info.order[#info.order + 1] = k
    end
    first[k] = merge_order(first[k], second[k])
  end
  return first
end

-- Files -----------------------------------------------------------------------------------------

function game_path(relative)
  if relative == nil then
    return nil
  end
  return rom.path.combine(rom.paths.Content, "Game", relative)
end

function decode_file(path)
  local f, err = io.open(path, "r")
  if not f then
    return nil, "sjson: cannot open " .. tostring(err)
  end
  local text = f:read("*a")
  f:close()
  return decode(text)
end

function encode_file(path, data)
  local text, err = encode(data)
  if not text then
    return nil, err
  end
  local parent = rom.path.get_parent(path)
  if parent and parent ~= "" then
    rom.path.create_directory(parent)
  end
  local f, oerr = io.open(path, "w")
  if not f then
    return nil, "sjson: cannot write " .. tostring(oerr)
  end
  f:write(text)
  local ok, cerr = f:close()
  if ok == false or ok == nil and cerr then
    return nil, "sjson: cannot write " .. tostring(path) .. ": " .. tostring(cerr)
  end
  return true
end

-- Hooks -----------------------------------------------------------------------------------------

-- Content path -> list of hook functions; the list is shared with the file's one read hook.
local chains = {}
_chains = chains

local function content_path(path)
  path = rom.path.normalize(path)
  if path:find("^/") or path:find("^%a:") then
    return path
  end
  if path:find("^Game/") then
    return rom.path.combine(rom.paths.Content, path)
  end
  return game_path(path)
end

local function run_chain(path, list, text)
  local data, reason = decode(text)
  if data == nil then
    rom.log.error("sjson: " .. path .. " cannot be decoded, served unpatched: " .. reason)
    return text
  end
  for i = 1, #list do
    local ok, result = pcall(list[i], data, path)
    if not ok then
      rom.log.error(format("sjson: hook #%d on %s failed: %s", i, path, tostring(result)))
    elseif type(result) == "table" then
      data = result
    end
  end
  local out, err = encode(data)
  if out == nil then
    rom.log.error("sjson: " .. path .. " cannot be encoded, served unpatched: " .. err)
    return text
  end
  return out
end

-- Registers fn(data, path) -> data (or nothing, having patched data in place) for the file at
-- `path`: absolute, relative to the content root ("Game/..."), or relative to its Game directory.
function hook(path, fn)
  if type(path) ~= "string" or path == "" then
    return nil, "sjson.hook: expected a content path, got " .. type(path)
  end
  if type(fn) ~= "function" then
    return nil, "sjson.hook: expected a function, got " .. type(fn)
  end
  local target = content_path(path)
  local list = chains[target]
  if list == nil then
    list = {}
    chains[target] = list
    rom.data.on_sjson_read_as_string(function(_, text)
      return run_chain(target, list, text)
    end, target)
  end
  list[#list + 1] = fn
  return true
end

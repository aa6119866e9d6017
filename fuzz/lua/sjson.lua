-- The stand-in SJSON library's text decoder: any text gives a value or nil and a reason, never a
-- raise; what it decodes survives its own encoder and a second decode.
local S = ...
local L = S.loader
local rom = S.rom

local names = L.plugin_profile.sjson
local row
for _, r in ipairs(L.ORDER_ALL) do
  if r.kind == "sjson" then
    row = r
  end
end
assert(row, "no pinned row of kind sjson")

-- Loaded the way the loader loads a plugin: its own environment, published before it runs.
local env = L.new_env(row)
local entry = rom.path.combine(env._PLUGIN.plugins_mod_folder_path, "main.lua")
local text = assert(S.native.readfile(entry))
rom.mods[row.guid] = env
local chunk = assert(load(text, "@" .. entry, "t", env))
chunk()
local decode = env[names.entry_points.decode]
local encode = env[names.string_encoder]
assert(type(decode) == "function", "the SJSON library offers no " .. names.entry_points.decode)

local function same(a, b, depth)
  if type(a) ~= "table" or type(b) ~= "table" then
    return a == b or (a ~= a and b ~= b)
  end
  if depth > 200 then
    return false
  end
  for k, v in pairs(a) do
    if not same(v, b[k], depth + 1) then
      return false
    end
  end
  for k in pairs(b) do
    if a[k] == nil then
      return false
    end
  end
  return true
end

local function check(input)
  local results = table.pack(pcall(decode, input))
  S.check(results[1], "decode raised: %s", tostring(results[2]))
  local value = results[2]
  if value == nil then
    local reason
    for i = 3, results.n do
      if type(results[i]) == "string" then
        reason = results[i]
      end
    end
    S.check(
      reason ~= nil and reason ~= "",
      "decode gave nil without a reason for %s",
      S.show(input)
    )
    return
  end
  if type(encode) == "function" and type(value) == "table" then
    local ok, encoded = pcall(encode, value)
    S.check(ok, "encode raised on a decoded value: %s", tostring(encoded))
    S.check(type(encoded) == "string", "encode gave a %s", type(encoded))
    local ok2, again = pcall(decode, encoded)
    S.check(ok2, "decode raised on its own encoding: %s", tostring(again))
    S.check(same(value, again, 0), "decode(encode(v)) differs from v for %s", S.show(input))
  end
end

return { check = check }

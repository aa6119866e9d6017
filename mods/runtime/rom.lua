-- The plugin API module: called with the native table, builds the `rom` table from its parts and
-- returns it. The entry loads this chunk with the host's globals as its environment, so _ENV is
-- the host's global table; nothing here defines a global.
local native = ...

if type(native) ~= "table" or native.log == nil then
  error("rom: expected the Q2Mods table", 2)
end

-- Parts run in this order; each sets its members on ctx.rom and may publish helpers on ctx for
-- the parts after it.
local PARTS = { "log_paths", "files", "events", "toml", "config", "data", "audio" }
local MODLOAD = "runtime/modload.lua"

local function load_modload()
  local text, err = native.readfile(native.dir .. "/" .. MODLOAD)
  if not text then
    error("rom: cannot read " .. MODLOAD .. ": " .. tostring(err), 0)
  end
  local chunk, lerr = load(text, "@" .. MODLOAD, "t", _ENV)
  if not chunk then
    error("rom: " .. tostring(lerr), 0)
  end
  return chunk()
end

local modload = load_modload()

local ctx = {
  native = native,
  rom = {},
  host = modload.data(native, "runtime/host_profile.lua"),
  prequel = modload.data(native, "runtime/prequel_profile.lua"),
  plugins = modload.data(native, "runtime/plugin_profile.lua"),
  layout = modload.data(native, "runtime/layout.lua"),
  modload = modload,
  G = _ENV,
}

for _, part in ipairs(PARTS) do
  modload.run(native, "runtime/rom/" .. part .. ".lua", _ENV, ctx)
end

return ctx.rom

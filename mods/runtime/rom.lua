-- The plugin API module: called with the native table and the module loader, builds the `rom`
-- table from its parts and returns it. The entry loads this chunk with the host's globals as its
-- environment, so _ENV is the host's global table; nothing here defines a global.
-- Native members used: log.
local native, modload = ...

if type(native) ~= "table" or native.log == nil then
  error("rom: expected the Q2Mods table", 2)
end
if type(modload) ~= "table" then
  error("rom: expected the module loader", 2)
end

-- Parts run in this order; each sets its members on ctx.rom and may publish helpers on ctx for
-- the parts after it.
local PARTS = { "log_paths", "files", "events", "toml", "config", "data", "audio" }
local ctx = {
  native = native,
  rom = {},
  host = modload.data(native, "runtime/host_profile.lua"),
  prequel = modload.data(native, "runtime/prequel_profile.lua"),
  plugins = modload.data(native, "runtime/plugin_profile.lua"),
  layout = modload.data(native, "runtime/layout.lua"),
  lines = modload.data(native, "runtime/log_lines.lua"),
  modload = modload,
  G = _ENV,
}

for _, part in ipairs(PARTS) do
  modload.run(native, "runtime/rom/" .. part .. ".lua", _ENV, ctx)
end

return ctx.rom

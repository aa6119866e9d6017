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

-- Parts run in this order, each with ctx and the table its members go into: a helper part's
-- go into ctx for the parts after it, an API part's into rom. The path helpers come first; the
-- guards (files part) judge paths with them alone, and the logging part's copy_file asks the
-- guards only when it is called. A later API part reads the earlier ones' members through ctx.rom.
local rom = {}
local ctx = modload.context(native, _ENV, { rom = rom })
local PARTS = {
  { "base_paths", ctx },
  { "log_paths", rom },
  { "files", ctx },
  { "events", rom },
  { "toml", rom },
  { "config", rom },
  { "data", rom },
  { "audio", rom },
}

for _, part in ipairs(PARTS) do
  modload.part(native, "runtime/rom/" .. part[1] .. ".lua", _ENV, ctx, part[2])
end

return rom

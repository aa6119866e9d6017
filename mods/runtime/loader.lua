-- The plugin loader: called with the plugin API table, the native table and the module loader,
-- builds the loader table from its parts and returns it. The entry loads this chunk with the
-- host's globals as its environment, so _ENV is the host's global table; nothing here defines a
-- global.
-- luacheck: read globals _ENV
local rom, native, modload = ...

assert(type(rom) == "table", "loader: expected the rom table")
assert(type(native) == "table", "loader: expected the Q2Mods table")
assert(type(modload) == "table", "loader: expected the module loader")

-- Parts run in this order; each returns the members it defines, which are added to the loader
-- table (ctx.loader) before the next part runs, so a part reads those of the parts before it
-- there. A name defined by two parts is an error. The late half reaches the steps of later parts
-- through the loader table when it runs, so a part missing here shows up there as
-- a failed step rather than a broken build.
local PARTS = {
  "sets",
  "env",
  "load",
  "shims",
  "selftest",
  "text_fix",
  "prebake",
  "mirror",
  "phases",
  "overrides",
  "install_panel",
  "report",
}
local L = {}

local ctx = {
  native = native,
  rom = rom,
  host = modload.data(native, "runtime/host_profile.lua"),
  prequel = modload.data(native, "runtime/prequel_profile.lua"),
  plugins = modload.data(native, "runtime/plugin_profile.lua"),
  layout = modload.data(native, "runtime/layout.lua"),
  lines = modload.data(native, "runtime/log_lines.lua"),
  modload = modload,
  loader = L,
  G = _ENV,
}

for _, part in ipairs(PARTS) do
  modload.part(native, "runtime/loader/" .. part .. ".lua", _ENV, ctx, L)
end

return L

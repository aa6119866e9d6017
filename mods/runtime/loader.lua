-- The plugin loader: called with the plugin API table, the native table, the module loader and
-- (tests only) a table of seams, builds the loader table from its parts and returns it. The
-- entry loads this chunk with the host's globals as its environment, so _ENV is the host's global
-- table; nothing here defines a global.
-- luacheck: read globals _ENV
local rom, native, modload, seams = ...

assert(type(rom) == "table", "loader: expected the rom table")
assert(type(native) == "table", "loader: expected the Q2Mods table")
assert(type(modload) == "table", "loader: expected the module loader")

-- Parts run in this order; each returns the members it defines, which are added to the loader
-- table (ctx.loader) before the next part runs, so a part reads those of the parts before it
-- there. A name defined by two parts is an error. What the parts change as the loader runs lives
-- in ctx.state, never in the loader table, which carries it as _state for tests and diagnostics.
-- The phases come last and take every step from the loader table as built, so a part missing
-- here shows up there as a failed step rather than a broken build.
local PARTS = {
  "sets",
  "env",
  "load",
  "shims",
  "selftest",
  "text_fix",
  "mirror",
  "prebake",
  "overrides",
  "install_panel",
  "report",
  "phases",
}

-- ORDER (the enabled rows), probe_sjson, _sjson_passthrough, _fidelity_target, _load_result.
local state = {}
local L = { _state = state }

local ctx = modload.context(native, _ENV, { rom = rom, loader = L, state = state, seams = seams })
modload.parts(native, "runtime/loader", PARTS, _ENV, ctx, L)

return L

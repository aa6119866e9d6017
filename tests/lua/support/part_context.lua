-- The context a module entry hands its parts, built for a test over a fake native table: the
-- module loader and the real deployment data files, plus the fields the test names.
local sandbox = require("tests.lua.support.sandbox")

local M = {}

local DATA = {
  host = "runtime/host_profile.lua",
  prequel = "runtime/prequel_profile.lua",
  plugins = "runtime/plugin_profile.lua",
  layout = "runtime/layout.lua",
  lines = "runtime/log_lines.lua",
}

-- `fields` (rom, loader, ...) are copied over the defaults.
function M.new(native, G, fields)
  local modload = sandbox.modload(G)
  local ctx = { native = native, G = G, modload = modload }
  for key, rel in pairs(DATA) do
    ctx[key] = modload.data(native, rel)
  end
  for key, value in pairs(fields or {}) do
    ctx[key] = value
  end
  return ctx
end

return M

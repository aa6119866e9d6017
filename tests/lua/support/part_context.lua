-- The context a module entry hands its parts, built for a test over a fake native table: the
-- module loader's own context (the real deployment data files), an empty loader state, plus the
-- fields the test names.
local sandbox = require("tests.lua.support.sandbox")

local M = {}

-- `fields` (rom, loader, state, seams, ...) are copied over the defaults.
function M.new(native, G, fields)
  local ctx = sandbox.modload(G).context(native, G, { state = {} })
  for key, value in pairs(fields or {}) do
    ctx[key] = value
  end
  return ctx
end

return M

-- A host-like global table: the libraries the device's script state has, and none of io, os,
-- package, require, loadfile or dofile.
local M = {}

local BASE = {
  "assert",
  "collectgarbage",
  "error",
  "getmetatable",
  "ipairs",
  "load",
  "next",
  "pairs",
  "pcall",
  "print",
  "rawequal",
  "rawget",
  "rawlen",
  "rawset",
  "select",
  "setmetatable",
  "tonumber",
  "tostring",
  "type",
  "xpcall",
  "_VERSION",
}
local LIBS = { "string", "table", "math", "bit32", "coroutine", "debug" }

-- A shallow copy of table `t`, with the fields of `over` (if given) set over it.
function M.copy(t, over)
  local out = {}
  for k, v in pairs(t) do
    out[k] = v
  end
  for k, v in pairs(over or {}) do
    out[k] = v
  end
  return out
end

function M.globals()
  local G = {}
  for _, name in ipairs(BASE) do
    G[name] = _G[name]
  end
  for _, name in ipairs(LIBS) do
    G[name] = M.copy(_G[name])
  end
  G._G = G
  return G
end

-- Compiles a file of the repository's mods/ tree in the host-like globals `G`.
function M.load_mods_file(rel, G)
  local fake_native = require("tests.lua.support.fake_native")
  local text = assert(fake_native.read_repo("mods/" .. rel), "missing mods/" .. rel)
  return assert(load(text, "@" .. rel, "t", G))
end

-- The runtime's module loader, as the entry hands it to each module.
function M.modload(G)
  return M.load_mods_file("runtime/modload.lua", G)()
end

return M

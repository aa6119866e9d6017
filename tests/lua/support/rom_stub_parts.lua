-- Builds a plugin-API context for the configuration, data and audio parts: the logging and
-- path part first, the file-access part when it is in the tree (the TOML reader opens files
-- through it when present), then the parts under test.
local fake_native = require("tests.lua.support.fake_native")
local rom_parts = require("tests.lua.support.rom_parts")

local M = {}

local function present(part)
  return fake_native.read_repo("mods/runtime/rom/" .. part .. ".lua") ~= nil
end

-- opts: as for fake_native.new. Returns ctx, fake.
function M.build(parts, opts)
  local fake, G = rom_parts.fake(opts)
  local all = { "log_paths" }
  if present("files") then
    all[#all + 1] = "files"
  end
  for _, part in ipairs(parts) do
    all[#all + 1] = part
  end
  return rom_parts.build(fake, all, G), fake
end

return M

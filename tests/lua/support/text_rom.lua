-- The text-repair part of the loader, loaded alone into a fresh loader table over the loader
-- rigs' stand-in plugin API (tests/lua/support/stub_paths.lua) with a plugin registry.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")
local part_context = require("tests.lua.support.part_context")
local stub_paths = require("tests.lua.support.stub_paths")

local M = {}

M.SJSON_GUID = "Test-SjsonLib"

-- The stand-in plugin API of the loader rigs, with an empty plugin registry and no content root.
function M.rom(native)
  local rom = stub_paths.rom(native, native.dir .. "/plugins_data")
  rom.mods = {}
  return rom
end

-- Returns the loader table with the text-repair members, the fake native table and the ctx.
function M.build(opts)
  local G = sandbox.globals()
  local fake = fake_native.new(opts)
  G.Q2Mods = fake.native
  local native = fake.native
  -- Only what the text part reads of the loader built before it.
  local loader = {
    guid_of = function(kind)
      return kind == "sjson" and M.SJSON_GUID or nil
    end,
  }
  local ctx = part_context.new(native, G, { rom = M.rom(native), loader = loader })
  loader.plugin_profile = ctx.plugins
  ctx.modload.part(native, "runtime/loader/text_fix.lua", G, ctx, loader)
  return loader, fake, ctx
end

return M

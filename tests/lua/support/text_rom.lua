-- A small stand-in plugin API for the text-repair part of the loader: a log that writes the
-- level prefixes to the fake native log, the fixed directories, and a plugin registry. The
-- part is loaded alone into a fresh loader table.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")
local part_context = require("tests.lua.support.part_context")
local stub_paths = require("tests.lua.support.stub_paths")

local M = {}

M.SJSON_GUID = "Test-SjsonLib"

function M.rom(native)
  local function level(prefix)
    return function(...)
      local parts = {}
      for i = 1, select("#", ...) do
        parts[i] = tostring((select(i, ...)))
      end
      native.log(prefix .. table.concat(parts, " "))
    end
  end
  return {
    log = {
      info = level("[info] "),
      warning = level("[warn] "),
      error = level("[error] "),
      debug = function() end,
    },
    paths = {
      Ship = native.dir,
      plugins = native.dir .. "/plugins",
      plugins_data = native.dir .. "/plugins_data",
      config = native.dir .. "/config",
    },
    mods = {},
    _strip_bom = stub_paths.strip_bom,
  }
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
  for name, member in pairs(sandbox.load_mods_file("runtime/loader/text_fix.lua", G)(ctx)) do
    loader[name] = member
  end
  return loader, fake, ctx
end

return M

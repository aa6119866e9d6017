local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")
local support = require("tests.lua.support.loader_rig")
local rom_rig = require("tests.lua.support.rom_rig")

local function chunk(G)
  return sandbox.load_mods_file("runtime/loader.lua", G)
end

describe("building the loader", function()
  local missing = {
    { "rom", false, "loader: expected the rom table" },
    { "native table", true, "loader: expected the Q2Mods table" },
  }
  for _, case in ipairs(missing) do
    it("fails at once without the " .. case[1], function()
      local fake, G = fake_native.state()
      local rom = rom_rig.rom(fake, G)
      local ok, err = pcall(chunk(G), case[2] and rom or nil, nil, sandbox.modload(G))
      assert.is_false(ok)
      assert.is_truthy(tostring(err):find(case[3], 1, true), tostring(err))
    end)
  end

  it("defines no globals and publishes its members", function()
    local G = sandbox.globals()
    local before = {}
    for k in pairs(G) do
      before[k] = true
    end
    local fake = fake_native.new({ files = { [support.TEXT_FIX] = support.NO_TEXT_FIX } })
    local L = chunk(G)(rom_rig.rom(fake, G), fake.native, sandbox.modload(G))
    for k in pairs(G) do
      assert.is_true(before[k], "new global " .. tostring(k))
    end
    local members = {
      "read_enabled_set",
      "apply_enabled_set",
      "is_enabled",
      "load_all",
      "install_pre_script_shims",
      "flush_pre_script_shims",
      "selftest",
      "report_sjson_fidelity",
      "run_early",
      "run_late",
      "run",
    }
    for _, name in ipairs(members) do
      assert.are.equal("function", type(L[name]), name)
    end
    assert.are.equal("enabled-mods.txt", L.ENABLED_FILE)
    assert.are.equal(L.ORDER_ALL, L._state.ORDER)
    assert.is_false(L._state.probe_sjson)
    assert.is_false(L._state._sjson_passthrough)
    assert.is_nil(L._state._fidelity_target)
  end)

  it("runs the text-data part from the tree", function()
    local w = support.build({ real_text_fix = true })
    assert.are.equal("function", type(w.L.text_fix_file))
    assert.are.equal("function", type(w.L.active_language))
  end)
end)

local companion_rig = require("tests.lua.support.companion_rig")

local H = companion_rig.H

local HELPERS = [[
local secret = 1
function Leaky() return secret end
function CallsLate() return LateHelper() end
function ReadValue() return GameState.Value end
function Mark() Marked = true end
function Begin(name) StartThread(Later, name) end
function Later(name)
  Wait(1, "Later")
  SpawnObject({ Name = name })
end
function Fails() StartThread(function() error("stand-in helper failure") end) end
]]

local function blocked_helper()
  local lines = { "function UseBlocked()", "  local got = {}" }
  for _, names in pairs(H.blocked) do
    for _, name in ipairs(names) do
      lines[#lines + 1] = ("  got[#got + 1] = %s({ Id = 1 })"):format(name)
    end
  end
  lines[#lines + 1] = "  return #got\nend"
  return table.concat(lines, "\n")
end

describe("companion private environment", function()
  local rig

  before_each(function()
    rig = companion_rig.new()
    rig.G.GameState.Value = 1
    rig.G.CountBytes = string.len
    rig.G.GetTime = function()
      return 12
    end
    rig.script(HELPERS)
    rig.script(blocked_helper())
    rig.install()
    rig.script("function LateHelper() return 'late' end")
  end)

  local function env()
    return rig.ctx.makeEnv(true).E
  end

  it("refuses helpers it cannot isolate, each with its message", function()
    local E = env()
    for _, case in ipairs({
      { "Leaky", "non-environment upvalue in Leaky: secret" },
      { "CallsLate", "missing pristine helper LateHelper" },
      { "CountBytes", "unapproved companion native call CountBytes" },
    }) do
      local ok, err = pcall(function()
        return E[case[1]]()
      end)
      assert.is_false(ok)
      assert.equal(case[2], err)
    end
  end)

  it("turns all 53 blocked functions into do-nothing functions", function()
    assert.equal(0, env().UseBlocked())
    assert.same({}, rig.engine.effects)
    assert.same({}, rig.lines)
  end)

  it("reuses the dumped bytecode for a new environment and binds it to the new globals", function()
    local E1 = env()
    assert.equal(1, E1.ReadValue())
    rig.G.GameState.Value = 2
    rig.S.generation = rig.S.generation + 1
    local E2 = env()
    assert.equal(2, E2.ReadValue())
    assert.are_not.equal(E1.ReadValue, E2.ReadValue)
    assert.same({ 1, 1 }, { rig.S.helperMisses, rig.S.helperHits })
    assert.equal(rig.G.ReadValue, rig.ctx.snapshot.ReadValue)
  end)

  it("keeps a helper's globals private to its environment", function()
    local E1 = env()
    E1.Mark()
    assert.is_true(E1.Marked)
    assert.is_nil(rig.G.Marked)
    assert.is_nil(env().Marked)
  end)

  it("holds fixed coordinates, shared libraries and fresh, unstored allowed reads", function()
    local E = env()
    assert.same({ 1920, 1080, 960 }, { E.ScreenWidth, E.ScreenHeight, E.ScreenCenterX })
    assert.equal(2400, rig.G.ScreenWidth)
    assert.equal(rig.G.string, E.string)
    assert.equal(12, E.GetTime())
    assert.is_nil(rawget(E, "GetTime"))
    assert.is_false(E.IsScreenOpen("TraitScreen"))
    E.CloseTraitScreen()
    assert.equal("traits", rig.S.requested)
  end)

  it("ends a helper thread silently when it wakes in a departed generation", function()
    local E = env()
    E.Begin("Late")
    assert.same({}, rig.step())
    rig.S.generation = rig.S.generation + 1
    assert.same({}, rig.step())
    assert.same({}, rig.calls("spawn", 2))
    assert.is_false(rig.S.failed)
    assert.same({}, rig.lines)
  end)

  it("disables the companion when a helper thread fails in its own generation", function()
    env().Fails()
    rig.step()
    assert.is_true(rig.S.failed)
    assert.truthy(rig.lines[1]:find("^dual screen disabled: .*stand%-in helper failure"))
  end)

  it("calls callbacks by name and refuses a name that resolves to nothing", function()
    local E = env()
    assert.is_nil(E.CallFunctionName(nil))
    assert.equal(1, E.CallFunctionName("ReadValue"))
    assert.has_error(function()
      E.CallFunctionName("NoSuchCallback")
    end, "missing isolated callback NoSuchCallback")
  end)

  it("needs the snapshot", function()
    rig.install(false)
    assert.has_error(env, "missing pristine companion helper snapshot")
  end)
end)

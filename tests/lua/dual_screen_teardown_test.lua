local companion_rig = require("tests.lua.support.companion_rig")

local P = companion_rig.H.primitives

describe("companion teardown", function()
  local rig, ctx, shell, other, tab

  before_each(function()
    rig = companion_rig.new()
    rig.install()
    ctx = rig.ctx
    local E = ctx.makeEnv(true).E
    shell, other = E.SpawnObject({ Name = "Tab" }), E.SpawnObject({ Name = "Icon" })
    tab = { Id = shell, Screen = {} }
    rig.S.shellIds[shell], rig.S.tabButtons[1] = true, tab
    rig.S.switchStats = { destroyed = 0 }
    rig.S.generation = rig.S.generation + 1
  end)

  it("keeps the shell re-stamped when asked and destroys everything else in one call", function()
    ctx.destroy(true)
    assert.same({ [shell] = rig.S.generation }, rig.S.owned)
    assert.same({ other }, rig.calls(P.destroy)[1].args.Ids)
    assert.is_nil(tab.Screen)
    assert.equal(1, rig.S.switchStats.destroyed)
    ctx.destroy(false)
    assert.same({ shell }, rig.calls(P.destroy)[2].args.Ids)
    assert.same({ {}, {}, {} }, { rig.S.owned, rig.S.shellIds, rig.S.tabButtons })
  end)

  it("logs a failed destroy and drops the ids all the same", function()
    ctx.snapshot[P.destroy] = function()
      error("stand-in destroy failure", 0)
    end
    ctx.destroy(false)
    assert.same({ "dual screen destroy failed: count=2 error=stand-in destroy failure" }, rig.lines)
    assert.same({}, rig.S.owned)
  end)
end)

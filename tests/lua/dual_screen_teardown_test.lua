local companion_rig = require("tests.lua.support.companion_rig")
local views = require("tests.lua.support.companion_views")

local P = companion_rig.H.primitives

describe("companion teardown", function()
  local rig, companion

  local function install(functions)
    companion = rig.install(functions)
    views.settle(rig)
  end

  -- The ids of live objects named `name`, left to right.
  local function ids_named(name)
    local out = {}
    for i, object in ipairs(rig.named(name)) do
      out[i] = object.id
    end
    return out
  end

  before_each(function()
    rig = views.install(companion_rig.new())
    rig.G.CurrentRun.Hero.Traits = { views.trait("Swift"), views.trait("Sturdy") }
  end)

  it("keeps the shell through a switch and destroys everything else in one call", function()
    install()
    local tabs, shown = ids_named("TabButton"), companion.status().owned
    assert.equal(4, #tabs)
    local old = setmetatable({ views.screen(rig) }, { __mode = "v" })
    local from = #rig.engine.calls + 1
    companion.select("arcana")
    views.settle(rig)
    local destroys = rig.calls(P.destroy, from)
    assert.equal(1, #destroys)
    -- The shell is the three backgrounds and the four tabs.
    assert.equal(shown - 7, #destroys[1].args.Ids)
    for _, id in ipairs(destroys[1].args.Ids) do
      assert.is_nil(rig.engine.objects[id])
    end
    assert.same(tabs, ids_named("TabButton"))
    assert.truthy(
      views
        .summaries(rig)[2]
        :find("shell=true .* objects=destroyed:" .. #destroys[1].args.Ids .. ",owned:", 1)
    )
    collectgarbage()
    assert.is_nil(old[1], "the old screen is given back")
    -- Closing destroys the rest, shell included, in one call; the next start builds a new shell.
    local owned = companion.status().owned
    from = #rig.engine.calls + 1
    companion.close()
    destroys = rig.calls(P.destroy, from)
    assert.equal(1, #destroys)
    assert.equal(owned, #destroys[1].args.Ids)
    local gone = {}
    for _, id in ipairs(destroys[1].args.Ids) do
      gone[id] = true
    end
    for _, id in ipairs(tabs) do
      assert.is_true(gone[id], "tab " .. id)
    end
    assert.same({ 0, {} }, { companion.status().owned, ids_named("TabButton") })
    views.settle(rig)
    assert.equal(4, #ids_named("TabButton"))
    assert.truthy(views.summaries(rig)[3]:find("cause=start .* shell=false", 1))
  end)

  it("logs a failed destroy and drops the ids all the same", function()
    local functions = rig.snapshot()
    functions[P.destroy] = function()
      error("stand-in destroy failure", 0)
    end
    install(functions)
    local owned = companion.status().owned
    assert.is_true(owned > 0)
    local from = #rig.lines + 1
    companion.close()
    assert.same(
      { ("dual screen destroy failed: count=%d error=stand-in destroy failure"):format(owned) },
      { table.unpack(rig.lines, from) }
    )
    assert.equal(0, companion.status().owned)
  end)
end)

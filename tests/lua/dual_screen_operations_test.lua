local companion_rig = require("tests.lua.support.companion_rig")
local data = require("tests.lua.support.companion_data")
local views = require("tests.lua.support.companion_views")

local P = companion_rig.H.primitives

describe("companion operations", function()
  local rig, companion

  before_each(function()
    rig = companion_rig.new()
    companion = rig.install()
  end)

  local function bridge_fns(from)
    local out = {}
    for i = from or 1, #rig.bridge_calls do
      out[#out + 1] = rig.bridge_calls[i].fn
    end
    return out
  end

  it("installs without a host call, a bridge call or a log line", function()
    assert.same({}, rig.lines)
    assert.same({}, bridge_fns())
    assert.equal(1, #rig.engine.calls) -- the fake host's own HUD spawn
    for _, op in ipairs({ "tick", "status", "select", "close", "probe", "dispatch" }) do
      assert.is_function(companion[op])
    end
  end)

  it("stays idle and silent while switched off", function()
    rig.bridge.enabled = nil
    for _ = 1, 3 do
      companion.tick()
    end
    assert.same({ "dualscreen_enabled", "dualscreen_enabled", "dualscreen_enabled" }, bridge_fns())
    assert.same({}, rig.lines)
  end)

  it("builds the native proof view once while proof mode is on and closes it after", function()
    rig.bridge.probe_ready = true
    companion.tick()
    local id = rig.calls("spawn")[2].result
    assert.same({
      ("dual screen native proof: group=Q2DS_Probe id=%d canvas=2400x1080 generation=1"):format(id),
    }, rig.lines)
    local groups = rig.bridge_calls[#rig.bridge_calls]
    assert.same({ "dualscreen_groups", { "Q2DS_Probe" }, 2400, 1080, 1 }, {
      groups.fn,
      groups.args[1],
      groups.args[2],
      groups.args[3],
      groups.args[4],
    })
    local text = rig.calls(P.text_create)[1]
    assert.same({ "Native companion proof", { id } }, { text.args.Text, text.ids })
    assert.same({ 1200, 540, 2 }, {
      rig.calls("spawn")[2].args.X,
      rig.calls("spawn")[2].args.Y,
      rig.calls("spawn")[2].args.Scale,
    })
    local status = companion.status()
    assert.same(
      { true, true, data.canvas_width("traits") },
      { status.enabled, status.probe, status.visibleWidth }
    )
    companion.tick()
    assert.equal(2, #rig.calls("spawn"))
    rig.bridge.probe_ready = false
    companion.tick()
    assert.same({ id }, rig.calls(P.destroy)[1].args.Ids)
    assert.same(
      { false, false, 0 },
      { companion.status().probe, companion.status().enabled, companion.status().owned }
    )
  end)

  it("disables the companion when the proof view fails", function()
    rig.bridge.probe_ready = true
    rig.bridge.groups = false
    companion.tick()
    assert.truthy(rig.lines[1]:find("^dual screen disabled: backend rejected native proof group"))
    assert.is_true(companion.status().failed)
  end)

  it("shows the proof view through the live globals when installed without a snapshot", function()
    companion = rig.install(false)
    rig.bridge.probe_ready = true
    assert.is_true(companion.probe())
    assert.is_false(companion.probe())
  end)

  it("closes on a refused canvas and remembers the shown view", function()
    rig = views.install(companion_rig.new())
    companion = rig.install()
    views.settle(rig)
    companion.select("inventory")
    views.settle(rig)
    -- The host's own category display and pinning, as a player leaves the screen.
    views.screen(rig).ActiveCategoryIndex = 2
    views.screen(rig).Pins = { { ByHover = true }, {} }
    local status = companion.status()
    assert.same(
      { "Gifts", 2, 1, data.canvas_width("gifts") },
      { status.category, status.pins, status.lockedPins, status.visibleWidth }
    )
    local env = setmetatable({ rig.seen.env }, { __mode = "v" })
    local generation, from = status.generation, #rig.bridge_calls + 1
    rig.bridge.canvas = false
    companion.tick()
    assert.same(
      { false, generation + 1 },
      { companion.status().enabled, companion.status().generation }
    )
    assert.same({ "dualscreen_enabled", "dualscreen_canvas", "dualscreen_clear" }, bridge_fns(from))
    -- The next switch makes a new environment; a closed companion gives its memory back.
    collectgarbage()
    assert.is_nil(env[1])
    rig.bridge.canvas = true
    views.settle(rig)
    assert.same({ "inventory", "Gifts", 2, 0 }, {
      companion.status().mode,
      companion.status().category,
      views.screen(rig).Args.DefaultCategoryIndex,
      companion.status().lockedPins,
    })
  end)

  it(
    "requests a mode through select, refusing unknown modes and a switched-off companion",
    function()
      rig = views.install(companion_rig.new())
      companion = rig.install()
      views.settle(rig)
      assert.has_error(function()
        companion.select("maps")
      end, "unknown companion mode")
      rig.bridge.enabled = nil
      assert.is_false(companion.select("arcana"))
      rig.bridge.enabled = true
      views.settle(rig)
      assert.equal("traits", companion.status().mode)
      assert.is_nil(companion.select("arcana"))
      views.settle(rig)
      assert.equal("arcana", companion.status().mode)
    end
  )
end)

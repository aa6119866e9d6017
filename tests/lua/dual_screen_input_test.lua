local companion_rig = require("tests.lua.support.companion_rig")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

-- The trait screen's icons and category buttons, as the touch rig lays them out.
local SWIFT, STURDY = { 150, 300 }, { 225, 300 }
local SHRINE = { 400, 120 }

describe("companion touch input", function()
  local rig, companion, S

  local function start(opts)
    rig = touch.install(companion_rig.new(opts))
    rig.G.CurrentRun.Hero.Traits = { views.trait("Swift"), views.trait("Sturdy") }
    companion = rig.install()
    S = rig.S
    views.settle(rig)
  end

  before_each(function()
    start()
  end)

  local function gesture(kind, at, fields)
    return touch.record(rig, kind, at[1], at[2], fields)
  end

  local function pins()
    return #S.screen.Pins
  end

  it("pins a tapped trait icon, hovering it at its down with the dense highlight scale", function()
    local from = #rig.lines + 1
    touch.send(rig, touch.tap(rig, SWIFT[1], SWIFT[2]))
    assert.equal(1, pins())
    assert.same({ "over Swift 0.27" }, touch.host_lines(rig, from))
    touch.send(rig, { gesture("down", STURDY), gesture("move", { 600, 600 }) })
    assert.same(
      { "over Swift 0.27", "off Swift", "over Sturdy 0.27", "off Sturdy" },
      touch.host_lines(rig, from)
    )
  end)

  it("ignores a second finger, an up over another button and a stale generation", function()
    local cases = {
      {
        gesture("down", SWIFT),
        gesture("down", STURDY, { pointer_id = 1 }),
        gesture("up", STURDY, { pointer_id = 1 }),
        gesture("up", STURDY),
      },
      { gesture("down", SWIFT), gesture("up", STURDY) },
      touch.tap(rig, SWIFT[1], SWIFT[2], { generation = S.generation - 1 }),
    }
    for i, records in ipairs(cases) do
      touch.send(rig, records)
      assert.equal(0, pins(), i)
      assert.is_nil(S.activePointer, i)
    end
  end)
end)

local companion_rig = require("tests.lua.support.companion_rig")
local probe = require("tests.lua.support.companion_probe")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

local P = companion_rig.H.primitives

describe("companion map-lifetime fence", function()
  local rig

  before_each(function()
    rig = companion_rig.new()
    rig.install()
  end)

  local function clears()
    local out = {}
    for _, call in ipairs(rig.bridge_calls) do
      if call.fn == "dualscreen_clear" then
        out[#out + 1] = call.args[1]
      end
    end
    return out
  end

  -- One tick; true when it got past the fence, which a pending map change holds shut.
  local function passes()
    local from = #rig.bridge_calls + 1
    rig.companion.tick()
    for i = from, #rig.bridge_calls do
      if rig.bridge_calls[i].fn == "dualscreen_enabled" then
        return true
      end
    end
    return false
  end

  -- A trait view shown, then a switch to arcana left waiting in the host's opener.
  local function switching()
    rig = views.install(companion_rig.new())
    rig.G.CurrentRun.Hero.Traits = { views.trait("Swift") }
    rig.install()
    views.settle(rig)
    rig.companion.select("arcana")
    views.frame(rig)
    assert.same({ true, "arcana" }, { rig.companion.status().busy, rig.companion.status().mode })
  end

  it(
    "detects a counted load and a new map state, forgetting ids without destroying them",
    function()
      for _, trigger in ipairs({
        function()
          rig.load_map("Next")
        end,
        function()
          rig.G.MapState = {}
        end,
      }) do
        switching()
        local from, cleared = #rig.engine.calls + 1, #clears()
        trigger()
        assert.is_false(passes())
        assert.same({ 0, cleared + 1, "traits" }, {
          rig.companion.status().owned,
          #clears(),
          rig.companion.status().mode,
        })
        assert.equal(0, #rig.calls(P.destroy, from))
        -- The waiting switch wakes in the departed map and ends without a call: the host
        -- recycles ids, so the departed map's ids may now be the host's own.
        local spawned = #rig.calls("spawn", from)
        assert.same({}, rig.step())
        assert.same(spawned, #rig.calls(nil, from))
      end
    end
  )

  it("does nothing while pending: tick and close leave the host alone", function()
    rig.load_map("Next")
    assert.is_false(passes())
    local generation, calls, bridged =
      rig.companion.status().generation, #rig.engine.calls, #rig.bridge_calls
    rig.companion.tick()
    rig.companion.close()
    assert.equal(generation, rig.companion.status().generation)
    assert.equal(calls, #rig.engine.calls)
    assert.equal(bridged, #rig.bridge_calls)
  end)

  it("accepts the new map only when every condition holds", function()
    local G = rig.G
    local cases = {
      {
        "map state kept",
        "MapState",
        function(old)
          G.MapState = old.MapState
        end,
      },
      {
        "HUD kept",
        "HUDScreen",
        function(old)
          G.HUDScreen = old.HUDScreen
        end,
      },
      {
        "HUD not built",
        "HUDScreen",
        function()
          G.HUDScreen = { Components = { TraitCount = { Id = 1.5 } } }
        end,
      },
      {
        "no hero",
        "CurrentRun",
        function()
          G.CurrentRun = { CurrentRoom = {} }
        end,
      },
      {
        "no room",
        "CurrentRun",
        function()
          G.CurrentRun = { Hero = {} }
        end,
      },
      {
        "no game state",
        "GameState",
        function()
          G.GameState = nil
        end,
      },
      {
        "content not ready",
        nil,
        function()
          rig.bridge.content_ready = "yes"
        end,
      },
      {
        "content-ready raises",
        nil,
        function()
          rig.bridge.content_ready = function()
            error("stand-in failure")
          end
        end,
      },
    }
    for _, case in ipairs(cases) do
      local old = { MapState = G.MapState, HUDScreen = G.HUDScreen }
      rig.load_map("Next", { "hud", "map" })
      local keep = case[2] and G[case[2]]
      case[3](old)
      assert.is_false(passes(), case[1])
      assert.is_false(passes(), case[1])
      if case[2] then
        G[case[2]] = keep
      end
      rig.bridge.content_ready = true
      assert.is_true(passes(), case[1])
      assert.is_true(passes(), case[1])
    end
  end)

  it("lets a second load supersede the first before acceptance", function()
    rig.bridge.content_ready = false
    rig.load_map("First", { "map", "hud" })
    assert.is_false(passes())
    local first = rig.companion.status().generation
    rig.load_map("Second")
    rig.bridge.content_ready = true
    assert.is_false(passes())
    assert.equal(first + 1, rig.companion.status().generation)
    assert.same({ 1, 2 }, clears())
    -- The first load's tables must be replaced again, one callback at a time.
    assert.is_false(passes())
    rig.deliver("hud")
    assert.is_false(passes())
    rig.deliver("map")
    assert.is_true(passes())
  end)

  it("accepts a superseding load whose two callbacks both ran between evaluations", function()
    for _, order in ipairs({ { "map", "hud" }, { "hud", "map" } }) do
      rig = companion_rig.new()
      rig.install()
      rig.load_map("First")
      assert.is_false(passes())
      rig.load_map("Second", order)
      assert.is_false(passes())
      assert.is_true(passes())
      -- The map accepted is the one in place: the next tick sees no new map.
      assert.same({ true, 2 }, { passes(), #clears() })
    end
  end)

  it(
    "never touches an id of the departed map that the host reuses, in either load order",
    function()
      for _, order in ipairs({ { "map", "hud" }, { "hud", "map" } }) do
        rig = companion_rig.new()
        rig.bridge.probe_ready = true
        rig.install()
        rig.companion.tick()
        local proof = rig.calls("spawn")[2].result
        rig.load_map("Next")
        -- The new map's objects come first and take the recycled ids.
        for _ = 1, proof do
          rig.engine.spawn({ Name = "HostHUD", Group = "HUD" })
        end
        local from = #rig.engine.calls + 1
        rig.companion.tick()
        rig.companion.close()
        for _, which in ipairs(order) do
          rig.deliver(which)
          rig.companion.tick()
        end
        rig.companion.close()
        for _, call in ipairs(rig.calls(nil, from)) do
          for _, id in ipairs(call.ids or {}) do
            assert.are_not.equal(proof, id, call.fn)
          end
        end
        assert.equal(1, rig.engine.objects[proof].alpha)
      end
    end
  )

  it("logs an error during a map change instead of disabling", function()
    -- A trait icon's hover callback raises; the first time, the host loads a map under it.
    rig = probe.new(true)
    rig.G.CurrentRun.Hero.Traits = { views.trait("Swift") }
    rig.script([[function TraitMouseOver(button)
      DebugPrint({ Value = "hovered" })
      error("stand-in failure")
    end]])
    local load = true
    rig.on_print = function(args)
      if args.Value == "hovered" and load then
        load = false
        rig.load_map("Next")
      end
    end
    probe.show(rig, "")
    local from = #rig.lines + 1
    touch.send(rig, { touch.record(rig, "down", 150, 300) })
    assert.is_false(rig.companion.status().failed)
    assert.equal(from, #rig.lines)
    assert.truthy(
      rig.lines[from]:find(
        "^dual screen error during map lifetime change %(not disabled%): .*stand%-in failure"
      )
    )
    rig.deliver("map")
    rig.deliver("hud")
    assert.is_true(passes())
    views.settle(rig)
    local owned, destroys = rig.companion.status().owned, #rig.calls(P.destroy)
    assert.is_true(owned > 0)
    touch.send(rig, { touch.record(rig, "down", 150, 300) })
    assert.is_true(rig.companion.status().failed)
    assert.truthy(rig.lines[#rig.lines]:find("^dual screen disabled: .*stand%-in failure"))
    assert.equal(owned, #rig.calls(P.destroy)[destroys + 1].args.Ids)
    local generation = rig.companion.status().generation
    rig.companion.tick()
    assert.is_false(rig.companion.probe())
    assert.equal(generation, rig.companion.status().generation)
  end)

  it("keeps 16 error lines of at most 900 characters", function()
    rig = probe.new()
    probe.show(rig, "", function(functions)
      functions[P.destroy] = function()
        error(string.rep("x", 1000), 0)
      end
    end)
    rig.companion.close()
    for _ = 2, 17 do
      rig.companion.dispatch(42)
    end
    local errors = {}
    for _, line in ipairs(rig.lines) do
      if not line:find("^dual screen refresh: ") and not line:find("^dual screen background") then
        errors[#errors + 1] = line
      end
    end
    assert.equal(16, #errors)
    assert.equal(900, #errors[1])
    assert.truthy(errors[1]:find("^dual screen destroy failed: "))
    assert.equal("dual screen gesture ignored: not a record (number)", errors[16])
  end)
end)

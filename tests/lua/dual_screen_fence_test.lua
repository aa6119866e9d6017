local companion_rig = require("tests.lua.support.companion_rig")

local P = companion_rig.H.primitives

describe("companion map-lifetime fence", function()
  local rig, ctx, E

  before_each(function()
    rig = companion_rig.new()
    rig.install()
    ctx = rig.ctx
    E = ctx.makeEnv(true).E
    E.SpawnObject({ Name = "Icon" })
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
        rig = companion_rig.new()
        rig.install()
        E = rig.ctx.makeEnv(true).E
        local old = E.SpawnObject({ Name = "Icon" })
        rig.S.mode, rig.S.completedMode = "gifts", "arcana"
        trigger()
        assert.is_false(rig.ctx.observeMapLifetime())
        assert.same({}, rig.S.owned)
        assert.same({ 1 }, clears())
        assert.equal("arcana", rig.S.mode)
        assert.equal(0, #rig.calls(P.destroy))
        -- The host recycles ids: the departed map's id may now be the host's own.
        assert.has_error(function()
          E[P.alpha]({ Id = old, Fraction = 0 })
        end, rig.ctx.STALE)
      end
    end
  )

  it("does nothing while pending: tick, close and destroy leave the host alone", function()
    rig.load_map("Next")
    assert.is_false(ctx.observeMapLifetime())
    local generation, calls, bridged = rig.S.generation, #rig.engine.calls, #rig.bridge_calls
    rig.companion.tick()
    rig.companion.close()
    ctx.destroy(false)
    assert.equal(generation, rig.S.generation)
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
      assert.is_false(ctx.observeMapLifetime(), case[1])
      assert.is_false(ctx.observeMapLifetime(), case[1])
      if case[2] then
        G[case[2]] = keep
      end
      rig.bridge.content_ready = true
      assert.is_true(ctx.observeMapLifetime(), case[1])
      assert.is_nil(rig.S.pendingMapLifetime)
    end
  end)

  it("lets a second load supersede the first before acceptance", function()
    rig.bridge.content_ready = false
    rig.load_map("First", { "map", "hud" })
    assert.is_false(ctx.observeMapLifetime())
    local first = rig.S.generation
    rig.load_map("Second")
    rig.bridge.content_ready = true
    assert.is_false(ctx.observeMapLifetime())
    assert.equal(first + 1, rig.S.generation)
    assert.same({ 1, 2 }, clears())
    -- The first load's tables must be replaced again, one callback at a time.
    assert.is_false(ctx.observeMapLifetime())
    rig.deliver("hud")
    assert.is_false(ctx.observeMapLifetime())
    rig.deliver("map")
    assert.is_true(ctx.observeMapLifetime())
  end)

  it("accepts a superseding load whose two callbacks both ran between evaluations", function()
    for _, order in ipairs({ { "map", "hud" }, { "hud", "map" } }) do
      rig = companion_rig.new()
      rig.install()
      rig.load_map("First")
      assert.is_false(rig.ctx.observeMapLifetime())
      rig.load_map("Second", order)
      assert.is_false(rig.ctx.observeMapLifetime())
      assert.is_true(rig.ctx.observeMapLifetime())
      assert.equal(rig.G.MapState, rig.S.acceptedMap)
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
        local proof = next(rig.S.owned)
        rig.load_map("Next")
        -- The new map's objects come first and take the recycled ids.
        for _ = 1, proof do
          rig.engine.spawn({ Name = "HostHUD", Group = "HUD" })
        end
        local from = #rig.engine.calls + 1
        rig.companion.tick()
        rig.companion.close()
        rig.ctx.stop("stand-in failure")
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
    rig.load_map("Next")
    ctx.stop("stand-in failure")
    assert.is_false(rig.S.failed)
    assert.same(
      { "dual screen error during map lifetime change (not disabled): stand-in failure" },
      rig.lines
    )
    rig.deliver("map")
    rig.deliver("hud")
    assert.is_true(ctx.observeMapLifetime())
    E = ctx.makeEnv(true).E
    local id = E.SpawnObject({ Name = "Icon" })
    ctx.stop("stand-in failure")
    assert.is_true(rig.S.failed)
    assert.equal("dual screen disabled: stand-in failure", rig.lines[#rig.lines])
    assert.same({ id }, rig.calls(P.destroy)[1].args.Ids)
    local generation = rig.S.generation
    rig.companion.tick()
    assert.is_false(rig.companion.probe())
    assert.equal(generation, rig.S.generation)
  end)

  it("keeps 16 error lines of at most 900 characters", function()
    ctx.logError(string.rep("x", 1000))
    for i = 2, 17 do
      ctx.logError("error " .. i)
    end
    assert.equal(16, #rig.lines)
    assert.equal(900, #rig.lines[1])
    assert.equal("error 16", rig.lines[16])
  end)
end)

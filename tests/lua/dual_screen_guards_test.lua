local companion_rig = require("tests.lua.support.companion_rig")

local P = companion_rig.H.primitives

describe("companion guarded primitives", function()
  local rig, E

  before_each(function()
    rig = companion_rig.new()
    rig.install()
    E = rig.ctx.makeEnv(true).E
  end)

  local function spawn(group)
    return E.SpawnObject({ Name = "Icon", Group = group, X = 10, Y = 20 })
  end

  it("rejects every record that is not bounded by owned ids, each with its message", function()
    local id = spawn()
    local host_id = rig.G.HUDScreen.Components.TraitCount.Id
    rig.S.generation = rig.S.generation + 1
    local env2 = rig.ctx.makeEnv(true).E
    local fresh = env2.SpawnObject({ Name = "Icon" })
    local cases = {
      { P.scale, 5, "companion primitive requires table" },
      { P.scale, { Id = id }, "companion rejected non-owned id " .. id },
      { P.scale, { Id = host_id }, "companion rejected non-owned id " .. host_id },
      { P.scale, { Id = 1.5 }, "companion rejected non-owned id 1.5" },
      {
        P.attach,
        { Id = fresh, DestinationId = host_id },
        "companion rejected non-owned id " .. host_id,
      },
      { P.alpha, { Ids = { fresh, host_id } }, "companion rejected non-owned id " .. host_id },
      { P.teleport, { Names = { "Icon" } }, "companion rejected name selector" },
      {
        P.scale,
        { Id = fresh, DestinationNames = { "Icon" } },
        "companion rejected name selector",
      },
      { P.move, {}, "companion rejected unbounded primitive" },
      { P.move, { Ids = {}, DestinationIds = {} }, "companion rejected unbounded primitive" },
    }
    for _, case in ipairs(cases) do
      local before = #rig.engine.calls
      local ok, err = pcall(env2[case[1]], case[2])
      assert.is_false(ok)
      assert.equal(case[3], err)
      assert.equal(before, #rig.engine.calls, case[3])
    end
  end)

  it("drops selector-less fades, text and destroy calls without a host call", function()
    spawn()
    local before = #rig.engine.calls
    for _, call in ipairs({
      { P.alpha, {} },
      { P.alpha, { Ids = {} } },
      { P.alpha, { Names = { "Icon" } } },
      { P.text_modify, { Text = "x" } },
      { P.text_destroy, {} },
      { P.destroy, { Ids = {} } },
    }) do
      assert.is_nil(E[call[1]](call[2]))
    end
    assert.equal(before, #rig.engine.calls)
  end)

  it(
    "splits a listed fade into one call per id and forgets destroyed ids before the host",
    function()
      local a, b = spawn(), spawn()
      local from = #rig.engine.calls + 1
      E[P.alpha]({ Ids = { a, b }, Fraction = 0.5 })
      local fades = rig.calls(P.alpha, from)
      assert.same({ { a }, { b } }, { fades[1].ids, fades[2].ids })
      assert.is_nil(fades[1].args.Ids)
      rig.G[P.destroy] = function(args)
        assert.is_nil(rig.S.owned[args.Id])
        assert.is_nil(rig.S.objects[args.Id])
      end
      rig.ctx.snapshot[P.destroy] = rig.G[P.destroy]
      E[P.destroy]({ Id = a })
      assert.has_error(function()
        E[P.scale]({ Id = a })
      end, "companion rejected non-owned id " .. a)
    end
  )

  it("prefixes groups, keeps spawned objects unusable and refuses a bad spawn id", function()
    local id = spawn("Screens")
    spawn()
    spawn("Q2DS_Chrome")
    local groups = {}
    for _, call in ipairs(rig.calls("spawn")) do
      groups[#groups + 1] = call.args.Group
    end
    assert.same({ "HUD", "Q2DS_Screens", "Q2DS_Events", "Q2DS_Chrome" }, groups)
    E.SetUsable({ Id = id })
    assert.is_false(rig.engine.objects[id].usable)
    assert.same({ Id = id, Name = "Icon", X = 10, Y = 20, Scale = 1 }, {
      Id = rig.S.objects[id].Id,
      Name = rig.S.objects[id].Name,
      X = rig.S.objects[id].X,
      Y = rig.S.objects[id].Y,
      Scale = rig.S.objects[id].Scale,
    })
    rig.engine.spawn_override = 0
    assert.has_error(spawn, "invalid companion spawn id 0")
  end)

  it("logs a spawn collision and owns the new object", function()
    local id = spawn()
    rig.engine.spawn_override = id
    assert.equal(id, spawn("Screens"))
    assert.same({
      ("dual screen spawn collision: id=%d generation=0 owned=0 name=Icon group=Q2DS_Screens"):format(
        id
      ),
    }, rig.lines)
    assert.equal(0, rig.S.owned[id])
  end)

  it("raises for a primitive missing from the snapshot", function()
    rig.ctx.snapshot[P.angle] = nil
    local id = spawn()
    assert.has_error(function()
      E[P.angle]({ Id = id, Angle = 90 })
    end, "missing pristine native primitive " .. P.angle)
  end)
end)

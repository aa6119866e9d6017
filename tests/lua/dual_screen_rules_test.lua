local companion_rig = require("tests.lua.support.companion_rig")

local H = companion_rig.H
local P, T = H.primitives, H.templates

-- The bookkeeping and view rules the guarded calls apply before they reach the host.
describe("companion guarded call rules", function()
  local rig, E

  before_each(function()
    rig = companion_rig.new()
    rig.script("function CreateScreenObject(args) return SpawnObject(args) end")
    rig.install()
    E = rig.ctx.makeEnv(true).E
  end)

  local function last(fn)
    local calls = rig.calls(fn)
    return calls[#calls]
  end

  it("sizes icon buttons, binds components and fits children of dense icons", function()
    local arcana = E.CreateScreenComponent({ Name = T.icon_button, Scale = 0.21 })
    local dense = E.CreateScreenComponent({ Name = T.icon_button })
    assert.same(
      { 0.185, true, 76, 120 },
      { arcana.Scale, arcana.Q2DSArcana, arcana.Q2DSWidth, arcana.Q2DSHeight }
    )
    assert.same(
      { 0.38, true, 74, 74 },
      { dense.Scale, dense.Q2DSDenseBoon, dense.Q2DSWidth, dense.Q2DSHeight }
    )
    assert.equal(dense, rig.S.objects[dense.Id].button)
    local child = E.SpawnObject({ Name = "Frame", Scale = 0.5 })
    E[P.attach]({ Id = child, DestinationId = dense.Id })
    assert.same({ dense.Id, 0.38 }, { rig.S.objects[child].parentId, rig.S.objects[child].Scale })
    assert.same({ Id = child, Fraction = 0.38 }, last(P.scale).args)
    E[P.animation]({ Id = child, Name = T.equipped_highlight })
    assert.same({ Id = child, Fraction = 0.455 }, last(P.scale).args)
    assert.equal(0.455, rig.S.objects[child].params.Scale)
  end)

  it("remembers destination moves and forgets them on absolute moves", function()
    local a, b = E.SpawnObject({ Name = "A" }), E.SpawnObject({ Name = "B" })
    E[P.move]({ Id = a, DestinationId = b, Duration = 1 })
    assert.same({ Id = a, DestinationId = b, Duration = 1 }, rig.S.objects[a].destinationMove)
    E[P.teleport]({ Id = a, OffsetX = 1, OffsetY = 2 })
    assert.is_nil(rig.S.objects[a].destinationMove)
  end)

  it(
    "hides glossary texts of trait icons and keeps suppressed and HUD-only objects dark",
    function()
      local icon = E.CreateScreenComponent({ Name = "TraitIcon" })
      icon.TraitData = { Name = "Bolt" }
      local from = #rig.engine.calls + 1
      E[P.text_create]({ Id = icon.Id, Text = "glossary", Hide = true })
      E[P.text_modify]({ Id = icon.Id, Text = "glossary", SymbolScale = 0 })
      assert.same({}, rig.calls(P.text_create, from))
      E[P.text_create]({ Id = icon.Id, Text = "shown" })
      assert.is_true(last(P.text_create).args.BlockTooltips)

      local control, aux = E.SpawnObject({ Name = "Close" }), E.SpawnObject({ Name = "Slot" })
      rig.S.objects[control].suppressed = true
      rig.S.objects[aux].hudAuxiliary, rig.S.objects[aux].hudSlot = true, "Aspect"
      from = #rig.engine.calls + 1
      E[P.text_create]({ Id = control, Text = "Close" })
      assert.same({}, rig.calls(P.text_create, from))
      E.Q2DSEquippedSlots.Aspect = true
      E[P.alpha]({ Ids = { control, aux, icon.Id }, Fraction = 1 })
      local fractions = {}
      for _, call in ipairs(rig.calls(P.alpha, from)) do
        fractions[#fractions + 1] = call.args.Fraction
      end
      assert.same({ 0, 0, 1 }, fractions)
    end
  )

  it("binds attached script tables and prefixes animation and group assignments", function()
    local id = E.SpawnObject({ Name = "A" })
    local script = { OnPressedFunctionName = "Go" }
    E[P.attach_script]({ Id = id, Table = script })
    assert.equal(script, rig.S.objects[id].button)
    E.CreateAnimation({ Name = "Glow", DestinationId = id, Group = "Overlay" })
    E.AddToGroup({ Id = id, Name = "MenuHeader", DrawGroup = true })
    assert.same(
      { "Q2DS_Overlay", "Q2DS_MenuHeader" },
      { last("CreateAnimation").args.Group, last("AddToGroup").args.Name }
    )
    assert.has_error(function()
      E.CreateAnimation({ Name = "Glow", Group = "Overlay" })
    end, "companion rejected unbounded primitive")
  end)

  it("shifts the trait foreground and shows the helpers the positions they placed", function()
    E.Q2DSForegroundOffsetY = 30
    local id = E.SpawnObject({ Name = "Card" })
    local chrome = E.SpawnObject({ Name = "Tab", Group = "Chrome", Y = 1032 })
    assert.same({ 570, 1032 }, { rig.engine.objects[id].y, rig.engine.objects[chrome].y })
    assert.same({ X = nil, Y = 540 }, E.GetLocation({ Id = id }))
    E[P.teleport]({ Id = id, OffsetX = 5, OffsetY = 100 })
    E[P.teleport]({ Id = id, OffsetY = 10, FromCurrentLocation = true })
    E[P.teleport]({ Id = chrome, OffsetY = 100 })
    local ys = {}
    for _, call in ipairs(rig.calls(P.teleport)) do
      ys[#ys + 1] = call.args.OffsetY
    end
    assert.same({ 130, 10, 100 }, ys)
  end)
end)

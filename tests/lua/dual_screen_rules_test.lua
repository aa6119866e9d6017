local companion_rig = require("tests.lua.support.companion_rig")
local data = require("tests.lua.support.companion_data")
local probe = require("tests.lua.support.companion_probe")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

local H = companion_rig.H
local P, T = H.primitives, H.templates
local ICONS = data.screen.icons

-- The bookkeeping and view rules the guarded calls apply before they reach the host, seen from
-- host code the companion runs: the trait screen's opener, and the refresh of a shown value.
describe("companion guarded call rules", function()
  local rig, companion, swift

  before_each(function()
    rig = probe.new()
    swift = views.trait("Swift")
    rig.G.CurrentRun.Hero.Traits = { swift, views.trait("Sturdy") }
  end)

  -- Shows the trait view with `code` in its opener and `later` (host code) as the hover
  -- callback of the trait icons (a touch rig's).
  local function show(code, later)
    if later then
      rig.script("function TraitMouseOver(button)\n" .. later .. "\nend")
    end
    companion = probe.show(rig, code)
    assert.is_false(companion.status().failed, rig.lines[#rig.lines])
  end

  -- A touch on the first trait icon, whose hover callback runs.
  local function hover()
    touch.send(rig, { touch.record(rig, "down", 150, 300), touch.record(rig, "up", 150, 300) })
  end

  local function between(fn, i)
    return probe.between(rig, fn, i)
  end

  it("sizes icon buttons, binds components and fits children of dense icons", function()
    show(
      ([[local arcana = CreateScreenComponent({ Name = "%s", Scale = %.17g })
      local dense = CreateScreenComponent({ Name = "%s" })
      DebugPrint({ Value = { arcana.Scale, arcana.Q2DSArcana, arcana.Q2DSWidth, arcana.Q2DSHeight } })
      DebugPrint({ Value = { dense.Scale, dense.Q2DSDenseBoon, dense.Q2DSWidth, dense.Q2DSHeight } })
      local child = SpawnObject({ Name = "Frame", Scale = %.17g })
      DebugPrint({ Value = child })
      Mark()
      %s({ Id = child, DestinationId = dense.Id })
      Mark()
      %s({ Id = child, Name = "%s" })
      Mark()]]):format(
        T.icon_button,
        ICONS.arcana.host_scale,
        T.icon_button,
        ICONS.dense_boon.child_from,
        P.attach,
        P.animation,
        T.equipped_highlight
      )
    )
    local got = probe.values(rig)
    local arcana, dense = ICONS.arcana, ICONS.dense_boon
    assert.same({ arcana.scale, true, arcana.width, arcana.height }, got[1])
    assert.same({ dense.scale, true, dense.width, dense.height }, got[2])
    -- The child takes the scale of the dense button it is attached to: the button is bound.
    assert.same({ { Id = got[3], Fraction = dense.child_scale } }, between(P.scale, 1))
    assert.same({ { Id = got[3], Fraction = ICONS.equipped_highlight } }, between(P.scale, 2))
  end)

  it("remembers destination moves and forgets them on absolute moves", function()
    rig = probe.new(true)
    rig.G.CurrentRun.Hero.Traits = { swift, views.trait("Sturdy") }
    -- A header at y 100 and a half-scale backing at 540, with the HUD's icons at 1000: the
    -- foreground moves when a category without the HUD is shown, and the remembered
    -- destination moves are issued again.
    local template = rig.G.ScreenData.TraitScreen
    template.ComponentData = { CategoryTitle = { Y = 100 }, Background = { Y = 540, Scale = 0.5 } }
    template.PinOffsetY, template.TotalPinSpace, template.PinHeight = 300, 400, 100
    show(([[local a = SpawnObject({ Name = "A", X = 10, Y = 200 })
      local b = SpawnObject({ Name = "B", X = 20, Y = 200 })
      local c = SpawnObject({ Name = "C", X = 30, Y = 200 })
      local d = SpawnObject({ Name = "D", X = 40, Y = 200 })
      DebugPrint({ Value = { a, b, c } })
      %s({ Id = a, DestinationId = b, Duration = 1 })
      %s({ Id = c, DestinationId = d, Duration = 1 })
      %s({ Id = c, OffsetX = 1, OffsetY = 2 })]]):format(P.move, P.move, P.teleport))
    local ids = probe.values(rig)[1]
    local from = #rig.engine.calls + 1
    local tabs = rig.named("CategoryTab")
    touch.send(rig, touch.tap(rig, tabs[3].x, tabs[3].y))

    assert.equal("Arcana", companion.status().category)
    local moved = {}
    for _, call in ipairs(rig.calls(P.move, from)) do
      moved[#moved + 1] = call.args
    end
    assert.same({ { Id = ids[1], DestinationId = ids[2], Duration = 1 } }, moved)
    local teleported = {}
    for _, call in ipairs(rig.calls(P.teleport, from)) do
      teleported[call.args.Id] = true
    end
    assert.is_true(teleported[ids[3]], "the foreground moved")
  end)

  it(
    "hides glossary texts of trait icons and keeps suppressed and HUD-only objects dark",
    function()
      rig = probe.new(true)
      rig.G.CurrentRun.Hero.Traits = { swift, views.trait("Sturdy") }
      rig.G.HUDScreen.Components.WeaponSlotIcon =
        { Id = 90, Name = "HUDWeaponSlot", Data = { X = 40, Y = 900, Scale = 1 } }
      swift.Slot = "Aspect"
      show(
        ([[local icon = CreateScreenComponent({ Name = "TraitIcon" })
        icon.TraitData = { Name = "Bolt" }
        ProbeIcon, ProbeScreen = icon.Id, screen
        Mark()
        %s({ Id = icon.Id, Text = "glossary", Hide = true })
        %s({ Id = icon.Id, Text = "glossary", SymbolScale = 0 })
        Mark()
        %s({ Id = icon.Id, Text = "shown" })
        Mark()]]):format(P.text_create, P.text_modify, P.text_create),
        ([[if ProbeIcon == nil then
          return
        end
        local control = ProbeScreen.Components.CloseButton.Id
        local aux = HUDScreen.Components.WeaponSlotIcon.Id
        Mark()
        %s({ Id = control, Text = "Close" })
        %s({ Ids = { control, aux, ProbeIcon }, Fraction = 1 })
        Mark()
        DebugPrint({ Value = { control, aux, ProbeIcon } })]]):format(
          P.text_create,
          P.alpha
        )
      )
      assert.same({}, between(P.text_create, 1))
      local shown = between(P.text_create, 2)
      assert.same({ "shown", true }, { shown[1].Text, shown[1].BlockTooltips })
      hover()
      local fractions = {}
      for _, args in ipairs(between(P.alpha, 4)) do
        fractions[#fractions + 1] = args.Fraction
      end
      assert.same({}, between(P.text_create, 4))
      assert.same({ 0, 0, 1 }, fractions)
    end
  )

  it("binds attached script tables and prefixes animation and group assignments", function()
    rig = probe.new(true)
    rig.G.CurrentRun.Hero.Traits = { swift, views.trait("Sturdy") }
    show(
      ([[local id = SpawnObject({ Name = "A", X = 800, Y = 120 })
      %s({ Id = id, Table = { CategoryIndex = 2 } })
      Mark()
      CreateAnimation({ Name = "Glow", DestinationId = id, Group = "Overlay" })
      AddToGroup({ Id = id, Name = "MenuHeader", DrawGroup = true })
      Mark()
      Report("unbounded", pcall(CreateAnimation, { Name = "Glow", Group = "Overlay" }))]]):format(
        P.attach_script
      )
    )
    local calls = {}
    for _, call in ipairs(probe.marked(rig, 1)) do
      calls[#calls + 1] = call.args.Group or call.args.Name
    end
    assert.same({ "Q2DS_Overlay", "Q2DS_MenuHeader" }, calls)
    assert.same({ "unbounded false companion rejected unbounded primitive" }, touch.host_lines(rig))
    -- The bound table is what a tap on the object presses.
    local from = #rig.lines + 1
    touch.send(rig, touch.tap(rig, 800, 120))
    assert.same({ "category 2" }, touch.host_lines(rig, from))
  end)

  it("shifts the trait foreground and shows the helpers the positions they placed", function()
    -- A header at y 100, a half-scale backing at 540 and pins from 300 in 400 of space, 100
    -- high, which end the band.
    local offset = data.band_offset(data.band_top(100), data.pins_bottom(300, 400, 100))
    local _, tab_y = data.tab_centre(1)
    local template = rig.G.ScreenData.TraitScreen
    template.ComponentData = { CategoryTitle = { Y = 100 }, Background = { Y = 540, Scale = 0.5 } }
    template.PinOffsetY, template.TotalPinSpace, template.PinHeight = 300, 400, 100
    show(([[local id = SpawnObject({ Name = "Card" })
      local chrome = SpawnObject({ Name = "Tab", Group = "Chrome", Y = %.17g })
      DebugPrint({ Value = { id, chrome } })
      DebugPrint({ Value = GetLocation({ Id = id }) })
      Mark()
      %s({ Id = id, OffsetX = 5, OffsetY = 100 })
      %s({ Id = id, OffsetY = 10, FromCurrentLocation = true })
      %s({ Id = chrome, OffsetY = 100 })
      Mark()]]):format(tab_y, P.teleport, P.teleport, P.teleport))
    local ids, at = probe.values(rig)[1], probe.values(rig)[2]
    -- The card, placed at the centre, is shifted; the tab bar is not.
    assert.same(
      { 540 + offset, tab_y },
      { rig.engine.objects[ids[1]].y, rig.engine.objects[ids[2]].y }
    )
    assert.equal(540, at.Y)
    local ys = {}
    for _, args in ipairs(between(P.teleport, 1)) do
      ys[#ys + 1] = args.OffsetY
    end
    assert.same({ 100 + offset, 10, 100 }, ys)
  end)
end)

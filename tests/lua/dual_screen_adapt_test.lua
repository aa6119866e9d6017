local companion_rig = require("tests.lua.support.companion_rig")
local data = require("tests.lua.support.companion_data")
local probe = require("tests.lua.support.companion_probe")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

local P = companion_rig.H.primitives
local TS, HUD = data.screen.trait_screen, data.screen.hud
local _, TAB_Y = data.tab_centre(1)

-- A header at y 100, a half-scale backing at 540 (its band ends above the pins) and pins from
-- 300 in 400 of space, 100 high, which end the band.
local TOP, BOTTOM = data.band_top(100), data.pins_bottom(300, 400, 100)
local OFFSET = data.band_offset(TOP, BOTTOM)

describe("companion view adaptations", function()
  local rig

  before_each(function()
    rig = probe.new(true)
    local template = rig.G.ScreenData.TraitScreen
    template.ComponentData = { CategoryTitle = { Y = 100 }, Background = { Y = 540, Scale = 0.5 } }
    template.PinOffsetY, template.TotalPinSpace, template.PinHeight = 300, 400, 100
    template.ItemCategories[1].TraitStartX = 100
    rig.G.CurrentRun.Hero.Traits =
      { views.trait("Swift", { Slot = "Aspect" }), views.trait("Sturdy") }
  end)

  -- The badge wrappers stand in every view; the trait view's environment runs them here.
  it("never destroys a badge twice once the host's hover or category display retired it", function()
    probe.show(
      rig,
      [[
      local badge = CreateScreenComponent({ Name = "NewIcon" })
      local shelf = CreateScreenComponent({ Name = "NewIcon" })
      local screen = {
        Components = { NewIconSeed = badge, NewIconSeeds = shelf },
        ItemCategories = { { Name = "Seeds" } },
      }
      local button = { ResourceData = { Name = "Seed" }, NewIcon = badge, Screen = screen }
      Mark()
      for _ = 1, 2 do
        OnInventoryResourceHover(button)
        InventoryShowCategory(screen, 1, {})
      end
      Mark()
      DebugPrint({ Value = tostring(button.NewIcon) })
      DebugPrint({ Value = tostring(screen.Components.NewIconSeed) })
      DebugPrint({ Value = tostring(screen.Components.NewIconSeeds) })
    ]]
    )
    assert.equal(2, #probe.between(rig, P.destroy, 1))
    assert.same({ "nil", "nil", "nil" }, probe.values(rig))
  end)

  it("sets the trait-screen template values on the private copy only", function()
    probe.show(
      rig,
      [[
      local template = ScreenData.TraitScreen
      local categories = template.ItemCategories
      for _, value in ipairs({
        tostring(template.AdvancedTooltips),
        template.TraitStartX,
        template.TraitSpacingX,
        template.ShrineStartX,
        categories[1].TraitStartX,
        tostring(categories[2].TraitStartX),
        categories[3].TraitStartX,
        categories[3].TraitSpacingX,
        categories[3].ExtendedTraitSpacingX,
      }) do
        DebugPrint({ Value = value })
      end
    ]]
    )
    assert.same({
      "false",
      TS.start_x,
      TS.spacing_x,
      TS.shrine_start_x,
      TS.start_x,
      "nil",
      TS.arcana_start_x,
      TS.arcana_spacing_x,
      TS.arcana_spacing_x,
    }, probe.values(rig))
    assert.same({ nil, 100 }, {
      rig.G.ScreenData.TraitScreen.TraitStartX,
      rig.G.ScreenData.TraitScreen.ItemCategories[1].TraitStartX,
    })
  end)
  it("replays each details call under its box when the refresh sees the trait change", function()
    probe.show(
      rig,
      [[
      local box = SpawnObject({ Name = "Box" })
      local title = SpawnObject({ Name = "Title" })
      local button = { TraitData = CurrentRun.Hero.Traits[2] }
      SetTraitDetails({ DetailsId = box, Button = button })
      SetTraitDetails({ TitleId = title, Button = button })
      DebugPrint({ Value = box })
    ]]
    )
    local box = probe.values(rig)[1]
    local function texts(from)
      local out = {}
      for _, call in ipairs(rig.calls(P.text_modify, from)) do
        out[#out + 1] = { call.args.Id, call.args.Text }
      end
      return out
    end
    assert.same({ box, "2" }, texts()[#texts()])
    local from = #rig.engine.calls + 1
    local sturdy = rig.G.CurrentRun.Hero.Traits[2]
    sturdy.Uses, sturdy.RemainingUses = 4, 4
    rig.now = rig.now + 0.5
    views.frame(rig)
    assert.same({ { box, "4" } }, texts(from))
  end)

  it("shifts foreground spawns by the envelope offset only in trait views with content", function()
    -- The inventory opener runs the host code too, so every mode's environment is probed.
    probe.probe_opener(rig, "OpenInventoryScreen")
    local companion = probe.show(rig, ("local TabY = %.17g\n"):format(TAB_Y) .. [[
      local id = SpawnObject({ Name = "Icon" })
      local chrome = SpawnObject({ Name = "Tab", Group = "Chrome", Y = TabY })
      DebugPrint({
        Value = { Q2DSForegroundOffsetY, id, chrome, Q2DSForegroundTop, Q2DSForegroundBottom },
      })
    ]])
    local function seen(mode)
      local values = probe.values(rig)
      local value = values[#values]
      local offset, id, chrome = value[1], value[2], value[3]
      local shape = {
        offset,
        -- Without a y the host places an object at the centre.
        rig.engine.objects[id].y or 540,
        rig.engine.objects[chrome].y,
      }
      if offset ~= 0 then
        assert.same({ TOP, BOTTOM }, { value[4], value[5] }, mode)
      end
      return shape
    end
    assert.same({ OFFSET, 540 + OFFSET, TAB_Y }, seen("traits"))
    for _, case in ipairs({
      { "arcana", OFFSET, 540 + OFFSET },
      { "inventory", 0, 540 },
      { "gifts", 0, 540 },
    }) do
      companion.select(case[1])
      views.settle(rig)
      assert.same({ case[2], case[3], TAB_Y }, seen(case[1]), case[1])
    end
    -- Without run content no opener runs: nothing of the host's is placed, shifted or not.
    local printed = #probe.values(rig)
    rig.bridge.content_ready = false
    companion.select("traits")
    views.settle(rig)
    assert.same({ false, printed }, { companion.status().content, #probe.values(rig) })
  end)
  -- The category display re-centres; the screen carries the template's pins.
  local SHOWN = [[
    local shown = {
      Components = {},
      ItemCategories = ScreenData.TraitScreen.ItemCategories,
      PinOffsetY = 300,
      TotalPinSpace = 400,
      PinHeight = 100,
    }
  ]]

  it(
    "re-centres foreground parents, not attached children, and reissues a destination move",
    function()
      -- A HUD frame at 1000 (at the frame scale) lowers the bottom below the pins'.
      local bottom = data.frame_bottom(1000)
      local offset = data.band_offset(TOP, bottom)
      assert.is_true(bottom > BOTTOM)
      local numbers = ("local TabY, FrameOffset, Offset = %.17g, %.17g, %.17g\n"):format(
        TAB_Y,
        offset,
        OFFSET
      )
      probe.show(rig, SHOWN .. numbers .. [[
      local parent = SpawnObject({ Name = "Frame", X = 100, Y = 200 })
      local child = SpawnObject({ Name = "Glow", X = 100, Y = 200 })
      Attach({ Id = child, DestinationId = parent })
      local tab = SpawnObject({ Name = "Tab", Group = "Chrome", X = 400, Y = TabY })
      local count = SpawnObject({ Name = "Count", X = 300, Y = 300 })
      MoveObject({ Id = count, DestinationId = tab, Duration = 0.3 })
      local frame = CreateScreenComponent({ Name = "HUDTraitIcon", X = 60, Y = 1000 })
      HUDScreen.ActiveTraitComponents = { frame }
      DebugPrint({ Value = { parent, child, count, frame.Id, tab } })
      Mark()
      TraitScreenShowCategory(shown, 1, {})
      Mark()
      DebugPrint({ Value = { Q2DSForegroundOffsetY, Q2DSForegroundTop, Q2DSForegroundBottom } })
      -- Less than 1e-8 moves nothing, but the envelope is stored.
      Q2DSForegroundOffsetY = Q2DSForegroundOffsetY - FrameOffset + Offset - 5e-9
      TraitScreenShowCategory(shown, 2, {})
      Mark()
      DebugPrint({ Value = Q2DSForegroundOffsetY })
    ]])
      local values = probe.values(rig)
      local parent, child, count, frame, tab = table.unpack(values[1])
      local ours = { [parent] = true, [child] = true, [count] = true, [frame] = true, [tab] = true }
      local function seen(fn, first, last)
        local out = {}
        for i = first + 1, last do
          local call = rig.engine.calls[i]
          if call.fn == fn and ours[call.args.Id] then
            out[#out + 1] = call.args
          end
        end
        return out
      end
      local moved = {}
      for _, args in ipairs(seen(P.teleport, rig.marks[1], rig.marks[2])) do
        moved[#moved + 1] = { args.Id, args.OffsetY }
      end
      assert.same(
        { { parent, 200 + offset }, { count, 300 + offset }, { frame, 1000 + offset } },
        moved
      )
      assert.same(
        { { Id = count, DestinationId = tab, Duration = 0.3 } },
        seen(P.move, rig.marks[1], rig.marks[2])
      )
      assert.same({ offset, TOP, bottom }, values[2])
      assert.same({ {}, {}, OFFSET }, {
        seen(P.teleport, rig.marks[2], rig.marks[3]),
        seen(P.move, rig.marks[2], rig.marks[3]),
        values[3],
      })
    end
  )
  it("stops re-centring at a foreground object without a location", function()
    -- The host code asks the fake engine, through its print, to lose the object.
    rig.on_print = function(args)
      if args.Forget then
        rig.engine.objects[args.Forget] = nil
      end
    end
    probe.show(
      rig,
      [[
      local id = SpawnObject({ Name = "Icon" })
      DebugPrint({ Forget = id })
      local shown = {
        Components = {},
        ItemCategories = ScreenData.TraitScreen.ItemCategories,
        PinOffsetY = 900,
        TotalPinSpace = 400,
        PinHeight = 0,
      }
      Report("centre", pcall(TraitScreenShowCategory, shown, 2, {}))
    ]]
    )
    assert.same({ "centre false missing private foreground location" }, touch.host_lines(rig))
  end)
  describe("the private HUD", function()
    before_each(function()
      local live = rig.G.HUDScreen.Components
      live.WeaponSlotIcon =
        { Id = 90, Name = "HUDWeaponSlot", Data = { X = 40, Y = 900, Scale = 1 } }
      live.FamiliarSlotIcon = { Id = 91, Name = "HUDFamiliarSlot" }
      live.TraitCount.Data = { X = 60, Y = 1000 }
    end)

    -- The host code prints the ids of the Sturdy anchor and of the two recreated slot icons.
    local IDS = [[
      local anchor = CurrentRun.Hero.Traits[2].AnchorId
      local icons = HUDScreen.Components
      local ids = { anchor, icons.WeaponSlotIcon.Id, icons.FamiliarSlotIcon.Id }
      DebugPrint({ Value = ids })
    ]]

    -- The alpha fractions set between marks `first` and `last` for `ids`, "none" for none.
    local function fractions(ids, first, last)
      local out = {}
      for i = rig.marks[first] + 1, rig.marks[last] do
        local call = rig.engine.calls[i]
        if call.fn == P.alpha then
          out[call.args.Id] = call.args.Fraction
        end
      end
      local list = {}
      for i, id in ipairs(ids) do
        list[i] = out[id] or "none"
      end
      return list
    end

    it("recreates the slot icons at the left edge, the weapon's as the aspect's slot", function()
      probe.show(rig, IDS .. [[
      DebugPrint({ Value = { icons.WeaponSlotIcon.Name, Q2DSEquippedSlots.Aspect } })
    ]])
      local ids, named = probe.values(rig)[1], probe.values(rig)[2]
      local spawned = {}
      for _, call in ipairs(rig.calls("spawn")) do
        spawned[call.result] = call.args
      end
      local function shape(id)
        local args = spawned[id]
        return { args.X, args.BottomOffset, args.Scale }
      end
      assert.same({ HUD.slot_x, HUD.slot_bottom.weapon, HUD.slot_scale }, shape(ids[2]))
      assert.same({ HUD.slot_x, HUD.slot_bottom.familiar, HUD.slot_scale }, shape(ids[3]))
      assert.same({ "HUDWeaponSlot", true }, named)
    end)

    it("fails a recreated component without an id", function()
      local companion = probe.show(rig, "", function(functions)
        functions.CreateComponentFromData = function()
          return {}
        end
      end)
      local line = "dual screen disabled: missing recreated HUD id\n"
      local last = rig.lines[#rig.lines]
      assert.same({ false, line }, { companion.status().enabled, last:sub(1, #line) })
    end)

    it("forces HUD auxiliary alphas to 0 outside the traits categories", function()
      probe.show(rig, IDS .. [[
      local shown = { Components = {}, ItemCategories = ScreenData.TraitScreen.ItemCategories }
      local function all_shown()
        for _, id in ipairs(ids) do
          SetAlpha({ Id = id, Fraction = 1 })
        end
      end
      Mark()
      TraitScreenShowCategory(shown, 2, {})
      Mark()
      all_shown()
      Mark()
      TraitScreenShowCategory(shown, 1, {})
      Mark()
      all_shown()
      Mark()
    ]])
      local ids = probe.values(rig)[1]
      assert.same({ 0, 0, 0 }, fractions(ids, 1, 2))
      assert.same({ 0, 0, 0 }, fractions(ids, 2, 3))
      -- A trait occupies the weapon slot: its icon stays hidden in every category.
      assert.same({ 1, 0, 1 }, fractions(ids, 4, 5))
    end)

    it(
      "shows a HUD trait at the argument, the configured opacity or 0, never a foreign one",
      function()
        probe.show(rig, IDS .. [[
      ConfigOptionCache.HUDOpacity = 0.7
      local cases = {
        { { AnchorId = anchor }, { Fraction = 0.3 }, true },
        { { AnchorId = anchor }, {}, true },
        { { AnchorId = anchor }, { Fraction = 0.3 }, false },
        { { AnchorId = 999, InfoCardId = 90 }, {}, true },
      }
      for _, case in ipairs(cases) do
        Q2DSShowHUD = case[3]
        Mark()
        ShowHUDTrait(case[1], case[2])
      end
      Mark()
    ]])
        local seen = {}
        for i = 1, 4 do
          local out = {}
          for _, args in ipairs(probe.between(rig, P.alpha, i)) do
            out[#out + 1] = args.Fraction
          end
          seen[i] = out
        end
        assert.same({ { 0.3 }, { 0.7 }, { 0 }, {} }, seen)
      end
    )
  end)
end)

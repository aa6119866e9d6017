local companion_rig = require("tests.lua.support.companion_rig")
local views = require("tests.lua.support.companion_views")

local P = companion_rig.H.primitives

describe("companion views", function()
  local rig, companion

  before_each(function()
    rig = views.install(companion_rig.new())
    rig.G.CurrentRun.Hero.Traits = { views.trait("Swift"), views.trait("Sturdy") }
    companion = rig.install()
  end)

  local function bridge_index(fn, from)
    for i = from or 1, #rig.bridge_calls do
      if rig.bridge_calls[i].fn == fn then
        return i
      end
    end
  end

  local function switch_to(mode)
    views.settle(rig)
    companion.select(mode)
    views.settle(rig)
  end

  local function groups_of(ids)
    local out = {}
    for _, id in ipairs(ids) do
      out[#out + 1] = rig.engine.objects[id].group
    end
    table.sort(out)
    return out
  end

  it("builds the trait view with the group stack, three backgrounds and four tabs", function()
    views.settle(rig)
    local status = companion.status()
    assert.same(
      { true, true, "traits", "Traits" },
      { status.enabled, status.content, status.mode, status.category }
    )
    local groups = rig.bridge_calls[bridge_index("dualscreen_groups")].args[1]
    assert.same({
      "Q2DS_Background",
      "Q2DS_MenuBackground",
      "Q2DS_HUD_Main",
      "Q2DS_HUD_Overlay",
      "Q2DS_Events",
      "Q2DS_MenuHeader",
      "Q2DS_Chrome_Background",
      "Q2DS_Chrome",
    }, groups)
    assert.same(
      { "Q2DS_Background", "Q2DS_Chrome_Background", "Q2DS_MenuBackground" },
      groups_of(rig.S.backgroundNodes)
    )
    local colours = rig.calls(P.colour_rgb)
    assert.equal(3, #colours)
    assert.same({ 179, 179, 179, 255 }, colours[1].args.Color)
    local tabs = {}
    for i, tab in ipairs(rig.S.tabButtons) do
      local object = rig.engine.objects[tab.Id]
      tabs[i] = { tab.Q2DSMode, object.x, object.y, object.group, tab.Screen == rig.S.screen }
    end
    assert.same({
      { "traits", 152.5, 1032, "Q2DS_Chrome", true },
      { "arcana", 457.5, 1032, "Q2DS_Chrome", true },
      { "inventory", 762.5, 1032, "Q2DS_Chrome", true },
      { "gifts", 1067.5, 1032, "Q2DS_Chrome", true },
    }, tabs)
    for _, object in pairs(rig.engine.objects) do
      assert.is_false(object.usable and rig.S.owned[object.id] ~= nil)
    end
  end)

  it("suppresses the twelve stock controls and puts the title in MenuHeader", function()
    views.settle(rig)
    local components = rig.S.screen.Components
    for _, key in ipairs(companion_rig.H.views.stock_controls) do
      local component = components[key]
      assert.same({ true, 0, nil }, {
        rig.S.objects[component.Id].suppressed,
        rig.engine.objects[component.Id].alpha,
        component.OnPressedFunctionName,
      })
    end
    assert.equal(12, #rig.calls(P.text_destroy))
    local assign = rig.calls(companion_rig.H.integration.assign_group)[1]
    assert.same(
      { components.CategoryTitle.Id, "Q2DS_MenuHeader", true },
      { assign.args.Id, assign.args.Name, assign.args.DrawGroup }
    )
  end)

  it("publishes the new canvas before anything is destroyed", function()
    views.settle(rig)
    local from = #rig.bridge_calls + 1
    local calls_before = #rig.engine.calls
    companion.select("inventory")
    views.settle(rig)
    local canvas = bridge_index("dualscreen_canvas", bridge_index("dualscreen_update_begin", from))
    assert.same({ 2400, 1080, 1220, 1080 }, { table.unpack(rig.bridge_calls[canvas].args, 1, 4) })
    local destroy = rig.calls(P.destroy, calls_before + 1)[1]
    assert.truthy(destroy)
    assert.equal("inventory", companion.status().mode)
  end)

  it("abandons a switch whose canvas is refused before destroying, then closes", function()
    views.settle(rig)
    local shown = companion.status().owned
    local destroys = #rig.calls(P.destroy)
    rig.bridge.canvas = function(_, _, width)
      return width ~= 1220
    end
    companion.select("inventory")
    views.frame(rig) -- schedules the switch, whose thread is refused at once and closes
    local after = rig.calls(P.destroy)
    assert.equal(destroys + 1, #after)
    assert.equal(shown, #after[#after].args.Ids) -- the close, not the switch, destroyed the view
    assert.same({ false, "traits", 0, 1 }, {
      companion.status().enabled,
      rig.S.completedMode,
      companion.status().owned,
      #views.summaries(rig),
    })
    assert.truthy(bridge_index("dualscreen_update_abort"))
  end)

  it("shows only the backgrounds and the tabs without run content", function()
    rig.bridge.content_ready = false
    views.settle(rig)
    local status = companion.status()
    assert.same({ true, false, 7 }, { status.enabled, status.content, status.owned })
    assert.is_nil(rig.S.screen)
  end)

  it("previews gifts on the locked gifts category without gifting", function()
    switch_to("gifts")
    local screen = rig.S.screen
    local E = rig.S.env.E
    assert.same({ 2, true }, { screen.Args.DefaultCategoryIndex, screen.Args.LockCategory })
    assert.same(
      { "Q2DSGiftPreview", { Nectar = true } },
      { E.GiftTarget.Name, E.GiftTarget.UnlimitedGifts }
    )
    assert.is_nil(E.GiftTarget.TextLineSets)
    assert.same(
      { "Seeds", "Gifts" },
      { screen.ItemCategories[1].Name, screen.ItemCategories[2].Name }
    )
    assert.same({}, rig.engine.effects)
    assert.equal("Gifts", rig.engine.objects[screen.Components.CategoryTitle.Id].text)
    rig.names.InventoryCategory_Gifts = "Presents"
    companion.select("traits")
    views.settle(rig)
    companion.select("gifts")
    views.settle(rig)
    assert.equal("Presents", rig.engine.objects[rig.S.screen.Components.CategoryTitle.Id].text)
  end)

  it("opens arcana on request but restores the saved category and pins on a rebuild", function()
    rig.G.GameState.Flags.ShrineOpen = true
    local function leave_on_shrine()
      local screen = rig.S.screen
      screen.ActiveCategoryIndex = 2
      screen.Pins = {
        { Button = screen.TraitComponents.Sturdy },
        { Button = screen.TraitComponents.Swift, ByHover = true },
      }
    end
    local function new_room(name)
      rig.G.CurrentRun.CurrentRoom = { Name = name }
      views.settle(rig)
    end
    switch_to("arcana")
    assert.equal("Arcana", companion.status().category)
    leave_on_shrine()
    new_room("Second")
    local status = companion.status()
    assert.same({ "Shrine", 1 }, { status.category, status.lockedPins })
    assert.equal(rig.S.screen.TraitComponents.Sturdy, rig.S.screen.Pins[1].Button)
    companion.select("traits")
    views.settle(rig)
    companion.select("arcana")
    views.settle(rig)
    assert.equal("Arcana", companion.status().category)
    -- A saved category whose requirements fail opens the first one.
    leave_on_shrine()
    rig.G.GameState.Flags.ShrineOpen = false
    new_room("Third")
    assert.equal("Traits", companion.status().category)
  end)

  it("keeps the inventory without sub-screen categories and on its saved category", function()
    switch_to("inventory")
    local screen = rig.S.screen
    assert.same({ 1, 2 }, { screen.Args.DefaultCategoryIndex, #screen.ItemCategories })
    local counts = {}
    for _, record in pairs(rig.S.objects) do
      if record.button and record.button.ResourceData then
        counts[record.button.ResourceData.Name] = record.button.Q2DSCount
      end
    end
    assert.same({ Seed = 3, Bulb = 0 }, counts)
  end)

  it("sizes tab labels so that they fit their backing", function()
    local size = rig.ctx.fontSize
    local cases = {
      { "Boons!", 30 }, -- six ASCII characters: 156 pixels
      { "MMMM", 30 }, -- 160 pixels
      { "MMMMMMM", 30 * 249 / 280 }, -- 40 pixels a letter
      { string.rep("a", 12), 30 * 249 / 312 }, -- 12 x 26 pixels
      { string.rep("\xC3\xA9", 8), 30 * 249 / 320 }, -- two-byte characters count 1 em
      { "\xFF\xFFab", 30 }, -- stray bytes are skipped
    }
    for _, case in ipairs(cases) do
      assert.near(case[2], size(case[1]), 1e-9, case[1])
    end
  end)

  it("labels the tabs from the host's display names, the gift tab Gifts without one", function()
    rig.names.TraitCategory_Traits = "Boons"
    rig.names.InventoryCategory_Gifts = "InventoryCategory_Gifts"
    views.settle(rig)
    local labels = {}
    for i, call in ipairs(rig.calls(P.text_create)) do
      if rig.S.shellIds[call.args.Id] then
        labels[#labels + 1] =
          { call.args.Text, call.args.FontSize, call.args.Font, call.args.Justification }
      end
      assert.truthy(i)
    end
    assert.same({
      { "Boons", 30, "SmallCapsUIFont", "Center" },
      { "TraitCategory_Arcana", 30 * (249 / 520), "SmallCapsUIFont", "Center" },
      { "InventoryScreen_Title", 30 * (249 / 546), "SmallCapsUIFont", "Center" },
      { "Gifts", 30, "SmallCapsUIFont", "Center" },
    }, labels)
  end)

  it("disables the companion with the name of a screen opener the host lacks", function()
    rig = views.install(companion_rig.new())
    rig.G.OpenTraitScreen = nil
    companion = rig.install()
    views.settle(rig)
    assert.truthy(
      rig.lines[#rig.lines]:find("^dual screen disabled: missing pristine helper OpenTraitScreen\n")
    )
    assert.same({ true, 0 }, { companion.status().failed, companion.status().owned })
  end)

  describe("backgrounds", function()
    local function teleports(from)
      return #rig.calls(P.teleport, from)
    end

    it("leave the layers as they are for an invalid layout", function()
      views.settle(rig)
      local good = rig.layout
      local from = #rig.engine.calls + 1
      local bad = {
        zero = { scaleX = 0 },
        negative = { scaleY = -1 },
        nan = { x = 0 / 0 },
        infinite = { y = math.huge },
      }
      for _, fault in pairs(bad) do
        local layout = { revision = 9, generation = 9 }
        for _, field in ipairs({ "background", "menuBackground", "chromeBackground" }) do
          layout[field] = { x = 1, y = 1, scaleX = 1, scaleY = 1 }
        end
        for k, v in pairs(fault) do
          layout.menuBackground[k] = v
        end
        rig.layout = layout
        views.frame(rig)
      end
      rig.layout =
        { revision = 9, background = good.background, menuBackground = good.menuBackground }
      views.frame(rig)
      rig.layout = "broken"
      views.frame(rig)
      assert.same({ 0, 1 }, { teleports(from), companion.status().backgroundRevision })
    end)

    it("re-place the layers on a new revision and cancel the gesture in progress", function()
      views.settle(rig)
      rig.S.pressed, rig.S.activePointer = {}, 3
      local from = #rig.engine.calls + 1
      rig.layout.revision = 2
      views.frame(rig)
      assert.same({ 3, 2, nil, nil }, {
        teleports(from),
        companion.status().backgroundRevision,
        rig.S.pressed,
        rig.S.activePointer,
      })
      views.frame(rig)
      assert.equal(3, teleports(from))
    end)

    it("request the hub package again only after the room changes", function()
      views.settle(rig)
      switch_to("inventory")
      assert.same({ "HubArt" }, rig.packages)
      rig.G.CurrentRun.CurrentRoom = { Name = "Second" }
      views.settle(rig)
      assert.same({ "HubArt", "HubArt" }, rig.packages)
      assert.equal(
        "dual screen background package: package=HubArt room=Second",
        rig.lines[#rig.lines - 1]
      )
    end)
  end)
end)

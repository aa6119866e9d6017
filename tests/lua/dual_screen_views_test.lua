local companion_rig = require("tests.lua.support.companion_rig")
local data = require("tests.lua.support.companion_data")
local touch = require("tests.lua.support.companion_touch")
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

  -- The groups of the live objects in a background group, sorted.
  local function background_groups()
    local out = {}
    for _, object in pairs(rig.engine.objects) do
      if tostring(object.group):find("Background$") then
        out[#out + 1] = object.group
      end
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
      background_groups()
    )
    local colours = rig.calls(P.colour_rgb)
    assert.equal(3, #colours)
    assert.same({ 179, 179, 179, 255 }, colours[1].args.Color)
    local tabs, centres = {}, {}
    for i, object in ipairs(rig.named("TabButton")) do
      tabs[i] = { object.x, object.y, object.group }
      local x, y = data.tab_centre(i)
      centres[i] = { x, y, "Q2DS_Chrome" }
    end
    assert.equal(4, #tabs)
    assert.same(centres, tabs)
    -- Every object but the host's own HUD count is the companion's, and none is usable.
    for _, object in pairs(rig.engine.objects) do
      assert.is_true(object.id == 1 or not object.usable, object.name)
    end
    -- A tap on each tab shows its mode, the tab leading the bar last.
    for i, mode in ipairs({ "arcana", "inventory", "gifts", "traits" }) do
      touch.send(rig, touch.tab(rig, i % 4 + 1))
      views.settle(rig)
      assert.equal(mode, companion.status().mode)
    end
  end)

  it("suppresses the twelve stock controls and puts the title in MenuHeader", function()
    views.settle(rig)
    local components = views.screen(rig).Components
    for _, key in ipairs(companion_rig.H.views.stock_controls) do
      local component = components[key]
      assert.same({ 0, nil }, {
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
    -- The narrow canvas within the host's 2400 by 1080.
    assert.same(
      { 2400, 1080, data.canvas_width("inventory"), data.screen.canvas_height },
      { table.unpack(rig.bridge_calls[canvas].args, 1, 4) }
    )
    local destroy = rig.calls(P.destroy, calls_before + 1)[1]
    assert.truthy(destroy)
    assert.equal("inventory", companion.status().mode)
  end)

  it("abandons a switch whose canvas is refused before destroying, then closes", function()
    views.settle(rig)
    local shown = companion.status().owned
    local destroys = #rig.calls(P.destroy)
    rig.bridge.canvas = function(_, _, width)
      return width ~= data.canvas_width("inventory")
    end
    companion.select("inventory")
    views.frame(rig) -- schedules the switch, whose thread is refused at once and closes
    local after = rig.calls(P.destroy)
    assert.equal(destroys + 1, #after)
    assert.equal(shown, #after[#after].args.Ids) -- the close, not the switch, destroyed the view
    assert.same({ false, 0, 1 }, {
      companion.status().enabled,
      companion.status().owned,
      #views.summaries(rig),
    })
    assert.truthy(bridge_index("dualscreen_update_abort"))
    -- The view last completed is still the trait view: a new map starts from it.
    rig.load_map("Next", { "map", "hud" })
    companion.tick()
    assert.equal("traits", companion.status().mode)
  end)

  it("shows only the backgrounds and the tabs without run content", function()
    rig.bridge.content_ready = false
    views.settle(rig)
    local status = companion.status()
    assert.same({ true, false, 7 }, { status.enabled, status.content, status.owned })
    assert.same({ nil, nil }, { views.screen(rig), status.category })
  end)

  it("previews gifts on the locked gifts category without gifting", function()
    switch_to("gifts")
    local screen, gift = views.screen(rig), rig.seen.gift
    assert.same({ 2, true }, { screen.Args.DefaultCategoryIndex, screen.Args.LockCategory })
    assert.same({ "Q2DSGiftPreview", { Nectar = true } }, { gift.Name, gift.UnlimitedGifts })
    assert.is_nil(gift.TextLineSets)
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
    assert.equal("Presents", rig.engine.objects[views.screen(rig).Components.CategoryTitle.Id].text)
  end)

  it("opens arcana on request but restores the saved category and pins on a rebuild", function()
    rig.G.GameState.Flags.ShrineOpen = true
    local function leave_on_shrine()
      local screen = views.screen(rig)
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
    local screen = views.screen(rig)
    assert.equal(screen.TraitComponents.Sturdy, screen.Pins[1].Button)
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
    local screen = views.screen(rig)
    assert.same({ 1, 2 }, { screen.Args.DefaultCategoryIndex, #screen.ItemCategories })
    local counts = {}
    for name, button in pairs(screen.ResourceButtons) do
      counts[name] = button.Q2DSCount
    end
    assert.same({ Seed = 3, Bulb = 0 }, counts)
  end)

  it("sizes tab labels so that they fit their backing", function()
    -- A label's width is estimated in ems: one for a wide letter or a multi-byte character,
    -- a narrow one's share of it for others.
    local em = data.screen.tab_bar.em
    local narrow = data.screen.tab_bar.narrow_char * em
    local full = data.label_size(0)
    local cases = {
      { "Boons!", full }, -- six ASCII characters
      { "MMMM", full },
      { "MMMMMMM", data.label_size(7 * em) },
      { string.rep("a", 12), data.label_size(12 * narrow) },
      { string.rep("\xC3\xA9", 8), data.label_size(8 * em) }, -- two-byte characters count 1 em
      { "\xFF\xFFab", full }, -- stray bytes are skipped
    }
    -- Each build labels three tabs from display names, the gift tab staying "Gifts".
    local keys = { "TraitCategory_Traits", "TraitCategory_Arcana", "InventoryScreen_Title" }
    for first = 1, #cases, #keys do
      rig = views.install(companion_rig.new())
      for i, key in ipairs(keys) do
        rig.names[key] = cases[first + i - 1][1]
      end
      companion = rig.install()
      views.settle(rig)
      local sizes = {}
      for _, call in ipairs(rig.calls(P.text_create)) do
        sizes[call.args.Text] = call.args.FontSize
      end
      for i = first, first + #keys - 1 do
        assert.near(cases[i][2], sizes[cases[i][1]], 1e-9, cases[i][1])
      end
    end
  end)

  it("labels the tabs from the host's display names, the gift tab Gifts without one", function()
    rig.names.TraitCategory_Traits = "Boons"
    rig.names.InventoryCategory_Gifts = "InventoryCategory_Gifts"
    views.settle(rig)
    local tabs = {}
    for _, object in ipairs(rig.named("TabButton")) do
      tabs[object.id] = true
    end
    local labels = {}
    for i, call in ipairs(rig.calls(P.text_create)) do
      if tabs[call.args.Id] then
        labels[#labels + 1] =
          { call.args.Text, call.args.FontSize, call.args.Font, call.args.Justification }
      end
      assert.truthy(i)
    end
    local narrow = data.screen.tab_bar.narrow_char * data.screen.tab_bar.em
    local full = data.label_size(0)
    assert.same({
      { "Boons", full, "SmallCapsUIFont", "Center" },
      { "TraitCategory_Arcana", data.label_size(20 * narrow), "SmallCapsUIFont", "Center" },
      { "InventoryScreen_Title", data.label_size(21 * narrow), "SmallCapsUIFont", "Center" },
      { "Gifts", full, "SmallCapsUIFont", "Center" },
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
      -- A finger is down on the first trait icon.
      rig.gestures[1] = touch.record(rig, "down", 150, 300, { pointer_id = 3 })
      views.frame(rig)
      views.frame(rig)
      assert.equal(3, companion.status().pointerId)
      local from = #rig.engine.calls + 1
      rig.layout.revision = 2
      views.frame(rig)
      assert.same({ 3, 2, nil }, {
        teleports(from),
        companion.status().backgroundRevision,
        companion.status().pointerId,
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

local companion_rig = require("tests.lua.support.companion_rig")
local data = require("tests.lua.support.companion_data")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

-- The trait screen's icons and category buttons, as the touch rig lays them out.
local SWIFT, STURDY = { 150, 300 }, { 225, 300 }
local SHRINE = { 400, 120 }
-- The trait icons are dense boons: their hit box and the highlight scale the host is handed.
local BOON, CATEGORY = data.screen.icons.dense_boon, data.screen.hit.category
local OVER_SWIFT, OVER_STURDY = "over Swift " .. BOON.highlight, "over Sturdy " .. BOON.highlight
local SECOND_TAB = { data.tab_centre(2) }

describe("companion touch input", function()
  local rig, companion

  -- `script` (host code) is defined before the companion is installed.
  local function start(opts, script)
    rig = touch.install(companion_rig.new(opts))
    rig.G.CurrentRun.Hero.Traits = { views.trait("Swift"), views.trait("Sturdy") }
    if script then
      rig.script(script)
    end
    companion = rig.install()
    views.settle(rig)
  end

  before_each(function()
    start()
  end)

  local function gesture(kind, at, fields)
    return touch.record(rig, kind, at[1], at[2], fields)
  end

  local function pins()
    return companion.status().pins
  end

  -- Leaves an input pass waiting in the hover callback of a finger down on Swift: the
  -- companion is busy, and what it is handed now waits in its queue.
  local function hold()
    rig.G.HoverWait = 1
    rig.gestures[#rig.gestures + 1] = gesture("down", SWIFT)
    views.frame(rig)
    assert.same({ true, 0 }, { companion.status().busy, companion.status().queued })
  end

  local function release(limit)
    rig.G.HoverWait = nil
    views.settle(rig, limit)
  end

  it("pins a tapped trait icon, hovering it at its down with the dense highlight scale", function()
    local from = #rig.lines + 1
    touch.send(rig, touch.tap(rig, SWIFT[1], SWIFT[2]))
    assert.equal(1, pins())
    assert.same({ OVER_SWIFT }, touch.host_lines(rig, from))
    touch.send(rig, { gesture("down", STURDY), gesture("move", { 600, 600 }) })
    assert.same({ OVER_SWIFT, "off Swift", OVER_STURDY, "off Sturdy" }, touch.host_lines(rig, from))
  end)

  it(
    "ignores a second finger, an up over another button, a stale generation and no position",
    function()
      local cases = {
        {
          gesture("down", SWIFT),
          gesture("down", STURDY, { pointer_id = 1 }),
          gesture("up", STURDY, { pointer_id = 1 }),
          gesture("up", STURDY),
        },
        { gesture("down", SWIFT), gesture("up", STURDY) },
        touch.tap(rig, SWIFT[1], SWIFT[2], { generation = companion.status().generation - 1 }),
        touch.tap(rig, "left", SWIFT[2]),
      }
      for i, records in ipairs(cases) do
        touch.send(rig, records)
        assert.same(
          { 0, nil, false },
          { pins(), companion.status().pointerId, companion.status().failed },
          i
        )
      end
    end
  )

  it("takes a tab tap in the shell and ignores a native mode gesture there", function()
    start({ bridge = { content_ready = false } })
    touch.send(rig, { gesture("mode", { 0, 0 }, { mode = "gifts" }) })
    assert.equal("traits", companion.status().mode)
    touch.send(rig, touch.tab(rig, 3))
    assert.same({ "inventory", false }, { companion.status().mode, companion.status().content })
  end)

  it("ends a drag that leaves the menu for the tab bar without any effect", function()
    local from = #rig.lines + 1
    touch.send(rig, {
      gesture("down", SWIFT),
      gesture("move", SECOND_TAB, { zone = "chrome" }),
      gesture("up", SECOND_TAB, { zone = "chrome" }),
    })
    assert.same({ "traits", 0 }, { companion.status().mode, pins() })
    assert.same({ OVER_SWIFT, "off Swift" }, touch.host_lines(rig, from))
    -- Nothing is hovered any more: the next finger elsewhere leaves nothing.
    touch.send(rig, touch.tap(rig, 600, 600))
    assert.same({ OVER_SWIFT, "off Swift" }, touch.host_lines(rig, from))
  end)

  it("lets a waiting request silence the menu while the last tab chosen decides", function()
    local from = #rig.lines + 1
    local records = touch.tab(rig, 2)
    for _, list in ipairs({ touch.tap(rig, SWIFT[1], SWIFT[2]), touch.tab(rig, 3) }) do
      for _, record in ipairs(list) do
        records[#records + 1] = record
      end
    end
    touch.send(rig, records)
    assert.equal("inventory", companion.status().mode)
    assert.same({}, touch.host_lines(rig, from))
  end)

  it("merges moves of one finger into one entry and stops at the 129th record", function()
    hold()
    for i = 1, 5 do
      companion.dispatch(gesture("move", { i, i }))
    end
    companion.dispatch(gesture("move", { 9, 9 }, { pointer_id = 1 }))
    assert.equal(2, companion.status().queued)
    start()
    hold()
    for i = 1, 128 do
      companion.dispatch(gesture(i % 2 == 0 and "move" or "down", { i, i }))
    end
    assert.is_false(companion.status().failed)
    companion.dispatch(gesture("down", { 0, 0 }))
    assert.is_true(companion.status().failed)
    assert.equal("dual screen disabled: companion pointer queue overflow", rig.lines[#rig.lines])
  end)

  it("drops records that are not gestures, and modes that are not modes", function()
    hold()
    companion.dispatch(42)
    companion.dispatch(gesture("mode", { 0, 0 }, { mode = "shrine" }))
    assert.same(
      { 0, "dual screen gesture ignored: not a record (number)" },
      { companion.status().queued, rig.lines[#rig.lines] }
    )
  end)

  it("lets a barrier drop a queued up, and clears the hover in the next pass", function()
    local from = #rig.lines + 1
    hold()
    assert.equal(0, companion.status().pointerId)
    companion.dispatch(gesture("up", SWIFT))
    companion.dispatch({ kind = "cancel", pointer_id = -1, zone = "none" })
    assert.same({ 1, nil }, { companion.status().queued, companion.status().pointerId })
    release()
    -- The up never pressed Swift, and the pass after the barrier left its hover.
    assert.same({ 0, { OVER_SWIFT, "off Swift" } }, { pins(), touch.host_lines(rig, from) })
  end)

  it("writes the input-wait line for records that waited, twelve times at most", function()
    hold()
    for _ = 1, 14 do
      companion.dispatch(gesture("move", { 600, 600 }, { pointer_id = 5 }))
      companion.dispatch(gesture("up", { 600, 600 }, { pointer_id = 5 }))
    end
    companion.dispatch(gesture("up", { 600, 600 }))
    rig.now = 0.25
    release(10)
    local waits = views.lines(rig, "^dual screen input wait")
    assert.equal(12, #waits)
    assert.equal("dual screen input wait: kind=move lua_age=0.250 queued=28", waits[1])
  end)

  it(
    "requests a mode with select, and refuses unknown modes and a switched-off companion",
    function()
      assert.has_error(function()
        companion.select("shrine")
      end, "unknown companion mode")
      assert.is_nil(companion.select("arcana"))
      views.settle(rig)
      assert.equal("arcana", companion.status().mode)
      rig.bridge.enabled = false
      assert.is_false(companion.select("gifts"))
      rig.bridge.enabled = true
      views.settle(rig)
      assert.equal("arcana", companion.status().mode)
    end
  )

  it("hits buttons by their hit sizes, edges included, the later-created of two on top", function()
    -- Each tap lands in the arcana view; what it hit shows in what the host saw.
    local tab_x, tab_y = data.tab_centre(1)
    local half_w, half_h = data.tab_half()
    local cases = {
      { SWIFT[1], SWIFT[2], "menu", { OVER_SWIFT } },
      { SWIFT[1] + BOON.width / 2, SWIFT[2] - BOON.height / 2, "menu", { OVER_SWIFT } },
      { SWIFT[1] + BOON.width / 2 + 0.5, SWIFT[2], "menu", {} },
      { tab_x + half_w, tab_y + half_h, "chrome", { "mode traits" } },
      { SECOND_TAB[1], SECOND_TAB[2] + half_h - 8, "menu", {} },
      { SWIFT[1], SWIFT[2], "chrome", {} },
      { SHRINE[1] + CATEGORY.width / 2, SHRINE[2] - CATEGORY.height / 2, "menu", { "category 2" } },
    }
    for i, case in ipairs(cases) do
      start()
      companion.select("arcana")
      views.settle(rig)
      local from = #rig.lines + 1
      touch.send(rig, touch.tap(rig, case[1], case[2], { zone = case[3] }))
      views.settle(rig)
      local seen = touch.host_lines(rig, from)
      if companion.status().mode ~= "arcana" then
        seen[#seen + 1] = "mode " .. companion.status().mode
      end
      assert.same(case[4], seen, i)
    end
    -- A resource button created after Swift, over it.
    start(
      nil,
      [[
      OverBaseOpen = OpenTraitScreen
      function OpenTraitScreen(args)
        local screen = OverBaseOpen(args)
        local over = CreateScreenComponent({ Name = "ResourceButton", Group = "Menu", X = 150, Y = 300 })
        over.ResourceData = { Name = "Seed" }
        over.OnMouseOverFunctionName = "OnInventoryResourceHover"
        DebugPrint({ Value = over.Id })
        return screen
      end
    ]]
    )
    local function down_at(x)
      local from = #rig.lines + 1
      touch.send(rig, { gesture("down", { x, 300 }), gesture("up", { 600, 600 }) })
      -- What the finger came over, past what it left.
      for _, line in ipairs(touch.host_lines(rig, from)) do
        if not line:find("^off ") then
          return line
        end
      end
    end
    local over
    for _, record in ipairs(rig.prints) do
      over = over or record.Value
    end
    assert.equal("hover Seed", down_at(150))
    -- The engine's position comes first.
    rig.engine.objects[over].x = 700
    assert.same({ OVER_SWIFT, "hover Seed" }, { down_at(150), down_at(700) })
  end)

  describe("a category tap", function()
    -- The inventory's opener adds a category button at 500, 120 for category ExtraCategory, and
    -- the seed's button hovers.
    before_each(function()
      start(
        nil,
        [[
        ExtraBaseOpen = OpenInventoryScreen
        function OpenInventoryScreen(args)
          local screen = ExtraBaseOpen(args)
          if ExtraCategory ~= nil then
            local tab = CreateScreenComponent({ Name = "CategoryTab", Group = "Menu", X = 500, Y = 120 })
            tab.CategoryIndex = ExtraCategory
          end
          local seed = screen.ResourceButtons.Seed
          if seed ~= nil then
            seed.OnMouseOverFunctionName = "OnInventoryResourceHover"
          end
          return screen
        end
      ]]
      )
    end)

    local function held(from)
      local out = {}
      for _, fn in ipairs({
        "dualscreen_update_begin",
        "dualscreen_update_end",
        "dualscreen_update_abort",
      }) do
        out[#out + 1] = #touch.bridge(rig, fn, from)
      end
      return out
    end

    it("changes the category inside a held update of the generation on screen", function()
      local from, lines = #rig.bridge_calls + 1, #rig.lines + 1
      local epoch = companion.status().generation
      touch.send(rig, touch.tap(rig, SHRINE[1], SHRINE[2]))
      assert.same({ "category 2" }, touch.host_lines(rig, lines))
      assert.equal(2, views.screen(rig).ActiveCategoryIndex)
      local ended = touch.bridge(rig, "dualscreen_update_end", from)[1]
      assert.same({ epoch, "token" .. rig.tokens }, { ended[1], ended[2] })
      assert.same({ 1, 1, 0 }, held(from))
      assert.equal(epoch, companion.status().generation)
    end)

    it("does nothing without a token, and begins nothing in the gift view", function()
      rig.bridge.update_begin = false
      local from, lines = #rig.bridge_calls + 1, #rig.lines + 1
      touch.send(rig, touch.tap(rig, SHRINE[1], SHRINE[2]))
      assert.same({ {}, 1, nil }, {
        touch.host_lines(rig, lines),
        views.screen(rig).ActiveCategoryIndex,
        companion.status().pointerId,
      })
      assert.same({ 1, 0, 0 }, held(from))
      rig.bridge.update_begin = "token"
      rig.G.ExtraCategory = 1
      companion.select("gifts")
      views.settle(rig)
      from = #rig.bridge_calls + 1
      touch.send(rig, touch.tap(rig, 500, 120))
      assert.same({ 0, 0, 0 }, held(from))
      assert.same({ "gifts", false }, { companion.status().mode, companion.status().failed })
    end)

    it("runs the inventory's display in the inventory, where a resource tap hovers", function()
      -- The inventory view keeps two of the template's three categories.
      rig.G.ExtraCategory = 2
      companion.select("inventory")
      views.settle(rig)
      local from = #rig.lines + 1
      touch.send(rig, touch.tap(rig, 100, 300))
      assert.same({ "hover Seed" }, touch.host_lines(rig, from))
      touch.send(rig, touch.tap(rig, 500, 120))
      assert.same({ "hover Seed", "category 2" }, touch.host_lines(rig, from))
      assert.equal(2, views.screen(rig).ActiveCategoryIndex)
    end)

    it("aborts the held update when the display raises, and disables the companion", function()
      rig.G.CategoryFault = "raise"
      local from = #rig.bridge_calls + 1
      touch.send(rig, touch.tap(rig, SHRINE[1], SHRINE[2]))
      assert.same({ 1, 0, 1 }, held(from))
      assert.is_true(companion.status().failed)
      assert.truthy(rig.lines[#rig.lines]:find("category display failed", 1, true))
    end)

    it("aborts the held update when the generation moves while the display waits", function()
      rig.G.CategoryWait = 1
      local from = #rig.bridge_calls + 1
      for _, record in ipairs(touch.tap(rig, SHRINE[1], SHRINE[2])) do
        rig.gestures[#rig.gestures + 1] = record
      end
      views.frame(rig)
      assert.same({ 1, 0, 0 }, held(from))
      companion.close()
      assert.same({}, rig.step())
      assert.same({ 1, 0, 1 }, held(from))
      assert.is_false(companion.status().failed)
    end)
  end)
end)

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
        touch.tap(rig, SWIFT[1], SWIFT[2], { generation = S.generation - 1 }),
        touch.tap(rig, "left", SWIFT[2]),
      }
      for i, records in ipairs(cases) do
        touch.send(rig, records)
        assert.same({ 0, nil, false }, { pins(), S.activePointer, companion.status().failed }, i)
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
      gesture("move", { 457.5, 1032 }, { zone = "chrome" }),
      gesture("up", { 457.5, 1032 }, { zone = "chrome" }),
    })
    assert.same({ "traits", 0 }, { companion.status().mode, pins() })
    assert.same({ "over Swift 0.27", "off Swift" }, touch.host_lines(rig, from))
    assert.is_nil(S.hovered)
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
    S.busy = true
    for i = 1, 5 do
      companion.dispatch(gesture("move", { i, i }))
    end
    companion.dispatch(gesture("move", { 9, 9 }, { pointer_id = 1 }))
    assert.equal(2, #S.queue)
    assert.equal(5, S.queue[1].x)
    S.queue = {}
    for i = 1, 128 do
      companion.dispatch(gesture(i % 2 == 0 and "move" or "down", { i, i }))
    end
    assert.is_false(companion.status().failed)
    companion.dispatch(gesture("down", { 0, 0 }))
    assert.is_true(companion.status().failed)
    assert.equal("dual screen disabled: companion pointer queue overflow", rig.lines[#rig.lines])
  end)

  it("drops records that are not gestures, and modes that are not modes", function()
    S.busy = true
    companion.dispatch(42)
    companion.dispatch(gesture("mode", { 0, 0 }, { mode = "shrine" }))
    assert.same(
      { 0, "dual screen gesture ignored: not a record (number)" },
      { #S.queue, rig.lines[#rig.lines] }
    )
  end)

  it("lets a barrier drop a queued up, and clears the hover in the next pass", function()
    touch.send(rig, { gesture("down", SWIFT) })
    assert.equal(SWIFT[1], S.pressed.X)
    S.busy = true
    companion.dispatch(gesture("up", SWIFT))
    companion.dispatch({ kind = "cancel", pointer_id = -1, zone = "none" })
    assert.same({ "cancel", -1 }, { S.queue[1].kind, S.queue[1].pointer_id })
    assert.same({ 1, nil, nil }, { #S.queue, S.pressed, S.activePointer })
    S.busy = false
    views.settle(rig)
    assert.same({ 0, nil }, { pins(), S.hovered })
  end)

  it("writes the input-wait line for records that waited, twelve times at most", function()
    S.busy = true
    for _ = 1, 14 do
      companion.dispatch(gesture("move", { 600, 600 }, { pointer_id = 5 }))
      companion.dispatch(gesture("up", { 600, 600 }, { pointer_id = 5 }))
    end
    companion.dispatch(gesture("up", { 600, 600 }))
    rig.now = 0.25
    S.busy = false
    views.settle(rig, 10)
    local waits = {}
    for _, line in ipairs(rig.lines) do
      if line:find("^dual screen input wait") then
        waits[#waits + 1] = line
      end
    end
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
      assert.is_nil(S.requested)
    end
  )

  it("hits buttons by their hit sizes, edges included, the later-created of two on top", function()
    local E = S.env.E
    local hit = rig.ctx.hitTest
    local swift = S.screen.TraitComponents.Swift
    local cases = {
      { 150, 300, "menu", swift },
      { 150 + 37, 300 - 37, "menu", swift },
      { 150 + 37.5, 300, "menu", nil },
      { 152.5 + 140.5, 1032 + 36, "chrome", S.tabButtons[1] },
      { 457.5, 1060, "menu", nil },
      { 150, 300, "chrome", nil },
      { 400 + 50, 120 - 35, "menu", S.screen.Components.Category2 },
    }
    for i, case in ipairs(cases) do
      assert.equal(case[4], hit(case[1], case[2], case[3]), i)
    end
    local over =
      E.CreateScreenComponent({ Name = "ResourceButton", Group = "Menu", X = 150, Y = 300 })
    over.ResourceData = { Name = "Seed" }
    assert.equal(over, hit(150, 300, "menu"))
    -- The engine's position comes first.
    rig.engine.objects[over.Id].x = 700
    assert.same({ swift, over }, { hit(150, 300, "menu"), hit(700, 300, "menu") })
  end)

  describe("a category tap", function()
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
      local from, lines, epoch = #rig.bridge_calls + 1, #rig.lines + 1, S.generation
      touch.send(rig, touch.tap(rig, SHRINE[1], SHRINE[2]))
      assert.same({ "category 2" }, touch.host_lines(rig, lines))
      assert.equal(2, S.screen.ActiveCategoryIndex)
      local ended = touch.bridge(rig, "dualscreen_update_end", from)[1]
      assert.same({ epoch, "token" .. rig.tokens }, { ended[1], ended[2] })
      assert.same({ 1, 1, 0 }, held(from))
      assert.equal(epoch, S.generation)
    end)

    it("does nothing without a token, and begins nothing in the gift view", function()
      rig.bridge.update_begin = false
      local from, lines = #rig.bridge_calls + 1, #rig.lines + 1
      touch.send(rig, touch.tap(rig, SHRINE[1], SHRINE[2]))
      assert.same(
        { {}, 1, nil },
        { touch.host_lines(rig, lines), S.screen.ActiveCategoryIndex, S.activePointer }
      )
      assert.same({ 1, 0, 0 }, held(from))
      rig.bridge.update_begin = "token"
      companion.select("gifts")
      views.settle(rig)
      local button =
        S.env.E.CreateScreenComponent({ Name = "CategoryTab", Group = "Menu", X = 500, Y = 120 })
      button.CategoryIndex = 1
      from = #rig.bridge_calls + 1
      touch.send(rig, touch.tap(rig, 500, 120))
      assert.same({ 0, 0, 0 }, held(from))
      assert.same({ "gifts", false }, { companion.status().mode, companion.status().failed })
    end)

    it("runs the inventory's display in the inventory, where a resource tap hovers", function()
      companion.select("inventory")
      views.settle(rig)
      local button =
        S.env.E.CreateScreenComponent({ Name = "CategoryTab", Group = "Menu", X = 500, Y = 120 })
      -- The inventory view keeps two of the template's three categories.
      button.CategoryIndex = 2
      local seed = rig.ctx.hitTest(100, 300, "menu")
      seed.OnMouseOverFunctionName = "OnInventoryResourceHover"
      local from = #rig.lines + 1
      touch.send(rig, touch.tap(rig, 100, 300))
      assert.equal(seed, S.hovered)
      touch.send(rig, touch.tap(rig, 500, 120))
      assert.same({ "hover Seed", "category 2" }, touch.host_lines(rig, from))
      assert.same({ 2, nil }, { S.screen.ActiveCategoryIndex, S.hovered })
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

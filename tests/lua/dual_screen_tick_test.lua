local companion_rig = require("tests.lua.support.companion_rig")
local probe = require("tests.lua.support.companion_probe")
local touch = require("tests.lua.support.companion_touch")
local views = require("tests.lua.support.companion_views")

local P = companion_rig.H.primitives

describe("companion tick", function()
  local rig, companion, swift

  before_each(function()
    rig = views.install(companion_rig.new())
    swift = views.trait("Swift")
    rig.G.CurrentRun.Hero.Traits = { swift, views.trait("Sturdy") }
    companion = rig.install()
  end)

  local function causes()
    local out = {}
    for _, line in ipairs(views.summaries(rig)) do
      out[#out + 1] = line:match("cause=(%S+)") .. " shell=" .. line:match("shell=(%S+)")
    end
    return out
  end

  local function later(seconds)
    rig.now = rig.now + (seconds or 0.5)
  end

  -- The id of the tab leading the tab bar.
  local function first_tab()
    local tab = rig.named("TabButton")[1]
    return tab and tab.id
  end

  -- Gestures that do not merge, polled while the switch thread is never run, until the
  -- pointer queue overflows; returns the threads that existed before the overflowing tick.
  local function flood()
    for i = 1, 200 do
      rig.gestures[#rig.gestures + 1] = touch.record(rig, i % 2 == 0 and "move" or "down", i, i)
    end
    local threads
    for _ = 1, 20 do
      threads = #rig.threads
      companion.tick()
      if companion.status().failed then
        return threads
      end
    end
  end

  -- Reinstalls the companion with a host thread starter that runs threads while `threads.mode`
  -- is "run", keeps them unstarted in `threads` for "keep", and raises for "fail".
  local function thread_starter()
    local threads = { mode = "run" }
    rig = views.install(companion_rig.new())
    swift = views.trait("Swift")
    rig.G.CurrentRun.Hero.Traits = { swift, views.trait("Sturdy") }
    local functions = rig.snapshot()
    local start = functions.StartThread
    functions.StartThread = function(fn, ...)
      if threads.mode == "keep" then
        threads[#threads + 1] = table.pack(fn, ...)
      elseif threads.mode == "fail" then
        error("no threads left")
      else
        return start(fn, ...)
      end
    end
    companion = rig.install(functions)
    return threads
  end

  local function called(fn)
    local n = 0
    for _, call in ipairs(rig.bridge_calls) do
      n = n + (call.fn == fn and 1 or 0)
    end
    return n
  end

  it("describes values for signatures, skipping anchors and cutting at depth", function()
    -- A change to a live field of a trait whose details are shown refreshes them in place,
    -- when the field's description (four levels deep) sees it.
    local function base()
      return {
        a = 1,
        x = { y = { z = { w = { v = 1 } } } },
        SomeId = 7,
        Screen = { a = 1 },
        Ordered = { 1 },
        [true] = 1,
        list = { 1, 2 },
      }
    end
    local cases = {
      {
        "a top-level value",
        true,
        function(d)
          d.a = 2
        end,
      },
      {
        "a value at the fourth level",
        true,
        function(d)
          d.x.y.z.w = 2
        end,
      },
      {
        "a value below the fourth level",
        false,
        function(d)
          d.x.y.z.w.v = 2
        end,
      },
      {
        "an id",
        false,
        function(d)
          d.SomeId = 8
        end,
      },
      {
        "a screen link",
        false,
        function(d)
          d.Screen.a = 2
        end,
      },
      {
        "an ordered list",
        false,
        function(d)
          d.Ordered[1] = 2
        end,
      },
      {
        "a value under a key that is no name",
        false,
        function(d)
          d[true] = 2
        end,
      },
      {
        "a list entry",
        true,
        function(d)
          d.list[2] = 3
        end,
      },
      {
        "the same values built anew",
        false,
        function(d)
          d.list = { 1, 2 }
        end,
      },
    }
    for _, case in ipairs(cases) do
      rig = views.install(companion_rig.new())
      swift = views.trait("Swift", { ExtractedData = base() })
      rig.G.CurrentRun.Hero.Traits = { swift, views.trait("Sturdy") }
      rig.script([[function SetTraitTextData(trait, args)
        DebugPrint({ Text = "text data" })
      end]])
      companion = rig.install()
      views.settle(rig)
      touch.send(rig, touch.tap(rig, 150, 300))
      local lines = #rig.lines + 1
      case[3](swift.ExtractedData)
      later()
      views.frame(rig)
      assert.equal(case[2], #touch.host_lines(rig, lines) > 0, case[1])
    end
  end)

  it("writes one summary line per committed switch", function()
    views.settle(rig)
    local line = views.summaries(rig)[1]
    assert.truthy(
      line:find(
        "^dual screen refresh: cause=start mode=traits lua_game_duration=0%.%d%d%d shell=false "
          .. "ms=destroy:%d+%.%d,groups:%d+%.%d,env:%d+%.%d,bg:%d+%.%d,content:%d+%.%d,tabs:%d+%.%d,total:%d+%.%d "
          .. "copies=snapshot:%d+,total:%d+,static:%d+ helpers=hit:%d+,miss:%d+ "
          .. "objects=destroyed:0,owned:%d+ alloc_kb=%-?%d+$"
      ),
      line
    )
    rig.native.dualscreen_clock = nil
    companion.select("arcana")
    views.frame(rig) -- the switch waits inside the trait screen's opener
    rig.now = rig.now + 0.25
    views.settle(rig)
    assert.truthy(views.summaries(rig)[2]:find("lua_game_duration=0.250 ", 1, true))
    assert.truthy(
      views
        .summaries(rig)[2]
        :find("ms=destroy:na,groups:na,env:na,bg:na,content:na,tabs:na,total:na", 1, true)
    )
  end)

  it("updates a use counter in place and switches, keeping the shell, when it runs out", function()
    rig = views.install(companion_rig.new())
    swift = views.trait("Swift")
    rig.G.CurrentRun.Hero.Traits = { swift, views.trait("Sturdy") }
    rig.script([[function SetTraitTextData(trait, args)
      DebugPrint({ Text = "text data " .. tostring(trait.Uses) })
    end]])
    companion = rig.install()
    views.settle(rig)
    local shell = first_tab()
    -- Swift's details are shown: a tap pins it.
    touch.send(rig, touch.tap(rig, 150, 300))
    assert.equal(1, companion.status().pins)
    local from, lines = #rig.engine.calls + 1, #rig.lines + 1
    swift.Uses, swift.RemainingUses = 1, 1
    later()
    views.frame(rig)
    local texts = {}
    for _, call in ipairs(rig.calls(P.text_modify, from)) do
      texts[#texts + 1] = call.args.Text
    end
    assert.same(
      { 1, { "text data 1" }, { "1" } },
      { #views.summaries(rig), touch.host_lines(rig, lines), texts }
    )
    swift.Uses, swift.RemainingUses = 0, 0
    later()
    views.settle(rig)
    assert.same({ "start shell=false", "visible-structure shell=true" }, causes())
    assert.equal(shell, first_tab())
  end)

  it("updates shown counts in place and switches when a resource appears or goes", function()
    views.settle(rig)
    companion.select("inventory")
    views.settle(rig)
    local from = #rig.engine.calls + 1
    rig.G.GameState.Resources.Seed = 5
    later()
    views.frame(rig)
    local texts = rig.calls(P.set_text, from)
    assert.same(
      { 1, "5", false },
      { #texts, texts[1].args.Text, texts[1].args.AutoSetDataProperties }
    )
    assert.same({ 1, 2 }, { rig.calls(P.alpha, from)[1].args.Fraction, #views.summaries(rig) })
    rig.G.GameState.Resources.Bulb = 1
    later()
    views.settle(rig)
    assert.same(
      { "start shell=false", "mode shell=true", "visible-structure shell=true" },
      causes()
    )
  end)

  it("waits with a structural switch until the finger is lifted and the queue is empty", function()
    views.settle(rig)
    -- A finger is down on Swift.
    rig.gestures[1] = touch.record(rig, "down", 150, 300)
    views.frame(rig)
    views.frame(rig)
    assert.equal(0, companion.status().pointerId)
    rig.G.CurrentRun.Hero.Traits[3] = views.trait("Keen")
    later()
    views.frame(rig)
    later()
    views.frame(rig)
    assert.equal(1, #views.summaries(rig))
    rig.gestures[1] = touch.record(rig, "up", 600, 600)
    views.frame(rig)
    later()
    views.settle(rig)
    assert.same({ "start shell=false", "visible-structure shell=true" }, causes())
  end)

  it("rebuilds the shell on a room change", function()
    views.settle(rig)
    local shell = first_tab()
    rig.G.CurrentRun.CurrentRoom = { Name = "Second" }
    views.settle(rig)
    assert.same({ "start shell=false", "room-lifecycle shell=false" }, causes())
    assert.is_nil(rig.engine.objects[shell])
    assert.are_not.equal(shell, first_tab())
  end)

  describe("held updates", function()
    it("keep the picture and the request when begin is refused, and still run input", function()
      rig = touch.install(companion_rig.new())
      rig.G.CurrentRun.Hero.Traits = { views.trait("Swift"), views.trait("Sturdy") }
      companion = rig.install()
      views.settle(rig)
      rig.bridge.update_begin = false
      local destroys = #rig.calls(P.destroy)
      companion.select("arcana")
      rig.G.CurrentRun.CurrentRoom = { Name = "Second" }
      local from = #rig.lines + 1
      rig.gestures[1] = touch.record(rig, "down", 150, 300)
      views.frame(rig)
      views.frame(rig)
      assert.same({ "traits", true, destroys }, {
        companion.status().mode,
        companion.status().enabled,
        #rig.calls(P.destroy),
      })
      -- The input pass ran in the generation on screen.
      -- The input pass ran and took the finger (the waiting request silences the menu).
      assert.same({ 0, {} }, { companion.status().queued, touch.host_lines(rig, from) })
      rig.bridge.update_begin = "token"
      views.settle(rig)
      assert.equal("arcana", companion.status().mode)
    end)

    it("close the companion when end is refused, and the next tick starts afresh", function()
      views.settle(rig)
      rig.bridge.update_end = false
      companion.select("arcana")
      views.frame(rig)
      views.frame(rig)
      assert.same(
        { false, 0, 1 },
        { companion.status().enabled, companion.status().owned, called("dualscreen_update_abort") }
      )
      rig.bridge.update_end = true
      views.settle(rig)
      assert.same({ "start shell=false", "start shell=false" }, causes())
      assert.equal("arcana", companion.status().mode)
    end)

    it("abort an update whose thread the host killed, before blanking, and only once", function()
      local started = thread_starter()
      views.settle(rig)
      -- The host never runs the switch thread, as a map load kills it before it wakes.
      started.mode = "keep"
      companion.select("arcana")
      views.frame(rig)
      assert.same({ 1, 1 }, { #started, called("dualscreen_update_begin") })
      local mark = #rig.bridge_calls
      rig.load_map("Next", { "map", "hud" })
      companion.tick()
      local function held_and_blank()
        local order = {}
        for i = mark + 1, #rig.bridge_calls do
          local fn = rig.bridge_calls[i].fn
          if fn:match("^dualscreen_update_") or fn == "dualscreen_clear" then
            order[#order + 1] = fn
          end
        end
        return order
      end
      assert.same({ "dualscreen_update_abort", "dualscreen_clear" }, held_and_blank())
      -- A thread that wakes after all leaves the token it began with alone.
      local job = started[1]
      job[1](table.unpack(job, 2, job.n))
      views.settle(rig)
      assert.same(
        { "dualscreen_update_abort", "dualscreen_clear" },
        { held_and_blank()[1], held_and_blank()[2] }
      )
      assert.equal(1, called("dualscreen_update_abort"))
      assert.equal(0, called("dualscreen_update_end"))
    end)

    it("never replace a shown content view without the update functions", function()
      rig.native.dualscreen_update_abort = nil
      views.settle(rig)
      companion.select("arcana")
      rig.G.CurrentRun.CurrentRoom = { Name = "Second" }
      for _ = 1, 4 do
        views.frame(rig)
      end
      assert.same(
        { "traits", true, 1 },
        { companion.status().mode, companion.status().enabled, #causes() }
      )
    end)
  end)

  it("writes no summary after the fortieth", function()
    for i = 1, 41 do
      companion.select(i % 2 == 0 and "arcana" or "traits")
      views.settle(rig)
    end
    assert.same({ 41, 40 }, { called("dualscreen_groups"), #views.summaries(rig) })
  end)

  describe("content epoch", function()
    it("counts a negative, fractional or non-number epoch as none and shows the shell", function()
      views.settle(rig)
      for _, epoch in ipairs({ -1, 1.5, "2", 0 / 0 }) do
        rig.bridge.content_epoch = epoch
        views.settle(rig)
        assert.same({ true, false }, { companion.status().enabled, companion.status().content })
        assert.is_nil(companion.status().contentEpoch)
      end
      assert.same({ "start shell=false", "start shell=false" }, causes())
    end)

    it("closes on a new epoch, forgets the saved views and requests the package again", function()
      -- The trait view is left on its shrine category, which its saved view keeps through a
      -- room's rebuild.
      rig.G.GameState.Flags.ShrineOpen = true
      views.settle(rig)
      views.screen(rig).ActiveCategoryIndex = 2
      rig.G.CurrentRun.CurrentRoom = { Name = "Second" }
      views.settle(rig)
      assert.equal("Shrine", companion.status().category)
      rig.bridge.content_epoch = 2
      views.settle(rig)
      assert.same({ "HubArt", "HubArt", "HubArt" }, rig.packages)
      assert.same({ 2, "start shell=false" }, { companion.status().contentEpoch, causes()[3] })
      assert.equal("Traits", companion.status().category)
    end)
  end)

  it("closes whatever exists when switched off and does nothing after", function()
    views.settle(rig)
    rig.bridge.enabled = false
    views.frame(rig)
    local calls = #rig.bridge_calls
    views.frame(rig)
    assert.same(
      { false, 0, calls + 1 },
      { companion.status().enabled, companion.status().owned, #rig.bridge_calls }
    )
  end)

  describe("keeps going on what it can trust", function()
    it(
      "closes a shell switch whose canvas is refused instead of counting it as committed",
      function()
        rig.bridge.content_ready = false
        companion.select("inventory")
        -- The frame call publishes; the switch thread is refused.
        rig.bridge.canvas = function()
          local _, main = coroutine.running()
          return main
        end
        views.frame(rig)
        assert.same({ false, 0, 0 }, {
          companion.status().enabled,
          companion.status().owned,
          #views.summaries(rig),
        })
        -- Nothing was committed: a new map starts from the trait view.
        rig.load_map("Next", { "map", "hud" })
        companion.tick()
        assert.equal("traits", companion.status().mode)
      end
    )

    it("commits no switch that failed, even without a held update", function()
      -- A switch abandoned once its own generation exists: the host's opener closes the
      -- companion under it.
      rig = probe.new()
      rig.bridge.content_ready = false
      probe.show(rig, "")
      companion = rig.companion
      rig.bridge.content_ready = true
      rig.on_print = function(args)
        if args.Screen ~= nil then
          companion.close()
        end
      end
      local generation = companion.status().generation
      companion.select("inventory")
      views.settle(rig)
      -- Closed: not running, a later generation, and no summary for the switch.
      assert.same(
        { false, false, 1 },
        { companion.status().busy, companion.status().enabled, #views.summaries(rig) }
      )
      assert.is_true(companion.status().generation > generation)
      rig.load_map("Next", { "map", "hud" })
      companion.tick()
      assert.equal("traits", companion.status().mode)
    end)

    it("schedules nothing once a queue overflow stopped the companion during the tick", function()
      local threads = flood()
      -- The start switch scheduled before stays the only thread.
      assert.same({ true, threads }, { companion.status().failed, #rig.threads })
      assert.equal("dual screen disabled: companion pointer queue overflow", rig.lines[#rig.lines])
    end)

    it("does nothing at all once disabled, not even at a map load", function()
      views.settle(rig)
      companion.select("arcana")
      flood()
      assert.is_true(companion.status().failed)
      local calls = #rig.bridge_calls
      rig.load_map("Next", { "map", "hud" })
      views.frame(rig)
      assert.equal(calls, #rig.bridge_calls)
    end)

    it(
      "closes when content goes away under a waiting input pass and shows the shell at once",
      function()
        rig = touch.install(companion_rig.new())
        rig.G.CurrentRun.Hero.Traits = { views.trait("Swift"), views.trait("Sturdy") }
        companion = rig.install()
        views.settle(rig)
        -- The input pass waits in the hover callback of a finger down on Swift.
        rig.G.HoverWait = 1
        rig.gestures[1] = touch.record(rig, "down", 150, 300)
        views.frame(rig)
        assert.is_true(companion.status().busy)
        rig.bridge.content_ready = false
        companion.tick()
        assert.same({ true, false }, { companion.status().busy, companion.status().content })
        assert.equal(3, #rig.threads) -- the start switch, the pass, and the shell switch
        rig.G.HoverWait = nil
        views.settle(rig)
        assert.same({ true, false }, { companion.status().enabled, companion.status().content })
        assert.same({ "start shell=false", "start shell=false" }, causes())
      end
    )

    it(
      "counts a raising content-ready answer as not ready while a map change is waited out",
      function()
        views.settle(rig)
        rig.load_map("Next", { "map", "hud" })
        rig.bridge.content_ready = function()
          error("bridge broke")
        end
        local from = #rig.bridge_calls + 1
        assert.has_no_error(companion.tick)
        -- The tick stopped at the map change: it never asked whether it is switched on.
        for i = from, #rig.bridge_calls do
          assert.are_not.equal("dualscreen_enabled", rig.bridge_calls[i].fn)
        end
        rig.bridge.content_ready = true
        views.settle(rig)
        assert.same({ true, "start shell=false" }, { companion.status().enabled, causes()[2] })
      end
    )

    it("drops the held update when the host cannot start the switch thread", function()
      local threads = thread_starter()
      views.settle(rig)
      threads.mode = "fail"
      -- A new trait: the view must be rebuilt.
      rig.G.CurrentRun.Hero.Traits[3] = views.trait("Keen")
      later()
      views.frame(rig)
      assert.same(
        { 1, true, false },
        { called("dualscreen_update_abort"), companion.status().failed, companion.status().busy }
      )
    end)

    it("lets a switch that the host starts a frame later run to its end", function()
      companion.tick()
      companion.tick()
      companion.tick()
      assert.equal(1, #rig.threads)
      views.settle(rig)
      assert.same({ true, { "start shell=false" } }, { companion.status().enabled, causes() })
    end)
  end)
end)

local parts = require("tests.lua.support.loader_rig")
local fake_host = require("tests.lua.support.fake_host")

local TIMEOUT_FILE = "/mods/install-panel-timeout"
local OFF_MARKER = "/mods/install-panel.off"

-- opts: timeout (text of install-panel-timeout, nil for no file), off (the marker exists).
local function build(opts)
  opts = opts or {}
  local files = {}
  if opts.timeout ~= nil then
    files[TIMEOUT_FILE] = opts.timeout
  end
  if opts.off then
    files[OFF_MARKER] = ""
  end
  local h
  local w = parts.parts({
    parts = { "install_panel" },
    files = files,
    setup = function(G, host)
      h = fake_host.install(G, host)
    end,
  })
  w.h = h
  w.screens = w.L.INSTALL_SCREENS
  return w
end

local function ticks(tick, n)
  for _ = 1, n do
    tick()
  end
end

local function armed(seconds)
  return "[info] install panel: watcher armed (cursor re-teleport at 0.5s, auto-close after "
    .. seconds
    .. "s; 0 = never)"
end

local function opened(name)
  return "[info] install panel: "
    .. name
    .. " open -- moving the gamepad cursor to its confirm button; confirm then dismisses it"
end

describe("install panel: screens", function()
  it("lists the nine install-result screens of the prequel-content profile", function()
    local w = build()
    assert.are.equal(9, #w.screens)
    assert.are.same(w.prequel.install_screens, w.screens)
  end)
end)

describe("install panel: settings", function()
  it("is off with install-panel.off: one line and a tick that does nothing", function()
    local w = build({ off = true, timeout = "0.5" })
    local from = #w.fake.lines + 1
    local tick = w.L.install_panel_watcher()
    assert.are.same(
      { "[info] install panel: install-panel.off present -- watcher off" },
      w.fake.log_since(from)
    )
    w.h.open(w.screens[1])
    ticks(tick, 100)
    assert.are.same({}, w.h.order)
    assert.are.equal(1, #w.fake.log_since(from))
  end)

  local cases = {
    { "no file", nil, "20", 1200 },
    { "a whole number with whitespace", " 1 \n\t", "1", 60 },
    { "text that is not a number", "soon", "20", 1200 },
    { "digits broken by whitespace", "1 5", "15", 900 },
    { "zero", "0", "0", nil },
    { "a negative number", "-3", "-3", nil },
    { "half a second", "0.5", "0.5", 30 },
    { "an overflowing number", "1e999", "20", 1200 },
    { "a leading byte-order mark", "\239\187\1910.5\n", "0.5", 30 },
  }
  for _, case in ipairs(cases) do
    it("reads the timeout from " .. case[1], function()
      local w = build({ timeout = case[2] })
      local from = #w.fake.lines + 1
      local tick = w.L.install_panel_watcher()
      assert.are.same({ armed(case[3]) }, w.fake.log_since(from))
      w.h.open(w.screens[2])
      local frames = (case[4] or 1200) + 200
      local started_at
      for frame = 1, frames do
        tick()
        if started_at == nil and w.h.order[#w.h.order] == "thread_start" then
          started_at = frame
        end
      end
      assert.are.equal(case[4], started_at)
      -- The re-teleport happens whether or not the panel is ever closed.
      assert.are.equal(1, #w.h.teleports)
    end)
  end
end)

describe("install panel: the tick", function()
  it("re-teleports the cursor at frame 30 with a forced use-target check", function()
    local w = build({ timeout = "0" })
    local tick = w.L.install_panel_watcher()
    local name = w.screens[1]
    w.h.open(name)
    local from = #w.fake.lines + 1
    ticks(tick, 29)
    assert.are.same({}, w.h.teleports)
    tick()
    local s = w.host.screens
    assert.are.same(
      { { [s.cursor_destination] = 101, [s.cursor_force_check] = true } },
      w.h.teleports
    )
    ticks(tick, 3000)
    assert.are.equal(1, #w.h.teleports)
    assert.are.same({ "teleport" }, w.h.order)
    assert.are.same({ opened(name) }, w.fake.log_since(from))
  end)

  it(
    "with the timeout 0.5 re-teleports and starts the close in the same tick, teleport first",
    function()
      local w = build({ timeout = "0.5" })
      local tick = w.L.install_panel_watcher()
      w.h.open(w.screens[3])
      ticks(tick, 29)
      assert.are.same({}, w.h.order)
      tick()
      assert.are.same({ "teleport", "thread_start" }, w.h.order)
    end
  )

  it("takes the first open install-result screen in list order", function()
    local w = build({ timeout = "0" })
    local tick = w.L.install_panel_watcher()
    local from = #w.fake.lines + 1
    w.h.open(w.screens[9])
    w.h.open(w.screens[4])
    tick()
    assert.are.same({ opened(w.screens[4]) }, w.fake.log_since(from))
  end)

  it("restarts the frame count for a panel that replaces another", function()
    local w = build({ timeout = "1" })
    local tick = w.L.install_panel_watcher()
    local first, second = w.screens[2], w.screens[5]
    w.h.open(first)
    ticks(tick, 20)
    w.G[w.host.screens.open][first] = nil
    w.h.open(second)
    local from = #w.fake.lines + 1
    ticks(tick, 29)
    assert.are.same({}, w.h.order)
    tick()
    assert.are.same({ "teleport" }, w.h.order)
    ticks(tick, 29)
    assert.are.same({ "teleport" }, w.h.order)
    tick()
    assert.are.same({ "teleport", "thread_start" }, w.h.order)
    assert.are.same({ opened(second) }, w.fake.log_since(from))
  end)

  it("logs a panel that leaves and counts afresh when it comes back", function()
    local w = build({ timeout = "0" })
    local tick = w.L.install_panel_watcher()
    local name = w.screens[1]
    w.h.open(name)
    local from = #w.fake.lines + 1
    ticks(tick, 10)
    w.G[w.host.screens.open][name] = nil
    ticks(tick, 5)
    w.h.open(name)
    ticks(tick, 29)
    assert.are.same({}, w.h.teleports)
    tick()
    assert.are.equal(1, #w.h.teleports)
    assert.are.same({
      opened(name),
      "[info] install panel: " .. name .. " closed",
      opened(name),
    }, w.fake.log_since(from))
  end)

  it("ignores an open-screen table that is not a table, and entries that are not tables", function()
    local w = build({ timeout = "0.5" })
    local tick = w.L.install_panel_watcher()
    local from = #w.fake.lines + 1
    w.G[w.host.screens.open] = "closed"
    ticks(tick, 40)
    w.G[w.host.screens.open] = { [w.screens[1]] = true }
    ticks(tick, 40)
    assert.are.same({}, w.h.order)
    assert.are.same({}, w.fake.log_since(from))
  end)

  it("warns about a panel without a confirm button and still closes it at the timeout", function()
    local w = build({ timeout = "1" })
    local tick = w.L.install_panel_watcher()
    local name = w.screens[6]
    w.h.open(name, true)
    local from = #w.fake.lines + 1
    ticks(tick, 60)
    assert.are.same({
      opened(name),
      "[warn] install panel: " .. name .. " has no confirm button -- cursor not moved",
    }, w.fake.log_since(from))
    assert.are.same({ "thread_start" }, w.h.order)
  end)

  it("ignores a failing cursor teleport without a line", function()
    local w = build({ timeout = "0" })
    local tick = w.L.install_panel_watcher()
    w.h.teleport_error = "no such id"
    w.h.open(w.screens[1])
    local from = #w.fake.lines + 1
    ticks(tick, 40)
    assert.are.equal(1, #w.h.teleports)
    assert.are.same({ opened(w.screens[1]) }, w.fake.log_since(from))
  end)

  it("logs an auto-close that cannot start a thread", function()
    local w = build({ timeout = "0.5" })
    local tick = w.L.install_panel_watcher()
    local starter = w.host.globals.thread_start
    w.G[starter] = nil
    w.h.open(w.screens[1])
    local from = #w.fake.lines + 1
    ticks(tick, 30)
    assert.are.same({
      opened(w.screens[1]),
      "[error] install panel: auto-close failed: the thread starter " .. starter .. " is nil",
    }, w.fake.log_since(from))
  end)
end)

describe("install panel: auto-close", function()
  it("closes the panel, resumes its input loop and unfreezes the player", function()
    local w = build({ timeout = "1" })
    local s = w.host.screens
    local tick = w.L.install_panel_watcher()
    local name = w.screens[2]
    local screen = w.h.open(name)
    w.h.run() -- the input loop starts and waits for its event
    assert.are.equal(1, w.h.live_threads())
    local from = #w.fake.lines + 1
    ticks(tick, 60)
    assert.are.same({ "teleport", "thread_start" }, w.h.order)
    assert.is_true(w.h.player_frozen)

    -- Run the host's threads until nothing is left running; the close waits for its fade.
    w.h.run(1)
    tick()
    assert.are.same({}, w.h.thread_errors)
    assert.are.equal(0, w.h.live_threads())
    assert.is_false(w.h.options[s.exclusive_interact])
    assert.is_false(screen.KeepOpen)
    assert.is_false(w.h.cursor_enabled)
    assert.are.same({ s.input_prefix .. name }, w.h.notified)
    assert.are.equal(0, screen.InputResultCount)
    assert.is_nil(w.h.input_blocks[name])
    assert.are.same({ { ids = { 100, 101 }, fade = 0.15 } }, w.h.closed)
    assert.are.same(
      { "teleport", "thread_start", "close_started", "close_ids", "close_finished" },
      w.h.order
    )
    assert.is_nil(w.G[s.open][name])
    assert.is_false(w.h.player_frozen)
    assert.are.same({
      opened(name),
      "[info] install panel: auto-closed " .. name .. " after 1s",
      "[info] install panel: " .. name .. " closed",
    }, w.fake.log_since(from))
  end)

  it("says 0.5s for a half-second timeout", function()
    local w = build({ timeout = "0.5" })
    local tick = w.L.install_panel_watcher()
    local name = w.screens[1]
    w.h.open(name)
    ticks(tick, 30)
    w.h.run(1)
    assert.is_true(w.fake.has_line("[info] install panel: auto-closed " .. name .. " after 0.5s"))
  end)

  it("fires once while the panel stays open after the close started", function()
    local w = build({ timeout = "0.5" })
    local tick = w.L.install_panel_watcher()
    w.h.open(w.screens[1])
    ticks(tick, 500)
    assert.are.same({ "teleport", "thread_start" }, w.h.order)
  end)

  it("runs every close step even when one fails, and logs the failure", function()
    local w = build({ timeout = "0.5" })
    local s = w.host.screens
    w.G[s.notify] = function()
      error("notify broke", 0)
    end
    local tick = w.L.install_panel_watcher()
    local name = w.screens[1]
    w.h.open(name)
    local from = #w.fake.lines + 1
    ticks(tick, 30)
    w.h.run(1)
    assert.are.same({}, w.h.thread_errors)
    assert.is_false(w.h.player_frozen)
    assert.is_nil(w.G[s.open][name])
    assert.are.same({
      opened(name),
      "[error] install panel: auto-close failed: notify broke",
    }, w.fake.log_since(from))
  end)
end)

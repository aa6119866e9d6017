-- A fake host: host-like globals over a fake native table, the engine's script threads on a
-- virtual clock, its screen bindings, a frame function, and the stand-in host's own scripts
-- (examples/content/Scripts/) run over them where a test needs the host's behaviour. Roles are
-- looked up in runtime/host_profile.lua; the engine's own bindings keep the engine's names.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

M.SCRIPTS = "examples/content/Scripts"

-- The host profile, as the runtime reads it.
function M.profile()
  return fake_native.repo_data("mods/runtime/host_profile.lua")
end

-- Host-like globals with a fake native table (made with `opts`) as Q2Mods. Returns the host
-- record h = { fake, native, G, lines, host }; host is opts.host, a host profile the caller has
-- loaded already, else a fresh one.
function M.globals(opts)
  local fake, G = fake_native.state(opts)
  local host = opts and opts.host or M.profile()
  return { fake = fake, native = fake.native, G = G, lines = fake.lines, host = host }
end

-- Resumes thread `t` once, with its arguments the first time.
local function resume(h, t)
  local res
  if t.started then
    res = table.pack(coroutine.resume(t.co))
  else
    t.started = true
    res = table.pack(coroutine.resume(t.co, table.unpack(t.args, 1, t.args.n)))
  end
  if not res[1] then
    h.thread_errors[#h.thread_errors + 1] = tostring(res[2])
  end
  t.dead = coroutine.status(t.co) == "dead"
end

-- The scheduler over `threads` on the virtual clock h.now: run, kill_non_persistent and
-- live_threads.
local function scheduler(h, threads)
  function h.kill_non_persistent()
    local running = coroutine.running()
    for _, t in ipairs(threads) do
      if not t.dead and t.co ~= running and t.started and not t.persistent then
        t.dead = true
        h.killed = h.killed + 1
      end
    end
  end

  -- Runs threads in wake order until none is due within `seconds` (default 0) from now.
  function h.run(seconds)
    local limit = h.now + (seconds or 0)
    while true do
      local next_t
      for _, t in ipairs(threads) do
        if not t.dead and t.wake and t.wake <= limit and (not next_t or t.wake < next_t.wake) then
          next_t = t
        end
      end
      if not next_t then
        break
      end
      h.now = math.max(h.now, next_t.wake)
      resume(h, next_t)
    end
    h.now = limit
  end

  -- One engine frame off the clock: resumes once, in start order, every live thread that is not
  -- waiting for a notification, whatever its wake time. Returns the errors that ended threads in
  -- it.
  function h.step()
    local from = #h.thread_errors
    for _, t in ipairs(threads) do
      if not t.dead and t.wake then
        resume(h, t)
      end
    end
    return { table.unpack(h.thread_errors, from + 1) }
  end

  function h.live_threads()
    local n = 0
    for _, t in ipairs(threads) do
      n = n + (t.dead and 0 or 1)
    end
    return n
  end
end

-- The engine's wait bindings over `threads`: a timed wait wakes at its time, an event wait once
-- notified.
local function waits(h, threads)
  local G = h.G
  local function current(binding)
    local co = coroutine.running()
    for _, t in ipairs(threads) do
      if t.co == co then
        return t
      end
    end
    error(binding .. ": not called from a running host script thread", 3)
  end
  function G.Wait(seconds, tag, persistent)
    local t = current("Wait")
    h.waits[#h.waits + 1] = { seconds = seconds, tag = tag, persistent = persistent }
    t.wake, t.event, t.persistent = h.now + (seconds or 0), nil, persistent
    coroutine.yield()
  end
  function G.WaitForNotify(event, persistent)
    local t = current("WaitForNotify")
    t.wake, t.event, t.persistent = nil, event, persistent
    coroutine.yield()
  end
  G[h.host.screens.notify] = function(event)
    h.notified[#h.notified + 1] = event
    local woken = 0
    for _, t in ipairs(threads) do
      if not t.dead and t.event == event then
        t.wake, t.event, woken = h.now, nil, woken + 1
      end
    end
    return woken
  end
end

-- The engine's thread bindings (ScheduleThread, Wait, WaitForNotify, NotifyWaiters, GetTime,
-- LoadMap) and a thread starter under the role's name, on a virtual clock h.now; a map load kills
-- every thread whose wait is not persistent. Adds to h: now, threads (every thread started, in
-- order: { co, args, ... }), waits (every timed wait), notified (events, in order), killed,
-- thread_errors, map_loads, run, step, kill_non_persistent, live_threads.
function M.threads(h)
  local G, threads = h.G, {}
  h.now, h.waits, h.notified, h.killed, h.thread_errors, h.map_loads = 0, {}, {}, 0, {}, {}
  h.threads = threads
  function G.ScheduleThread(co, ...)
    threads[#threads + 1] = { co = co, args = table.pack(...), wake = h.now }
    return co
  end
  G[h.host.globals.thread_start] = function(fn, ...)
    return G.ScheduleThread(coroutine.create(fn), ...)
  end
  function G.GetTime()
    return h.now
  end
  function G.LoadMap(name)
    h.map_loads[#h.map_loads + 1] = name
    h.kill_non_persistent()
  end
  waits(h, threads)
  scheduler(h, threads)
  return h
end

-- A frame function under the role's name that counts h.frames and hands back its argument and
-- "frame", so a wrapper's pass-through shows.
function M.frame(h)
  h.frames = 0
  h.G[h.host.globals.frame] = function(dt)
    h.frames = h.frames + 1
    return dt, "frame"
  end
  return h
end

-- The engine's screen bindings the host scripts and the runtime call, recording into h:
-- teleports (argument copies; raising h.teleport_error when set), options (name -> value),
-- player_frozen, cursor_enabled, input_blocks (name -> true while held), effects (in order).
local function screen_bindings(h)
  local G, s = h.G, h.host.screens
  h.teleports, h.options, h.input_blocks, h.effects = {}, {}, {}, {}
  h.player_frozen, h.cursor_enabled = false, false
  G[s.cursor_teleport] = function(args)
    h.teleports[#h.teleports + 1] = sandbox.copy(args)
    if h.teleport_error then
      error(h.teleport_error, 0)
    end
  end
  G[s.set_option] = function(args)
    h.options[args[s.option]] = args[s.option_value]
  end
  local function set(field, value)
    return function()
      h[field] = value
    end
  end
  G.FreezePlayer, G.UnfreezePlayer = set("player_frozen", true), set("player_frozen", false)
  function G.SetCursorEnabled(on)
    h.cursor_enabled = on == true
  end
  function G.AddInputBlock(name)
    h.input_blocks[name] = true
  end
  function G.RemoveInputBlock(name)
    h.input_blocks[name] = nil
  end
  function G.HostEffect(name)
    h.effects[#h.effects + 1] = name
  end
  G.SetAlpha, G.DestroyObject, G.ScriptBodyDone = function() end, function() end, function() end
end

-- Records in h.order, in call order, the calls of the thread starter, the cursor teleport and
-- the three close helpers ("thread_start", "teleport", "close_started", "close_ids",
-- "close_finished"), and in h.closed each close_ids call's { ids, fade }, wrapped around what the
-- globals hold now.
local function record_order(h)
  local G, s = h.G, h.host.screens
  h.order, h.closed = {}, {}
  local roles = {
    thread_start = h.host.globals.thread_start,
    teleport = s.cursor_teleport,
    close_started = s.close_started,
    close_ids = s.close_ids,
    close_finished = s.close_finished,
  }
  for label, name in pairs(roles) do
    local real = G[name]
    G[name] = function(...)
      h.order[#h.order + 1] = label
      if label == "close_ids" then
        h.closed[#h.closed + 1] = { ids = (...), fade = select(2, ...) }
      end
      return real(...)
    end
  end
end

local function compile(name, env)
  local text = assert(fake_native.read_repo(M.SCRIPTS .. "/" .. name), name)
  return assert(load(text, "@" .. name, "t", env))
end

-- Runs host script `name` of examples/content/Scripts in the host globals.
function M.script(h, name)
  compile(name, h.G)()
end

-- Defines in the host globals only the functions `names` of host script `name`, as compiled
-- there: the script's main chunk runs in a scratch table over the globals (its state and other
-- functions stay there, its ScriptBodyDone call does nothing), then the chunk's environment
-- becomes the globals.
function M.helpers(h, name, names)
  local scratch = setmetatable({ ScriptBodyDone = function() end }, { __index = h.G })
  local chunk = compile(name, scratch)
  chunk()
  debug.setupvalue(chunk, 1, h.G)
  for _, fn in ipairs(names) do
    h.G[fn] = assert(rawget(scratch, fn), fn)
  end
end

-- Screens as the stand-in host has them: the engine's screen bindings, the host's main script
-- (screen helpers, open-screen table, thread starter) over them, and the order recorder. Adds
-- h.open(name, no_confirm): opens a screen (with a confirm button unless `no_confirm`) the way
-- the host's screens open, and starts its input loop; returns the screen record.
function M.screens(h)
  local G, s = h.G, h.host.screens
  screen_bindings(h)
  M.script(h, "Main.lua")
  record_order(h)
  function h.open(name, no_confirm)
    local components = { Background = { [s.component_id] = 100 } }
    if not no_confirm then
      components[s.confirm_button] = { [s.component_id] = 101 }
    end
    local screen = { [s.name] = name, [s.components] = components, KeepOpen = true }
    G.OpenScreen(screen)
    G.ScheduleThread(coroutine.create(G.HandleScreenInput), screen)
    return screen
  end
  return h
end

-- Threads and screens installed on host globals `G` that a rig made, with host profile `host`.
function M.install(G, host)
  return M.screens(M.threads({ G = G, host = host }))
end

-- A fake host: globals (opts as for fake_native.new, and host), threads and a frame function.
-- opts.setup(G, h) runs last.
function M.new(opts)
  opts = opts or {}
  local h = M.frame(M.threads(M.globals(opts)))
  if opts.setup then
    opts.setup(h.G, h)
  end
  return h
end

return M

-- A fake host for the device test harness: host-like globals with a frame function, script
-- threads on a virtual clock (waits yield until their time; a map load kills every thread whose
-- wait is not persistent), and the real runtime/mapsweep loaded over a fake native table.
local fake_native = require("tests.lua.support.fake_native")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

M.DIR = "/mods"
M.POLL = 120

local function scheduler(h)
  local threads = {}
  h.now, h.waits, h.killed = 0, {}, 0

  function h.G.StartThread(fn, ...)
    threads[#threads + 1] = { co = coroutine.create(fn), args = table.pack(...), wake = h.now }
    return #threads
  end

  function h.G.Wait(seconds, tag, persistent)
    local _, main = coroutine.running()
    if main then
      error("Wait: not called from a running host script thread")
    end
    h.waits[#h.waits + 1] = { seconds = seconds, tag = tag, persistent = persistent }
    coroutine.yield(seconds, persistent)
  end

  function h.kill_non_persistent()
    local running = coroutine.running()
    for _, t in ipairs(threads) do
      if not t.dead and t.co ~= running and t.started and not t.persistent then
        t.dead = true
        h.killed = h.killed + 1
      end
    end
  end

  local function resume(t)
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
    if coroutine.status(t.co) == "dead" then
      t.dead = true
    else
      t.wake, t.persistent = h.now + (res[2] or 0), res[3]
    end
  end

  -- Runs threads in wake order until none is due within `seconds` from now.
  function h.run(seconds)
    local limit = h.now + (seconds or 0)
    while true do
      local next_t
      for _, t in ipairs(threads) do
        if not t.dead and t.wake <= limit and (next_t == nil or t.wake < next_t.wake) then
          next_t = t
        end
      end
      if not next_t then
        break
      end
      h.now = math.max(h.now, next_t.wake)
      resume(next_t)
    end
    h.now = limit
  end

  function h.live_threads()
    local n = 0
    for _, t in ipairs(threads) do
      n = n + (t.dead and 0 or 1)
    end
    return n
  end
end

-- opts: files (path -> text), setup(G, h) before the harness is loaded.
function M.new(opts)
  opts = opts or {}
  local fake = fake_native.new({ files = opts.files })
  local G = sandbox.globals()
  local h = {
    fake = fake,
    native = fake.native,
    G = G,
    lines = fake.lines,
    frames = 0,
    thread_errors = {},
    map_loads = {},
  }
  G.Q2Mods = fake.native
  scheduler(h)
  function G.OnHostFrame(dt)
    h.frames = h.frames + 1
    return dt, "frame"
  end
  function G.LoadMap(name)
    h.map_loads[#h.map_loads + 1] = name
    h.kill_non_persistent()
  end
  function G.GetIdsInGroup()
    return { 1, 2 }
  end
  if opts.setup then
    opts.setup(G, h)
  end
  h.module = sandbox.load_mods_file("runtime/mapsweep.lua", G)(fake.native, sandbox.modload(G))
  h.parts = h.module._parts
  return h
end

function M.path(name)
  return M.DIR .. "/" .. name
end

-- Marker files and other files of the mods root.
function M.put(h, name, text)
  h.fake.files[M.path(name)] = text or ""
  h.fake.hidden[M.path(name)] = nil
end

function M.remove(h, name)
  h.fake.files[M.path(name)] = nil
  h.fake.hidden[M.path(name)] = true
end

-- A run standing in a room.
function M.enter(h, room, extra)
  h.G.CurrentRun = { CurrentRoom = { Name = room }, Hero = { ObjectId = 7 } }
  for k, v in pairs(extra or {}) do
    h.G.CurrentRun[k] = v
  end
end

-- Calls the (wrapped) frame function up to and including the next poll frame.
function M.poll(h)
  repeat
    h.G.OnHostFrame(1)
  until h.frames % M.POLL == 0
end

-- Lines logged from index `from` on, with the harness prefix taken off those that carry it.
function M.lines(h, from)
  local out = {}
  for i = from or 1, #h.lines do
    out[#out + 1] = (h.lines[i]:gsub("^mapsweep: ", ""))
  end
  return out
end

-- Runs one routine of the harness (a member of its parts) as a host thread in a room until every
-- wait is over; raises if the thread died. Returns the host and the lines the routine logged.
-- opts: setup, room (default "Atrium"), run (extra run-state fields), in_room(room), args.
function M.routine(routine, opts)
  opts = opts or {}
  local h = M.new({ setup = opts.setup })
  M.enter(h, opts.room or "Atrium", opts.run)
  if opts.in_room then
    opts.in_room(h.G.CurrentRun.CurrentRoom)
  end
  local from = #h.lines + 1
  h.G.StartThread(h.parts[routine], table.unpack(opts.args or {}))
  h.run(200)
  assert(#h.thread_errors == 0, h.thread_errors[1])
  return h, M.lines(h, from)
end

function M.grep(h, pattern)
  local out = {}
  for _, line in ipairs(M.lines(h)) do
    if line:find(pattern) then
      out[#out + 1] = line
    end
  end
  return out
end

return M

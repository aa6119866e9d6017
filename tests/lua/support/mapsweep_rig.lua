-- The device test harness (runtime/mapsweep.lua) over a fake host: its marker files in the mods
-- root, a run standing in a room, its poll frames, and its lines without their prefix.
local fake_host = require("tests.lua.support.fake_host")
local lists = require("tests.lua.support.lists")
local sandbox = require("tests.lua.support.sandbox")

local M = {}

M.DIR = "/mods"
M.POLL = 120

-- opts: files (path -> text), setup(G, h) before the harness is loaded.
function M.new(opts)
  opts = opts or {}
  local h = fake_host.new({
    files = opts.files,
    setup = function(G, h)
      function G.GetIdsInGroup()
        return { 1, 2 }
      end
      if opts.setup then
        opts.setup(G, h)
      end
    end,
  })
  h.module = sandbox.load_mods_file("runtime/mapsweep.lua", h.G)(h.native, sandbox.modload(h.G))
  h.parts = h.module._parts
  return h
end

function M.path(name)
  return M.DIR .. "/" .. name
end

-- Marker files and other files of the mods root.
function M.put(h, name, text)
  h.fake.put(M.path(name), text or "")
end

function M.remove(h, name)
  h.fake.put(M.path(name), nil)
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

-- Harness lines holding `pattern`.
function M.grep(h, pattern)
  return lists.matching(M.lines(h), pattern)
end

return M

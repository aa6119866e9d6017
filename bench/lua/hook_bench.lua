-- The post-import hook's cost: evaluating a generated host room script (compile and run, as the
-- host does) with the watcher and then the return hook armed, against the same evaluation in
-- plain globals.
local common = require("bench.lua.common")

local M = {}

local SEED = 7

-- A room script of `n` global functions with the map-state initialiser half-way; between them
-- stand data tables and top-level calls, which are what the waiting return hook sees.
function M.room_script(n, init_name)
  local r = common.rng(SEED)
  local out = {
    "Handlers = {}",
    "function RegisterHandler(name, fn) Handlers[name] = fn return fn end",
    "local function Merge(into, from) for k, v in pairs(from) do into[k] = v end return into end",
  }
  for i = 1, n do
    if i == math.floor(n / 2) then
      out[#out + 1] = "function " .. init_name .. "(map) Merge(MapState, map or {}) end"
      out[#out + 1] = "MapState = {}"
    end
    local name = "RoomFunc_" .. i
    out[#out + 1] = table.concat({
      "function " .. name .. "(room, args)",
      "  args = args or {}",
      "  local total = 0",
      "  for index, value in ipairs(room.Encounters or {}) do",
      "    if value.Active and not args.Skip then total = total + index end",
      "  end",
      "  if total > "
        .. r.int(1, 50)
        .. " then return RoomFunc_"
        .. r.int(1, n)
        .. "(room, args) end",
      "  room.Flag" .. r.int(1, 9) .. ' = "' .. name .. '"',
      "  return total",
      "end",
    }, "\n")
    if i % 5 == 0 then
      out[#out + 1] = "RoomData_"
        .. i
        .. ' = Merge({ Name = "Room'
        .. i
        .. '", Weight = '
        .. r.int(1, 99)
        .. ' }, { Tags = { "a", "b" }, Depth = '
        .. r.int(1, 9)
        .. " })"
    end
    if i % 3 == 0 then
      out[#out + 1] = 'RegisterHandler("On' .. i .. '", ' .. name .. ")"
    end
  end
  out[#out + 1] = "return Handlers"
  return table.concat(out, "\n")
end

local function armed_globals(repo, host)
  local G = common.globals()
  local fired = 0
  local ctx = {
    native = {
      run_late = function()
        fired = fired + 1
      end,
    },
    G = G,
    host = host,
    log = function() end,
    handler = debug.traceback,
    log_failure = function() end,
  }
  local text = common.read(repo .. "/mods/runtime/boot/post_import_hook.lua")
  assert(load(text, "@runtime/boot/post_import_hook.lua", "t", G))(ctx).arm()
  return G, function()
    return fired
  end
end

-- Evaluates the script on a thread of its own, as the host runs a script load.
local function evaluate(text, G)
  local co = coroutine.create(function()
    return assert(load(text, "@Scripts/RoomLogic.lua", "t", G))()
  end)
  local ok, err = coroutine.resume(co)
  assert(ok, err)
end

function M.run(opts)
  local host = assert(
    load(common.read(opts.repo .. "/mods/runtime/host_profile.lua"), "@host_profile", "t", {})
  )()
  local init = host.globals.map_state_init
  local n = opts.functions or 4000
  local text = M.room_script(n, init)

  -- The hook must really fire once, at the end, after every function exists.
  local G, fired = armed_globals(opts.repo, host)
  evaluate(text, G)
  assert(fired() == 1, "the late phase did not run exactly once")
  assert(type(G["RoomFunc_" .. n]) == "function" and getmetatable(G) == nil)

  local t = common.interleave(opts.rounds or 21, {
    {
      "plain",
      function(g)
        evaluate(text, g)
      end,
      common.globals,
    },
    {
      "armed",
      function(g)
        evaluate(text, g)
      end,
      function()
        return (armed_globals(opts.repo, host))
      end,
    },
  })
  local ratio = t.armed / t.plain
  common.row(
    string.format("room script, %d functions (%.0f kB), hook armed", n, #text / 1024),
    common.ms(t.armed),
    "same, unarmed",
    common.ms(t.plain),
    ratio,
    "<= 1.5x",
    common.verdict(ratio <= 1.5)
  )
end

return M

-- The spin watchdog: a count hook that logs a stack traceback every PERIOD VM instructions, at
-- most CAP times in all, so that a stall shows where it loops. Hooks belong to single threads,
-- so threads made by coroutine.create are armed too (the host runs room transitions in them).
local ctx = ...
local G, log = ctx.G, ctx.log
local PERIOD = 40000000
local CAP = 16
local pcall, type = pcall, type

-- Replacements of coroutine.create made here, so the table is never wrapped twice.
local ours = setmetatable({}, { __mode = "k" })

-- Returns the installer. `opts.period` exists for tests only; the entry passes nothing.
return function(opts)
  local period = opts and opts.period or PERIOD
  local dbg = G.debug
  local sethook = type(dbg) == "table" and dbg.sethook
  if type(sethook) ~= "function" then
    log("spin watchdog: debug.sethook unavailable, skipped")
    return
  end
  local traceback = dbg.traceback
  local samples = 0

  local function sample()
    samples = samples + 1
    if samples > CAP then
      sethook()
      return
    end
    local head = "spin sample " .. samples
    -- Level 3: past pcall and this hook, at the interrupted code.
    local ok, text = false, nil
    if type(traceback) == "function" then
      ok, text = pcall(traceback, head, 3)
    end
    if ok and type(text) == "string" then
      log(text)
    else
      log(head .. ": traceback unavailable")
    end
  end

  pcall(sethook, sample, "", period)

  local co = G.coroutine
  local create = type(co) == "table" and co.create
  if type(create) == "function" and not ours[create] then
    local function armed(thread, ...)
      if type(thread) == "thread" then
        pcall(sethook, thread, sample, "", period)
      end
      return thread, ...
    end
    local function create_armed(...)
      return armed(create(...))
    end
    ours[create_armed] = true
    co.create = create_armed
    if co.create ~= create_armed then
      log(
        "WARNING: spin watchdog: coroutine.create did not take the wrapper -- new threads not sampled"
      )
    end
  end

  log(
    ("spin watchdog armed (stack sample every %d VM instructions, %d samples max)"):format(
      period,
      CAP
    )
  )
end

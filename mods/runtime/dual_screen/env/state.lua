-- The state of one companion instance, the object and ownership records, `STALE` and the bounded
-- error log. Loading this part records the fence baseline, as installation requires.
-- Native members used: log.
local ctx = ...
local H, G, native = ctx.host, ctx.G, ctx.native
local F = H.fields
local math, pcall, setmetatable, tostring, type = math, pcall, setmetatable, tostring, type

local ERROR_LINES, ERROR_CHARS = 16, 900

-- Raised, without position, to unwind work of a departed generation or of a map being left.
local STALE = setmetatable({}, {
  __tostring = function()
    return "dual screen: stale generation"
  end,
})

local HUGE = math.huge

-- Read on every tick (the map-load counter, the content epoch): no call beyond `type`. NaN
-- fails the comparison, infinity the test against HUGE.
local function is_whole(value)
  return type(value) == "number" and value >= 0 and value ~= HUGE and value % 1 == 0
end

-- A positive whole number: the only shape a screen-object id may have.
local function is_id(value)
  return is_whole(value) and value > 0
end

local function weak_keys()
  return setmetatable({}, { __mode = "k" })
end

-- The map-load counter (only a finite, non-negative whole number counts), the map-state table
-- and the HUD-screen table, as the host holds them right now.
local function read_lifetime()
  local session = G[H.session_state]
  local loads = type(session) == "table" and session[F.map_loads] or nil
  if not is_whole(loads) then
    loads = nil
  end
  return loads, G[H.map_state], G[H.globals.hud_screen]
end

local loads, map, hud = read_lifetime()

local S = {
  generation = 0,
  owned = {}, -- id -> generation that may use it
  objects = {}, -- id -> object record
  env = nil,
  screen = nil,
  mode = "traits",
  busy = false,
  -- Whether run content was available when the running switch or input pass was scheduled.
  busyContent = false,
  failed = false,
  -- The error that disabled the companion while its teardown or log line is still to be done.
  stopError = false,
  running = false,
  room = nil,
  requested = nil,
  hovered = nil,
  pressed = nil,
  activePointer = nil,
  activeZone = nil,
  queue = {},
  saved = {},
  lastSignature = nil,
  nextRefresh = 0,
  refreshPending = false,
  probeActive = false,
  contentActive = false,
  backgroundNodes = {},
  backgroundRevision = nil,
  backgroundGeneration = nil,
  backgroundRoom = nil,
  backgroundLoaded = false,
  contentEpoch = nil,
  shellIds = {},
  tabButtons = {},
  errorLogs = 0,
  refreshLogs = 0,
  inputLogs = 0,
  copyCount = 0,
  lazyCount = 0,
  helperHits = 0,
  helperMisses = 0,
  switchStats = nil,
  acceptedMapLoads = loads,
  acceptedMap = map,
  acceptedHUD = hud,
  pendingMapLifetime = nil,
  -- The open held update (epoch, token and the bridge's end and abort that granted it), from
  -- its begin until it is ended or aborted (see held.lua).
  held = nil,
  completedMode = "traits",
  helperCode = weak_keys(),
  -- The map state and HUD screen of the previous fence evaluation: a superseding load must
  -- replace these, which may already differ from the baseline (see fence.lua).
  seenMap = map,
  seenHUD = hud,
}

-- At most 16 lines for the life of the instance, each cut to 900 characters.
local function logError(message)
  if S.errorLogs >= ERROR_LINES then
    return
  end
  S.errorLogs = S.errorLogs + 1
  pcall(function()
    native.log(tostring(message):sub(1, ERROR_CHARS))
  end)
end

-- Stamps a new id with the current generation; a clash with an id still held is logged and the
-- new entry wins. The caller stores the object record, if the object gets one.
local function stamp(id, name, group)
  if S.owned[id] ~= nil or S.objects[id] ~= nil then
    logError(
      ("dual screen spawn collision: id=%s generation=%s owned=%s name=%s group=%s"):format(
        tostring(id),
        tostring(S.generation),
        tostring(S.owned[id]),
        tostring(name),
        tostring(group)
      )
    )
  end
  S.owned[id] = S.generation
  S.objects[id] = nil
end

-- The object record of a spawn: `params` is the record forwarded to the host's spawner.
local function object_record(id, params, foreground)
  return {
    Id = id,
    Name = params[F.name],
    X = params[F.x],
    Y = params[F.y],
    Scale = params[F.scale] or 1,
    params = params,
    birthGeneration = S.generation,
    foreground = foreground and true or false,
  }
end

return {
  S = S,
  STALE = STALE,
  is_whole = is_whole,
  is_id = is_id,
  weak_keys = weak_keys,
  read_lifetime = read_lifetime,
  logError = logError,
  stamp = stamp,
  object_record = object_record,
}

-- The state of one companion instance by lifetime, the object and ownership records, `STALE` and
-- the bounded error log. Loading this part records the fence baseline, as installation requires.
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

-- The companion's state, one record per lifetime. A record is never reset field by field: what
-- ends a lifetime (the fence, a teardown, a blanking, a new content epoch; all in life/) replaces
-- the whole record with a fresh one from its constructor. The instance, map and built records are
-- written by life/ alone (the gesture queue by input/ as well); in the others each field says
-- which folder writes it.

-- The companion instance: as long as the installer's result. The generation counts every
-- departure of a generation (a switch, a blanking, a map change); the fence's baseline starts at
-- installation.
local function new_instance()
  local loads, map, hud = read_lifetime()
  return {
    generation = 0,
    failed = false,
    -- The error that disabled the companion while its teardown or log line is still to be done.
    stop_error = false,
    completed_mode = "traits",
    content_epoch = nil,
    switch_stats = nil,
    refresh_logs = 0,
    accepted_map_loads = loads,
    accepted_map = map,
    accepted_hud = hud,
    pending_map_lifetime = nil,
    -- The map state and HUD screen of the previous fence evaluation: a superseding load must
    -- replace these, which may already differ from the baseline (see life/fence.lua).
    seen_map = map,
    seen_hud = hud,
  }
end

-- The map, from the load the fence accepted until the fence sees the next: the mode shown or to
-- be shown, the room of the last switch and the mode asked for.
local function new_map(mode)
  return { mode = mode, room = nil, requested = nil }
end

-- The content epoch of the native side, within a map: the views saved per mode, the helper
-- bytecode cache, the signature watch and the background package's room.
local function new_content()
  return {
    saved = {},
    -- Filled by the sandbox (env/); the background package fields by the views (view/).
    helper_code = weak_keys(),
    last_signature = nil,
    next_refresh = 0,
    refresh_pending = false,
    background_loaded = false,
    background_room = nil,
  }
end

-- What was built since the native side was last blanked: whether a view or the proof runs, the
-- running switch or input pass (and whether run content was available when it was scheduled),
-- the gesture queue and the private environment.
local function new_built()
  return {
    running = false,
    probe_active = false,
    busy = false,
    busy_content = false,
    queue = {},
    env = nil,
  }
end

-- The shell: the tabs and the background layers that a switch may keep; written by view/.
local function new_shell()
  return {
    ids = {},
    tabs = {},
    background_nodes = {},
    background_revision = nil,
    background_generation = nil,
  }
end

-- The view being shown, until the next teardown: its screen (written by view/), whether it shows
-- content (life/), the gesture acting on it (input/) and the objects the companion owns (id ->
-- generation that may use it, id -> object record; filled by env/ and view/), which start with
-- the shell's when the shell is kept.
local function new_view(owned, objects)
  return {
    screen = nil,
    content_active = false,
    hovered = nil,
    pressed = nil,
    active_pointer = nil,
    active_zone = nil,
    owned = owned or {},
    objects = objects or {},
  }
end

local instance = new_instance()
local S = {
  instance = instance,
  map = new_map(instance.completed_mode),
  content = new_content(),
  built = new_built(),
  shell = new_shell(),
  view = new_view(),
}

local error_logs = 0

-- At most 16 lines for the life of the instance, each cut to 900 characters.
local function log_error(message)
  if error_logs >= ERROR_LINES then
    return
  end
  error_logs = error_logs + 1
  pcall(function()
    native.log(tostring(message):sub(1, ERROR_CHARS))
  end)
end

-- Whether `id` is an object the current generation owns.
local function owned_now(id)
  return is_id(id) and S.view.owned[id] == instance.generation
end

-- Stamps a new id with the current generation; a clash with an id still held is logged and the
-- new entry wins. The caller stores the object record, if the object gets one.
local function stamp(id, name, group)
  local view = S.view
  if view.owned[id] ~= nil or view.objects[id] ~= nil then
    log_error(
      ("dual screen spawn collision: id=%s generation=%s owned=%s name=%s group=%s"):format(
        tostring(id),
        tostring(S.instance.generation),
        tostring(view.owned[id]),
        tostring(name),
        tostring(group)
      )
    )
  end
  view.owned[id] = S.instance.generation
  view.objects[id] = nil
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
    birth_generation = S.instance.generation,
    foreground = foreground and true or false,
  }
end

return {
  S = S,
  new_map = new_map,
  new_content = new_content,
  new_built = new_built,
  new_shell = new_shell,
  new_view = new_view,
  STALE = STALE,
  is_whole = is_whole,
  is_id = is_id,
  read_lifetime = read_lifetime,
  log_error = log_error,
  owned_now = owned_now,
  stamp = stamp,
  object_record = object_record,
}

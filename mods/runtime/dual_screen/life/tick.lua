-- The companion's only regular driver, called once per frame: it decides whether anything may
-- be shown, keeps the canvas published, serves the proof mode, notices a new content epoch,
-- re-fits the backgrounds, polls gestures, judges whether run content is available, watches
-- the shown view for changes twice a second and schedules at most one switch or input pass.
-- Native members used (all optional): dualscreen_content_epoch, dualscreen_content_ready,
--   dualscreen_enabled, dualscreen_groups, dualscreen_layout, dualscreen_poll,
--   dualscreen_probe_ready, dualscreen_ready.
local ctx = ...
local H, G, S = ctx.host, ctx.G, ctx.env.S
local F, GL, T, I = H.fields, H.globals, H.templates, H.integration
local error, ipairs, next, pcall, type, xpcall = error, ipairs, next, pcall, type, xpcall

local POLLS, REFRESH_PERIOD = 16, 0.5
-- The game-state tables that eligibility is judged on, renewed before every check.
local RENEWED = { F.resources, F.flags, F.lifetime_resources, F.world_upgrades }

local function anything_built()
  return S.built.running or S.view.screen ~= nil or S.built.busy or next(S.view.owned) ~= nil
end

-- A finite, non-negative whole number, else nil.
local function read_epoch()
  local fn = ctx.env.bridge("dualscreen_content_epoch")
  local epoch = fn and fn() or nil
  return ctx.env.is_whole(epoch) and epoch or nil
end

local function new_epoch(epoch)
  ctx.close()
  S.instance.content_epoch = epoch
  S.content = ctx.env.new_content()
end

-- Returns the number of records handed on.
local function poll()
  local fn = ctx.env.bridge("dualscreen_poll")
  local dispatch = ctx.dispatch
  for n = 0, POLLS - 1 do
    if not fn then
      return n
    end
    local record = fn()
    if not record then
      return n
    end
    dispatch(record)
    fn = ctx.env.bridge("dualscreen_poll")
  end
  return POLLS
end

local TEMPLATES = { T.hud, T.trait_screen, T.inventory }

-- The templates and the asset functions exist once the host's scripts have initialised.
local function statically_ready()
  local templates = G[GL.screen_templates]
  if type(templates) ~= "table" then
    return false
  end
  for i = 1, #TEMPLATES do
    if type(templates[TEMPLATES[i]]) ~= "table" then
      return false
    end
  end
  local snapshot = ctx.snapshot
  if not snapshot or type(snapshot[I.screen_object]) ~= "function" then
    return false
  end
  return ctx.env.bridge("dualscreen_layout") == nil or type(snapshot[I.load_packages]) == "function"
end

-- Without every piece the companion shows the shell alone; it never fabricates a hero.
local function content_available()
  return S.instance.content_epoch ~= nil
    and ctx.env.bridge_true("dualscreen_content_ready")
    and ctx.run_ready()
    and type(G[GL.hud_screen]) == "table"
end

local function renew_state()
  local E = S.built.env and S.built.env.E
  local state = E and E[H.game_state]
  if type(state) ~= "table" then
    return
  end
  local live = G[H.game_state]
  for _, field in ipairs(RENEWED) do
    local value = type(live) == "table" and live[field] or nil
    state[field] = value == nil and {} or ctx.env.copy(value)
  end
end

local function refresh_check(now)
  S.content.next_refresh = now + REFRESH_PERIOD
  renew_state()
  local live = ctx.view.signature(false)
  if S.content.last_signature ~= nil and S.content.last_signature ~= live then
    S.content.refresh_pending = true
  end
  S.content.last_signature = live
  if not S.content.refresh_pending then
    ctx.view.refresh_values()
  end
end

local function cause_of(available, room_changed)
  if not S.built.running then
    return "start"
  elseif available ~= S.view.content_active then
    return "content-state"
  elseif room_changed then
    return "room-lifecycle"
  elseif S.map.requested ~= nil then
    return "mode"
  end
  return "visible-structure"
end

local function start_thread(fn, ...)
  ctx.env.helper("thread_start")(fn, ...)
end

-- Returns true when a switch was scheduled.
local function schedule_switch(available, room, now)
  local room_changed = room ~= S.map.room
  local idle = #S.built.queue == 0
  local wanted = not S.built.running
    or available ~= S.view.content_active
    or room_changed
    or (S.map.requested ~= nil and idle)
    or (S.content.refresh_pending and S.view.pressed == nil and idle)
  if not wanted then
    return false
  end
  local job = {
    cause = cause_of(available, room_changed),
    keep_shell = S.built.running and not room_changed and available == S.view.content_active,
    epoch = S.instance.generation + 1,
    content = available,
  }
  if S.built.running and S.view.content_active and available then
    -- Without a token the completed picture stays; the request and the pending refresh wait.
    job.token = ctx.env.begin_held(job.epoch)
    if job.token == nil then
      return false
    end
  end
  job.explicit = S.map.requested ~= nil
  job.mode = S.map.requested or S.map.mode
  S.map.requested, S.content.refresh_pending = nil, false
  S.map.room = room
  S.built.busy, S.built.busy_content = true, available
  job.start = now
  local ok, err = pcall(start_thread, ctx.switch_body, job)
  if not ok then
    -- No thread will ever end the held update; the native side must not hold its picture.
    ctx.env.abort_held(job.epoch, job.token)
    S.built.busy = false
    error(err, 0)
  end
  return true
end

-- What the input work needs of the companion's life.
local INPUT_LIFE = {
  observe = ctx.observe_map_lifetime,
  request = ctx.request_mode,
  shown = function()
    S.content.last_signature = ctx.view.signature(true)
  end,
}

-- The body of one pass thread; `epoch` is the generation it was started in. It clears `busy`
-- itself once its generation is done.
local function input_pass(epoch)
  local ok, err = xpcall(ctx.input.drain, ctx.env.traceback, epoch, INPUT_LIFE)
  if S.instance.generation ~= epoch then
    return
  end
  S.built.busy = false
  if ok then
    return
  elseif err == ctx.env.STALE then
    ctx.close()
  else
    ctx.stop(err)
  end
end

local function start_input_pass()
  if #S.built.queue == 0 then
    return
  end
  S.built.busy, S.built.busy_content = true, S.view.content_active
  start_thread(input_pass, S.instance.generation)
end

local function protected_tick()
  if not ctx.env.bridge_true("dualscreen_enabled") then
    if anything_built() or #S.built.queue > 0 then
      ctx.close()
    end
    return
  end
  if not ctx.publish_canvas() then
    if anything_built() then
      ctx.close()
    end
    return
  end
  if ctx.env.bridge_true("dualscreen_probe_ready") then
    ctx.probe()
    return
  end
  if S.built.probe_active then
    ctx.close()
  end
  if not ctx.env.bridge("dualscreen_groups") or not ctx.env.bridge_true("dualscreen_ready") then
    if anything_built() then
      ctx.close()
    end
    return
  end
  local epoch = read_epoch()
  if epoch ~= S.instance.content_epoch then
    new_epoch(epoch)
  end
  if S.built.running then
    -- Only bridge calls since the tick's own fence: it still holds.
    ctx.view.update_backgrounds(false, nil, ctx.input.cancel_gestures)
  end
  -- A queue overflow while polling stops the companion; nothing may be scheduled after it. A
  -- record dispatched asks the host for the time, so the fence is run again after one.
  if poll() > 0 and (S.instance.failed or not ctx.observe_map_lifetime()) then
    return
  end
  if not statically_ready() then
    return
  end
  local available = content_available()
  if S.built.busy then
    -- Compared with what the running work was scheduled with: `content_active` changes only
    -- part-way through a switch.
    if available ~= S.built.busy_content then
      ctx.close()
    end
    if S.built.busy then
      return
    end
  end
  local run = G[GL.run_state]
  local room = available and run[F.current_room] or nil
  local now = ctx.env.world_time() or 0
  if available and now >= S.content.next_refresh then
    refresh_check(now)
  end
  if not schedule_switch(available, room, now) then
    start_input_pass()
  end
end

local function tick()
  -- A disabled companion does nothing at all, not even blank the native side at a map load,
  -- beyond finishing a teardown that ran out of memory.
  if S.instance.failed then
    if S.instance.stop_error ~= false then
      pcall(ctx.finish_stop)
    end
    return
  end
  if not ctx.observe_map_lifetime() then
    return
  end
  local ok, err = xpcall(protected_tick, ctx.env.traceback)
  if not ok then
    -- Protected as well: out of memory, even stopping may fail, and the frame must go on.
    pcall(ctx.stop, err)
  end
end

return {
  tick = tick,
}

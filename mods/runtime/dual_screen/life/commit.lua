-- The switch body. A switch that replaces shown content runs inside a held update (env/held.lua):
-- the native side keeps the last committed picture until the switch ends it. The body applies
-- its outcome only while the generation is its own or the one it replaced; a newer generation
-- owns the companion and the outcome is dropped (and has already aborted the held update).
-- Native members used: log.
local ctx = ...
local S, native = ctx.env.S, ctx.native
local pcall, xpcall = pcall, xpcall

local SUMMARIES = 40

local function holds(epoch)
  return ctx.observe_map_lifetime() and S.instance.generation == epoch
end

local function complete(job)
  S.instance.completed_mode = S.map.mode
  ctx.renew_baseline()
  S.content.last_signature = S.view.content_active and ctx.view.signature(true) or nil
  if S.instance.refresh_logs >= SUMMARIES then
    return
  end
  local now = ctx.env.world_time() or job.start
  local ok, line = pcall(ctx.switch_summary, job.cause, now - job.start, job.keep_shell)
  if ok then
    S.instance.refresh_logs = S.instance.refresh_logs + 1
    pcall(native.log, line)
  end
end

-- job: epoch (the generation the switch creates), token (or nil), mode, explicit, content,
-- keep_shell, cause, start (world time when scheduled).
local function run(job)
  local E, token = job.epoch, job.token
  local abort_held = ctx.env.abort_held
  if S.instance.failed or not holds(E - 1) then
    abort_held(E, token)
    return
  end
  local ok, err =
    xpcall(ctx.open, ctx.env.traceback, job.mode, job.explicit, job.content, job.keep_shell)
  if ok and not holds(E) then
    ok, err = false, ctx.env.STALE
  end
  -- Committed requires success: a failed switch without a token has shown nothing worth keeping.
  local committed = false
  if ok then
    committed = token == nil or ctx.env.end_held(E, token)
  end
  if not committed then
    abort_held(E, token)
  elseif not holds(E) then
    committed, ok, err = false, false, ctx.env.STALE
    abort_held(E, token)
  end
  if S.instance.generation ~= E and S.instance.generation ~= E - 1 then
    return
  end
  S.built.busy = false
  if not ok and err ~= ctx.env.STALE then
    ctx.stop(err)
  elseif not committed then
    ctx.close()
  else
    complete(job)
  end
end

-- The body of a switch thread. Anything that escapes the body itself (a raising summary, a
-- bridge that breaks mid-way) must not leave `busy` set for ever.
local function switch_body(job)
  local ok, err = xpcall(run, ctx.env.traceback, job)
  if not ok and (S.instance.generation == job.epoch or S.instance.generation == job.epoch - 1) then
    S.built.busy = false
    ctx.stop(err)
  end
end

return {
  switch_body = switch_body,
}

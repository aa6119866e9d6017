-- Teardown and the disable rule.
-- Native members used: log.
local ctx = ...
local H, native = ctx.host, ctx.native
local S = ctx.env.S
local pairs, pcall, table, tostring = pairs, pcall, table, tostring

-- Splits the owned ids into those kept (the shell, re-stamped, when keep_shell) and the rest.
local function split(keep_shell)
  local kept_owned, kept_objects, doomed = {}, {}, {}
  for id in pairs(S.view.owned) do
    if keep_shell and S.shell.ids[id] then
      kept_owned[id] = S.instance.generation
      kept_objects[id] = S.view.objects[id]
    else
      doomed[#doomed + 1] = id
    end
  end
  table.sort(doomed)
  return kept_owned, kept_objects, doomed
end

local function destroy(keep_shell)
  if not ctx.observe_map_lifetime() then
    return
  end
  local kept_owned, kept_objects, doomed = split(keep_shell)
  local host_destroy = ctx.env.optional_helper("destroy")
  if #doomed > 0 and host_destroy then
    local ok, err = pcall(host_destroy, { [H.selectors.ids] = doomed })
    if not ok then
      ctx.env.log_error(
        "dual screen destroy failed: count=" .. #doomed .. " error=" .. tostring(err)
      )
    end
  end
  if S.instance.switch_stats then
    S.instance.switch_stats.destroyed = (S.instance.switch_stats.destroyed or 0) + #doomed
  end
  S.view = ctx.env.new_view(kept_owned, kept_objects)
  if keep_shell then
    for _, tab in pairs(S.shell.tabs) do
      tab[H.fields.screen_link] = nil
    end
  else
    S.shell = ctx.env.new_shell()
  end
end

local function log_disabled(err)
  native.log("dual screen disabled: " .. tostring(err))
end

-- The teardown of a disabled companion and its log line. Out of memory either can fail, so
-- `stop_error` stays set and the tick tries again on later frames, once memory was given back.
local function finish_stop()
  local err = S.instance.stop_error
  if err == false or not pcall(destroy, false) then
    return
  end
  ctx.clear_native()
  if pcall(log_disabled, err) then
    S.instance.stop_error = false
  end
end

-- Disables the companion for the life of the script state, unless a map is being left: an
-- error then is only logged, since it may be the departed map's objects vanishing under it.
local function stop(err)
  if err == ctx.env.STALE then
    return
  end
  local generation = S.instance.generation
  if not ctx.observe_map_lifetime() or S.instance.generation ~= generation then
    ctx.env.log_error(
      "dual screen error during map lifetime change (not disabled): " .. tostring(err)
    )
    return
  end
  S.instance.failed = true
  S.built.running, S.built.probe_active = false, false
  S.instance.generation = S.instance.generation + 1
  -- Before the teardown, which may have to wait for memory: no held update outlives the stop.
  ctx.env.abandon_held()
  -- The private environment holds most of the companion's memory and is never used again.
  S.built.env = nil
  -- false marks "nothing left to do"; an error raised as false is logged as its text.
  S.instance.stop_error = err == false and "false" or err
  finish_stop()
end

return {
  destroy = destroy,
  finish_stop = finish_stop,
  stop = stop,
}

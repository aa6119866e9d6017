-- Switch statistics: clock marks, work counters and memory at the start of a switch, and the
-- bounded summary line that accounts for one committed switch.
-- Native members used (all optional): dualscreen_clock.
local ctx = ...
local G, S = ctx.G, ctx.env.S
local math, next, string, tostring, type = math, next, string, tostring, type

local SUMMARY = "dual screen refresh: cause=%s mode=%s lua_game_duration=%.3f shell=%s"
  .. " ms=destroy:%s,groups:%s,env:%s,bg:%s,content:%s,tabs:%s,total:%s"
  .. " copies=snapshot:%d,total:%d,static:%d helpers=hit:%d,miss:%d"
  .. " objects=destroyed:%d,owned:%d alloc_kb=%s"

local finite_answer = ctx.env.finite_answer

-- The native monotonic clock in milliseconds, or nil.
local function clock()
  return finite_answer(ctx.env.bridge("dualscreen_clock"))
end

-- Kilobytes in use by the script state, or nil.
local function memory_kb()
  local count = G.collectgarbage
  return finite_answer(type(count) == "function" and count, "count")
end

local function start_stats()
  local copies, lazy = ctx.env.copy_counts()
  local hits, misses = ctx.env.helper_counts()
  S.instance.switch_stats = {
    start = clock(),
    kb = memory_kb(),
    copies = copies,
    lazy = lazy,
    hits = hits,
    misses = misses,
    destroyed = 0,
    snapshot = 0,
  }
end

local function mark(name)
  if S.instance.switch_stats then
    S.instance.switch_stats[name] = clock()
  end
end

local function span(from, to)
  if from == nil or to == nil then
    return "na"
  end
  return string.format("%.1f", to - from)
end

local function owned_count()
  local n = 0
  for _ in next, S.view.owned do
    n = n + 1
  end
  return n
end

local function switch_summary(cause, duration, keep_shell)
  local st = S.instance.switch_stats or {}
  local now = memory_kb()
  local alloc = (now and st.kb) and tostring(math.floor(now - st.kb)) or "na"
  local copies, lazy = ctx.env.copy_counts()
  local hits, misses = ctx.env.helper_counts()
  return SUMMARY:format(
    tostring(cause),
    tostring(S.map.mode),
    duration,
    tostring(keep_shell and true or false),
    span(st.start, st.destroy),
    span(st.destroy, st.groups),
    span(st.groups, st.env),
    span(st.env, st.background),
    span(st.background, st.content),
    span(st.content, st.finish),
    span(st.start, st.finish),
    st.snapshot or 0,
    copies - (st.copies or copies),
    lazy - (st.lazy or lazy),
    hits - (st.hits or hits),
    misses - (st.misses or misses),
    st.destroyed or 0,
    owned_count(),
    alloc
  )
end

return {
  start_stats = start_stats,
  mark = mark,
  switch_summary = switch_summary,
}

-- Name resolution in a private environment, for a global the environment does not hold, and
-- the helper bytecode cache. A host helper runs as a fresh copy loaded from its bytecode with
-- the environment as its only upvalue, so it sees private state and guarded primitives; the
-- function in the snapshot stays as it is.
local ctx = ...
local H, G, S = ctx.host, ctx.G, ctx.S
local F = H.fields
local debug, error, ipairs, load = debug, error, ipairs, load
local assert, pairs, rawset, string, tostring, type = assert, pairs, rawset, string, tostring, type

local function name_set(groups)
  local set = {}
  for _, names in pairs(groups) do
    for _, name in ipairs(names) do
      set[name] = true
    end
  end
  return set
end

local BLOCKED = name_set(H.blocked)
local ALLOWED = name_set(H.allowed)
local LOCATION = H.integration.location

local function nothing() end

-- Uses of the helper bytecode cache, for the life of the instance.
local hits, misses = 0, 0

-- While the trait foreground is active, a helper sees the logical position it placed.
local function read_location(env, fn, args)
  local result = fn(args)
  local id = type(args) == "table" and args[H.selectors.id] or nil
  local record = id ~= nil and S.view.objects[id] or nil
  if env.foreground and record and record.foreground and type(result) == "table" then
    result = ctx.shallow(result)
    local y = result[F.y]
    if type(y) == "number" then
      result[F.y] = y - (env.E.Q2DSForegroundOffsetY or 0)
    end
  end
  return result
end

local function allowed_read(env, name, fn)
  return function(...)
    env.current()
    if name == LOCATION then
      return read_location(env, fn, ...)
    end
    return fn(...)
  end
end

-- The cache entry of a pristine host function: dumped once, checked once.
local function helper_code(name, fn)
  local entry = S.content.helper_code[fn]
  if entry then
    hits = hits + 1
    return entry
  end
  if debug.getinfo(fn, "S").what == "C" then
    error("unapproved companion native call " .. tostring(name), 0)
  end
  local count = debug.getinfo(fn, "u").nups
  for i = 1, count do
    local upvalue = debug.getupvalue(fn, i)
    if upvalue ~= "_ENV" then
      error("non-environment upvalue in " .. tostring(name) .. ": " .. tostring(upvalue), 0)
    end
  end
  entry = { bytes = string.dump(fn), upvalues = count }
  S.content.helper_code[fn] = entry
  misses = misses + 1
  return entry
end

local function load_helper(env, name, fn)
  local entry = helper_code(name, fn)
  local copy =
    assert(load(entry.bytes, ctx.screen.published.copy_chunk_prefix .. tostring(name), "b", env.E))
  for i = 1, entry.upvalues do
    debug.setupvalue(copy, i, env.E)
  end
  return copy
end

local function resolve(env, name)
  local E = env.E
  if BLOCKED[name] then
    rawset(E, name, nothing)
    return nothing
  end
  local value = ctx.snapshot[name]
  if value == nil then
    value = G[name]
    if ctx.callable(value) then
      -- Defined after the snapshot (a plugin's, say): never run in the sandbox.
      error("missing pristine helper " .. tostring(name), 0)
    end
  end
  if type(value) == "function" then
    if ALLOWED[name] then
      return allowed_read(env, name, value)
    end
    value = load_helper(env, name, value)
    rawset(E, name, value)
    return value
  end
  if type(value) == "table" then
    value = ctx.lazy_static(value)
    rawset(E, name, value)
  end
  return value
end

local function helper_counts()
  return hits, misses
end

return {
  helper_counts = helper_counts,
  resolve = resolve,
}

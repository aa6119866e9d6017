-- How the companion reaches the host and the native bridge: bridge functions are looked up at
-- each use; host functions it calls itself come from the pristine snapshot, so that wrappers
-- that plugins install later never run (the live global only when no snapshot was given).
-- Native members used (all optional): every dualscreen_ member by name.
local ctx = ...
local H, G, native = ctx.host, ctx.G, ctx.native
local error, math, pcall, tostring, type = error, math, pcall, tostring, type

local HUGE = math.huge

-- The bridge function `name`, or nil unless it is a function at this moment.
local function bridge(name)
  local fn = native[name]
  if type(fn) == "function" then
    return fn
  end
  return nil
end

-- A bridge call whose result counts only when it is exactly true; absent counts as no.
local function bridge_true(name, ...)
  local fn = bridge(name)
  return fn ~= nil and fn(...) == true
end

-- The host's own function `name`: from the pristine snapshot when there is one; nil otherwise.
local function own_function(name)
  local fn
  if ctx.snapshot then
    fn = ctx.snapshot[name]
  else
    fn = G[name]
  end
  if type(fn) == "function" then
    return fn
  end
  return nil
end

-- The host function of integration role `role`, or nil when there is none.
local function optional_helper(role)
  return own_function(H.integration[role])
end

local function helper(role)
  local fn = optional_helper(role)
  if fn == nil then
    error("missing pristine integration helper " .. tostring(H.integration[role]), 0)
  end
  return fn
end

-- The engine primitive `key` (see host_profile primitives) for the companion's own calls.
local function primitive(key)
  local name = H.primitives[key]
  local fn = own_function(name)
  if fn == nil then
    error("missing pristine native primitive " .. tostring(name), 0)
  end
  return fn
end

-- A host function that a replacement in a private environment forwards to; environments exist
-- only with a snapshot.
local function pristine(role)
  local name = H.integration[role]
  local fn = ctx.snapshot and ctx.snapshot[name]
  if type(fn) ~= "function" then
    error("missing pristine " .. tostring(name), 0)
  end
  return fn
end

-- The host's own screen size (the real projection), 0 when unset.
local function host_size()
  local w, h = G[H.globals.screen_width], G[H.globals.screen_height]
  return type(w) == "number" and w or 0, type(h) == "number" and h or 0
end

local function finite(value)
  return type(value) == "number" and value == value and value ~= HUGE and value ~= -HUGE
end

-- What fn answers in a protected call when it is a finite number, else nil (also without fn).
local function finite_answer(fn, ...)
  if not fn then
    return nil
  end
  local ok, value = pcall(fn, ...)
  if ok and finite(value) then
    return value
  end
  return nil
end

-- The host's unscaled world time in seconds, or nil when the host gives none.
local function world_time()
  return finite_answer(optional_helper("unscaled_time"))
end

return {
  bridge = bridge,
  bridge_true = bridge_true,
  helper = helper,
  optional_helper = optional_helper,
  primitive = primitive,
  pristine = pristine,
  host_size = host_size,
  finite_answer = finite_answer,
  world_time = world_time,
}

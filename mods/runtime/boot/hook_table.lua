-- Lua 5.2 keeps each thread's script hook in a registry table whose keys (the threads) are weak
-- only when debug.sethook creates it. When debug.gethook runs first (the post-import hook asks
-- for the previous hook before it sets its own, and a plugin may ask too), the table is made
-- without weak keys, and every coroutine that ever had a hook then stays in memory for the life
-- of the state: the spin watchdog arms every new coroutine, the host runs room transitions in
-- them and the companion runs each switch in one. This makes the table weak before anything else
-- can make it, and mends one that an earlier caller made strong.
local G = ...
local type = type

local KEY = "_HKEY" -- the name the 5.2 debug library keeps the table under

return function()
  local dbg = G.debug
  if type(dbg) ~= "table" then
    return false
  end
  local registry = type(dbg.getregistry) == "function" and dbg.getregistry()
  local getmt, setmt = dbg.getmetatable, dbg.setmetatable
  if type(registry) ~= "table" or type(getmt) ~= "function" or type(setmt) ~= "function" then
    return false
  end
  local hooks = rawget(registry, KEY)
  if hooks == nil then
    hooks = {}
    rawset(registry, KEY, hooks)
  elseif type(hooks) ~= "table" then
    return false
  end
  local mt = getmt(hooks)
  if mt == nil then
    setmt(hooks, { __mode = "k" })
  elseif type(mt) == "table" and rawget(mt, "__mode") == nil then
    rawset(mt, "__mode", "k")
  end
  return true
end

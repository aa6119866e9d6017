-- The runtime's registry: what the entry and its modules hand each other within one script
-- state, across the entry's two runs -- the rom and loader tables, the late-phase function and
-- its done flag, the companion. The native table is the port's and the host globals are the
-- host's, so it lives in the Lua registry under the layout's runtime_registry key, one per native
-- table (a host reset brings a new table). Called with the host globals, the native table and
-- that key; returns the state's registry, made on the first call.
local G, native, key = ...
local rawget, rawset, setmetatable, type = rawget, rawset, setmetatable, type

local dbg = G.debug
local lua_registry = type(dbg) == "table"
  and type(dbg.getregistry) == "function"
  and dbg.getregistry()
if type(lua_registry) ~= "table" then
  -- Without the debug library's registry the entry's two runs share nothing: the late phase then
  -- runs from the post-import hook only.
  return {}
end

local by_native = rawget(lua_registry, key)
if type(by_native) ~= "table" then
  by_native = setmetatable({}, { __mode = "k" })
  rawset(lua_registry, key, by_native)
end
local runtime = by_native[native]
if runtime == nil then
  runtime = {}
  by_native[native] = runtime
end
return runtime

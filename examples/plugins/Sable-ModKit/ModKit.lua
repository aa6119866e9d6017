-- The mod-utility library, run in the host globals by the modfile interpreter before the host
-- main script. One global table, ModKit:
--   ModKit.Mod.Register(name) -> the mod object of that name (created once)
--   ModKit.Path.Wrap(path, wrapper, mod) replaces the function at the dotted global path with
--     one that calls wrapper(base, ...), where base is the function it replaced
--   ModKit.Path.Get(path), ModKit.Path.Set(path, value)
--   ModKit.Mods (name -> mod object), ModKit.ModData (name -> a mod's data table)
-- Register and Wrap are callable tables: they also carry their own bookkeeping. A registered mod
-- is reachable as a global of its name through an index hook on the host globals.
-- luacheck: read globals _ENV
-- luacheck: globals ModKit

if type(ModKit) == "table" then
  return ModKit
end

local G = _ENV
local type, tostring, error, rawget, getmetatable, setmetatable =
  type, tostring, error, rawget, getmetatable, setmetatable

local function callable(value)
  if type(value) == "function" then
    return true
  end
  local mt = type(value) == "table" and getmetatable(value)
  return type(mt) == "table" and mt.__call ~= nil
end

local function split(path)
  if type(path) ~= "string" or path == "" then
    error("ModKit.Path: expected a dotted global path, got " .. type(path), 3)
  end
  local parts = {}
  for part in path:gmatch("[^.]+") do
    parts[#parts + 1] = part
  end
  return parts
end

-- Ordinary reads, never raw: names reached through index hooks count.
local function get(path)
  local node = G
  for _, part in ipairs(split(path)) do
    if type(node) ~= "table" then
      return nil
    end
    node = node[part]
  end
  return node
end

local function set(path, value)
  local parts = split(path)
  local node = G
  for i = 1, #parts - 1 do
    local nxt = node[parts[i]]
    if type(nxt) ~= "table" then
      error("ModKit.Path.Set: " .. table.concat(parts, ".", 1, i) .. " is not a table", 3)
    end
    node = nxt
  end
  node[parts[#parts]] = value
end

local mods = {}

local Mod = {}
Mod.Register = setmetatable({ count = 0, mods = mods }, {
  __call = function(self, name)
    if type(name) ~= "string" or name == "" then
      error("ModKit.Mod.Register: expected a mod name, got " .. type(name), 2)
    end
    local mod = mods[name]
    if mod == nil then
      mod = { Name = name, Wraps = {} }
      mods[name] = mod
      self.count = self.count + 1
    end
    return mod
  end,
})

local Path = { Get = get, Set = set }
-- Every wrap in order: { path, mod } with the mod's name, or "?" for an anonymous one.
Path.Wrap = setmetatable({ count = 0, wraps = {} }, {
  __call = function(self, path, wrapper, mod)
    if not callable(wrapper) then
      error("ModKit.Path.Wrap: the wrapper for " .. tostring(path) .. " is not a function", 2)
    end
    local base = get(path)
    if not callable(base) then
      error("ModKit.Path.Wrap: " .. tostring(path) .. " is not a function", 2)
    end
    local function wrapped(...)
      return wrapper(base, ...)
    end
    set(path, wrapped)
    local owner = type(mod) == "table" and mod.Name or "?"
    self.count = self.count + 1
    self.wraps[self.count] = { path = path, mod = owner }
    if type(mod) == "table" and type(mod.Wraps) == "table" then
      mod.Wraps[#mod.Wraps + 1] = path
    end
    return wrapped
  end,
})

-- Mods: name -> mod object; ModData: name -> the data table a mod keeps beside it.
ModKit = { Version = "4.0.1", Mod = Mod, Path = Path, Mods = mods, ModData = {} }

-- Index hook: a missing global is looked up among the registered mods, then wherever the host's
-- own lookup (if any) would have found it.
local mt = getmetatable(G)
if mt == nil then
  mt = {}
  setmetatable(G, mt)
end
local previous = rawget(mt, "__index")
mt.__index = function(t, key)
  local mod = mods[key]
  if mod ~= nil then
    return mod
  end
  if type(previous) == "function" then
    return previous(t, key)
  elseif type(previous) == "table" then
    return previous[key]
  end
  return nil
end

return ModKit

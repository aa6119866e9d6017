-- Private copies of host data: deep copies (every new table counts in copy_counts), anchor
-- stripping (anchors are live screen objects and links of the host UI) and lazy static proxies
-- that copy a large static table one top-level entry at a time.
-- luacheck: read globals rawlen
local ctx = ...
local SCREEN_LINK, ID_SUFFIX = ctx.host.fields.screen_link, ctx.host.views.id_suffix
local getmetatable, next, rawget, rawlen, rawset = getmetatable, next, rawget, rawlen, rawset
local setmetatable, type = setmetatable, type

-- Tables made by copies and by lazy entries, for the life of the instance.
local copies, lazy = 0, 0

local function anchor_key(key)
  return type(key) == "string" and (key == SCREEN_LINK or key:sub(-#ID_SUFFIX) == ID_SUFFIX)
end

-- `skip(key)` drops entries; the memo maps each source table to its copy, so shared sub-tables
-- and cycles keep their shape. Metatables are not copied.
local function deep(value, memo, skip)
  if type(value) ~= "table" then
    return value
  end
  local done = memo[value]
  if done ~= nil then
    return done
  end
  local out = {}
  memo[value] = out
  copies = copies + 1
  for k, v in next, value do
    if not (skip and skip(k)) then
      out[deep(k, memo, skip)] = deep(v, memo, skip)
    end
  end
  return out
end

local function copy(value, memo)
  return deep(value, memo or {})
end

local function copy_stripped(value, memo)
  return deep(value, memo or {}, anchor_key)
end

-- A one-level copy for records forwarded to the host with a changed field; not counted.
local function shallow(record)
  local out = {}
  for k, v in next, record do
    out[k] = v
  end
  return out
end

local function lazy_key(key)
  local kind = type(key)
  return kind == "string" or kind == "number"
end

local function proxy_of(source)
  local proxy, fetched, memo = {}, {}, {}
  -- A reference back to the source inside an entry becomes the proxy itself.
  memo[source] = proxy
  local function materialise()
    for k, v in next, source do
      if not fetched[k] then
        fetched[k] = true
        rawset(proxy, copy(k, memo), copy(v, memo))
        lazy = lazy + 1
      end
    end
  end
  local function index_next(t, i)
    i = i + 1
    local v = rawget(t, i)
    if v ~= nil then
      return i, v
    end
  end
  setmetatable(proxy, {
    __index = function(t, key)
      if not lazy_key(key) or fetched[key] then
        return nil
      end
      fetched[key] = true
      local v = rawget(source, key)
      if v == nil then
        return nil
      end
      v = copy(v, memo)
      rawset(t, key, v)
      lazy = lazy + 1
      return v
    end,
    __newindex = function(t, key, value)
      fetched[key] = true
      rawset(t, key, value)
    end,
    __pairs = function(t)
      materialise()
      return next, t, nil
    end,
    __ipairs = function(t)
      materialise()
      return index_next, t, 0
    end,
    __len = function(t)
      materialise()
      return rawlen(t)
    end,
  })
  return proxy
end

local function lazy_static(source)
  if type(source) ~= "table" then
    return source
  end
  local first = next(source)
  if getmetatable(source) ~= nil or not lazy_key(first) then
    return copy(source)
  end
  local proxy = proxy_of(source)
  -- The host's helpers test emptiness with a raw next: seed the first entry.
  local _ = proxy[first]
  return proxy
end

local function copy_counts()
  return copies, lazy
end

return {
  copy_counts = copy_counts,
  copy = copy,
  copy_stripped = copy_stripped,
  shallow = shallow,
  lazy_static = lazy_static,
}

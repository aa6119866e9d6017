-- Loads runtime files through the native table: text chunks only, named by their path below
-- the mods root, so tracebacks read "runtime/...". Shared by every module entry. One instance
-- serves one script state: data files and shared helper files are evaluated once in it.
-- Native members used: dir, readfile.
local M = {}

-- Values of data files and shared helper files, per native table (one per script state).
local cache = setmetatable({}, { __mode = "k" })

local function cached(native, relpath, make)
  local values = cache[native]
  if values == nil then
    values = {}
    cache[native] = values
  end
  local value = values[relpath]
  if value == nil then
    value = make()
    values[relpath] = value
  end
  return value
end

-- Returns the compiled chunk of `relpath` (below the mods root), or nil and a reason.
function M.compile(native, relpath, env)
  local text, err = native.readfile(native.dir .. "/" .. relpath)
  if not text then
    return nil, "cannot read " .. relpath .. ": " .. tostring(err)
  end
  local fn, lerr
  if env ~= nil then
    fn, lerr = load(text, "@" .. relpath, "t", env)
  else
    fn, lerr = load(text, "@" .. relpath, "t")
  end
  if not fn then
    return nil, lerr
  end
  return fn
end

-- Runs `relpath` as a chunk with the given arguments and returns its results; raises on failure.
function M.run(native, relpath, env, ...)
  local fn, err = M.compile(native, relpath, env)
  if not fn then
    error(err, 2)
  end
  return fn(...)
end

-- Runs the part `relpath` with `ctx` and `into` (the members so far) and adds the members it
-- returns to `into`; a member that `into` already holds is an error naming the part, so two
-- parts never define one name. A refused part adds nothing.
function M.part(native, relpath, env, ctx, into)
  local members = M.run(native, relpath, env, ctx, into)
  if type(members) ~= "table" then
    error(relpath .. ": the part returned no members", 2)
  end
  for name in pairs(members) do
    if into[name] ~= nil then
      error(relpath .. " redefines " .. tostring(name), 2)
    end
  end
  for name, member in pairs(members) do
    into[name] = member
  end
  return into
end

-- Adds the parts `dir`/<name>.lua, in the order of `names`, to `into`.
function M.parts(native, dir, names, env, ctx, into)
  for _, name in ipairs(names) do
    M.part(native, dir .. "/" .. name .. ".lua", env, ctx, into)
  end
  return into
end

-- A helper file shared by several parts: run once per state with no arguments; later calls
-- return the same value.
function M.shared(native, relpath, env)
  return cached(native, relpath, function()
    local fn, err = M.compile(native, relpath, env)
    if not fn then
      error(err, 4)
    end
    local value = fn()
    if value == nil then
      error(relpath .. ": the helper returned nothing", 4)
    end
    return value
  end)
end

-- Deployment data files are plain table constructors, evaluated with no globals at all, once
-- per state: every module of the state reads the same table and none writes into it.
function M.data(native, relpath)
  return cached(native, relpath, function()
    local fn, err = M.compile(native, relpath, {})
    if not fn then
      error(err, 4)
    end
    local ok, value = pcall(fn)
    if not ok or type(value) ~= "table" then
      error(relpath .. ": not a data table: " .. tostring(value), 4)
    end
    return value
  end)
end

-- The deployment data files every module's parts read, by the name a context gives them.
local DATA = {
  host = "runtime/host_profile.lua",
  prequel = "runtime/prequel_profile.lua",
  plugins = "runtime/plugin_profile.lua",
  layout = "runtime/layout.lua",
  lines = "runtime/log_lines.lua",
}

-- The context a module entry hands its parts: the native table, the host globals `env`, this
-- loader and the data files, plus `fields` (rom, loader, ...), which may not replace any of those.
function M.context(native, env, fields)
  local ctx = { native = native, G = env, modload = M }
  for key, relpath in pairs(DATA) do
    ctx[key] = M.data(native, relpath)
  end
  for key, value in pairs(fields or {}) do
    if ctx[key] ~= nil then
      error("context field " .. tostring(key) .. " is taken", 2)
    end
    ctx[key] = value
  end
  return ctx
end

return M

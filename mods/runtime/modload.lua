-- Loads runtime files through the native table: text chunks only, named by their path below
-- the mods root, so tracebacks read "runtime/...". Shared by every module entry.
-- Native members used: dir, readfile.
local M = {}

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
-- parts never define one name.
function M.part(native, relpath, env, ctx, into)
  local members = M.run(native, relpath, env, ctx, into)
  if type(members) ~= "table" then
    error(relpath .. ": the part returned no members", 2)
  end
  for name, member in pairs(members) do
    if into[name] ~= nil then
      error(relpath .. " redefines " .. tostring(name), 2)
    end
    into[name] = member
  end
  return into
end

-- Deployment data files are plain table constructors, evaluated with no globals at all.
function M.data(native, relpath)
  local fn, err = M.compile(native, relpath, {})
  if not fn then
    error(err, 2)
  end
  local ok, value = pcall(fn)
  if not ok or type(value) ~= "table" then
    error(relpath .. ": not a data table: " .. tostring(value), 2)
  end
  return value
end

return M

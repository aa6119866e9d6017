-- Path helpers that the plugin API's parts share, built before any of them: the logging and
-- path part builds on them and the guards judge paths with them. Returns, into ctx:
--   normalize(p)      backslashes to "/", runs of "/" collapsed; nil stays nil
--   file_exists(p)    true when a regular file is at p (p used as given)
--   marker(name)      true when the marker file `name` exists in the mods root
--   mods_root         the mods root, normalised
-- Native members used: dir, readfile; optional: exists.
local ctx = ...

local native = ctx.native

local tostring, type = tostring, type

-- Paths ----------------------------------------------------------------------------------------

local function normalize(p)
  if p == nil then
    return nil
  end
  local s = tostring(p)
  s = s:gsub("\\", "/")
  s = s:gsub("/+", "/")
  return s
end

local function file_exists(p)
  if p == nil then
    return false
  end
  if native.exists then
    return native.exists(p) ~= nil
  end
  return type((native.readfile(p))) == "string"
end

local mods_root = normalize(native.dir) or ""

local function marker(name)
  return file_exists(mods_root .. "/" .. name)
end

return {
  normalize = normalize,
  file_exists = file_exists,
  marker = marker,
  mods_root = mods_root,
}

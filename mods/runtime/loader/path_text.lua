-- Directory values of rom's `paths` as plain texts. Published plugins treat those values as
-- texts, as callables and as objects with a text form, so the loader's parts read them through
-- this one helper. Returns { text, member, is_write_temporary }.
local M = {}

-- The text of `value`: a text as it is, a callable's result, any other value's text form; the
-- fallback when there is none.
function M.text(value, fallback)
  if type(value) == "string" then
    return value
  end
  if value == nil then
    return fallback
  end
  local ok, text
  if type(value) == "function" then
    ok, text = pcall(value)
  else
    ok, text = pcall(tostring, value)
  end
  if ok and type(text) == "string" then
    return text
  end
  return fallback
end

-- The text of `rom.paths[name]`, or the fallback.
function M.member(rom, name, fallback)
  local paths = type(rom) == "table" and rom.paths or nil
  return M.text(type(paths) == "table" and paths[name] or nil, fallback)
end

-- True when the last component of `path` has the form of a replacing write's temporary file
-- (".<name>.tmp.<pid>.<n>"): a write cut short by a kill leaves one behind, and no redirect may
-- ever point at it or at its name.
function M.is_write_temporary(path)
  local name = string.match(tostring(path), "[^/\\]*$")
  return string.find(name, "^%..+%.tmp%.%d+%.%d+$") ~= nil
end

return M

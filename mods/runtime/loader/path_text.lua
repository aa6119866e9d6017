-- Directory values of rom's `paths` as plain texts. Published plugins treat those values as
-- texts, as callables and as objects with a text form, so the loader's parts read them through
-- this one helper. Returns { text, member }.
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

return M

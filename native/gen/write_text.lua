-- Writes a generated file only when its text changed, so an untouched source rebuilds nothing.
return function(target, text)
  local old = io.open(target, "rb")
  if old then
    local current = old:read("*a")
    old:close()
    if current == text then
      return
    end
  end
  local f = assert(io.open(target, "wb"))
  assert(f:write(text))
  assert(f:close())
end

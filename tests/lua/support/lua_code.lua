-- Lua source reduced to its code, for tests that read parts as text.
local M = {}

-- The text with comments and string literals blanked, so only code remains.
function M.code_of(src)
  local out, i, n = {}, 1, #src
  while i <= n do
    local long = src:match("^%-%-%[(=*)%[", i) or src:match("^%[(=*)%[", i)
    local c = src:sub(i, i)
    if long then
      local _, e = src:find("]" .. long .. "]", i, true)
      out[#out + 1], i = " ", (e or n) + 1
    elseif src:sub(i, i + 1) == "--" then
      i = src:find("\n", i, true) or n + 1
    elseif c == '"' or c == "'" then
      local j = i + 1
      while j <= n and src:sub(j, j) ~= c do
        j = j + (src:sub(j, j) == "\\" and 2 or 1)
      end
      out[#out + 1], i = " ", j + 1
    else
      out[#out + 1], i = c, i + 1
    end
  end
  return table.concat(out)
end

return M

-- The enabled-set file: read_enabled_set agrees with a byte-by-byte model of its rules, and
-- apply_enabled_set always keeps every base row and only the listed optional rows, in pinned order.
local S = ...
local L = S.loader

local MAX_BYTES = 65536
local CR, LF, HASH = 13, 10, 35

-- The whitespace class of the runtime's patterns: blank, \t, \n, \v, \f, \r.
local function is_space(b)
  return b == 32 or (b >= 9 and b <= 13)
end

local function model(text)
  if #text > MAX_BYTES then
    return nil, "is unreasonably large (" .. #text .. " B)"
  end
  for i = 1, #text do
    if text:byte(i) == 0 then
      return nil, "contains NUL bytes"
    end
  end
  local set, count = {}, 0
  local i, n = 1, #text
  while i <= n do
    local b = text:byte(i)
    if b == CR or b == LF then
      i = i + 1
    else
      local j = i
      while j <= n and text:byte(j) ~= CR and text:byte(j) ~= LF do
        j = j + 1
      end
      local stop = j - 1
      for k = i, stop do
        if text:byte(k) == HASH then
          stop = k - 1
          break
        end
      end
      local s, e = i, stop
      while s <= e and is_space(text:byte(s)) do
        s = s + 1
      end
      while e >= s and is_space(text:byte(e)) do
        e = e - 1
      end
      if s <= e then
        set[text:sub(s, e)] = true
        count = count + 1
      end
      i = j
    end
  end
  return set, count
end

local function same_set(a, b)
  for k in pairs(a) do
    if not b[k] then
      return false, k
    end
  end
  for k in pairs(b) do
    if not a[k] then
      return false, k
    end
  end
  return true
end

local function check(input)
  S.reset_logs()
  local set, count = L.read_enabled_set()
  local want_set, want_count = model(input)
  if want_set == nil then
    S.check(set == nil and count == want_count, "wanted nil, %s; got %s", want_count, S.show(count))
  else
    S.check(type(set) == "table", "wanted a set, got %s, %s", S.show(set), S.show(count))
    S.check(count == want_count, "count %s, wanted %d", S.show(count), want_count)
    local same, which = same_set(set, want_set)
    S.check(same, "sets differ at %s", S.show(which))
  end

  local order = L.apply_enabled_set()
  S.check(order == L._state.ORDER, "apply_enabled_set must return the new ORDER")
  local listed = want_set or {}
  local at = 1
  for _, row in ipairs(L.ORDER_ALL) do
    local wanted = not row.optional or listed[row.guid] == true
    if wanted then
      S.check(order[at] == row, "row %s missing or out of order", row.guid)
      at = at + 1
    end
  end
  S.check(order[at] == nil, "ORDER holds %d rows, wanted %d", #order, at - 1)
  for _, row in ipairs(L.ORDER_ALL) do
    S.check(L.is_enabled(row.guid) == (not row.optional or listed[row.guid] == true), row.guid)
  end
end

return { check = check, input_file = "enabled-mods.txt" }

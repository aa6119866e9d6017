-- Text-data record repair: the scan, the record repair and the file repair never raise on any
-- text; spans are ordered braces inside the list; the fast path keeps only what the field walk
-- keeps; a repaired file comes back unchanged from a second pass.
local S = ...
local L = S.loader

local LBRACE, RBRACE, LBRACKET, RBRACKET = 123, 125, 91, 93

local function repair_failed()
  for _, line in ipairs(S.logs) do
    if line:find("repair failed", 1, true) then
      return line
    end
  end
  return nil
end

local function check_spans(input, open, spans, close)
  S.check(input:byte(open) == LBRACKET, "open %d is not a [", open)
  S.check(input:byte(close) == RBRACKET, "close %d is not a ]", close)
  S.check(#spans % 2 == 0, "odd span list")
  local last = open
  for i = 1, #spans, 2 do
    local s, e = spans[i], spans[i + 1]
    S.check(s > last and e >= s and e < close, "span %d..%d out of order", s, e)
    -- The scan closes a record at the bracket that brings the depth back to zero, of either kind.
    local last_byte = input:byte(e)
    S.check(
      input:byte(s) == LBRACE and (last_byte == RBRACE or last_byte == RBRACKET),
      "span %d..%d is not {...}",
      s,
      e
    )
    last = e
  end
end

local function check_record(rec)
  local out, reason = L.text_fix_record(rec)
  S.check(
    (type(out) == "string" and reason == nil) or (out == nil and type(reason) == "string"),
    "text_fix_record gave %s, %s",
    S.show(out),
    S.show(reason)
  )
  if L._text_fast_ok(rec) then
    local slow = L._text_fix_record_slow(rec)
    S.check(
      slow == rec,
      "fast path kept %s, which the field walk turns into %s",
      S.show(rec),
      S.show(slow)
    )
  end
  if out ~= nil and out ~= rec then
    -- A rebuilt record is already in its final shape.
    S.check(L.text_fix_record(out) == out, "rebuilt record %s changes again", S.show(out))
  end
end

local function check(input)
  S.reset_logs()
  local open, spans, close = L.text_scan(input)
  if open ~= nil then
    check_spans(input, open, spans, close)
    for i = 1, #spans, 2 do
      check_record(input:sub(spans[i], spans[i + 1]))
    end
  else
    S.check(spans == nil and close == nil, "text_scan returned a partial result")
  end

  -- Whole records are what the bake feeds it; the input itself is a record attempt as well.
  if input:byte(1) == LBRACE then
    check_record(input)
  end

  local fixed = L.text_fix_file("fuzz.sjson", input)
  S.check(type(fixed) == "string", "text_fix_file returned a %s", type(fixed))
  local failed = repair_failed()
  S.check(failed == nil, "text_fix_file raised inside: %s", tostring(failed))
  if open == nil then
    S.check(fixed == input, "a text that is not a text file was changed")
  end
  if fixed ~= input then
    S.reset_logs()
    local again = L.text_fix_file("fuzz.sjson", fixed)
    S.check(again == fixed, "a second pass changed %s into %s", S.show(fixed), S.show(again))
  end
end

return { check = check }

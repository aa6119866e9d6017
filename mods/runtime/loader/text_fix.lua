-- Text-data record repair: locale of a content path, the active language, and a pass that
-- rewrites a baked text file into a shape the host's text reader accepts. That reader stops at
-- the first token it does not expect and silently drops the rest of the file, so one malformed
-- record would delete every text behind it; dropping that one record costs a single id.
-- Native members used: dir, log, readfile.
local ctx = ...
local L = ctx.loader
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local native = ctx.native
local prequel = ctx.prequel or {}

local find, byte, sub, gsub, match, format =
  string.find, string.byte, string.sub, string.gsub, string.match, string.format
local concat = table.concat

P.BASE_LOCALES = {
  "de",
  "el",
  "en",
  "es",
  "fr",
  "it",
  "ja",
  "ko",
  "pl",
  "pt-BR",
  "ru",
  "tr",
  "uk",
  "zh-CN",
  "zh-TW",
}
P.TEXT_ID_MAX = 127

local TEXT_ID_MAX = P.TEXT_ID_MAX
local LOCALE_SET = {}
for _, loc in ipairs(P.BASE_LOCALES) do
  LOCALE_SET[loc] = true
end

local LANGUAGE_FILE = ctx.layout.value_files.language

local QUOTE, LBRACE, RBRACE, LBRACKET, COMMA = 34, 123, 125, 91, 44
local TOKEN_CLASS = '["{}%[%]]'
local BOM = "\239\187\191"

local function log(level, prefix, text)
  local sink = rom and rom.log
  local fn = type(sink) == "table" and sink[level]
  if type(fn) == "function" then
    fn(text)
  else
    native.log(prefix .. text)
  end
end

local function warn(text)
  log("warning", "[warn] ", text)
end

-- The record repair also runs on its own, without the module loader (the host reader's tests).
local path_text = ctx.modload and ctx.modload.shared(native, "runtime/loader/path_text.lua", ctx.G)

local function paths_member(name, fallback)
  return path_text and path_text.member(rom, name, fallback) or fallback
end

-- Locale and language ---------------------------------------------------------------------------

function P.text_locale(path)
  if type(path) ~= "string" then
    return nil
  end
  local p = gsub(path, "\\", "/")
  local at = find(p, "/Game/Text/", 1, true)
  if not at then
    return nil
  end
  return match(p, "^([^/]+)/", at + 11)
end

function P.active_language()
  local root = paths_member("Ship", native.dir)
  local ok, text = pcall(native.readfile, root .. "/" .. LANGUAGE_FILE)
  if not ok or type(text) ~= "string" then
    return "en"
  end
  local run = match(rom and rom._strip_bom(text) or text, "[%w%-]+")
  if not run then
    return "en"
  end
  if LOCALE_SET[run] then
    return run
  end
  warn(
    format(
      "§3.4: language.txt says %q, which is not one of the 15 locales this build ships; falling back to en",
      run
    )
  )
  return "en"
end

-- Tokens ----------------------------------------------------------------------------------------

-- Last position of the value token at `pos` and its kind. A word may be empty (end = pos - 1)
-- when no word character stands there; an unterminated string or block runs to the end.
local function value_end(text, pos)
  local c = byte(text, pos)
  if c == QUOTE then
    local b1, b2 = byte(text, pos + 1, pos + 2)
    if b1 == QUOTE and b2 == QUOTE then
      local q = find(text, '"""', pos + 3, true)
      if not q then
        return #text, "triple"
      end
      -- Quotes directly behind the terminator belong to the block.
      local _, e = find(text, '^"*', q + 3)
      return e, "triple"
    end
    local q = find(text, '"', pos + 1, true)
    return q or #text, "string"
  end
  if c == LBRACE or c == LBRACKET then
    return pos, "open"
  end
  local _, e = find(text, "^[%w%._%-]*", pos)
  return e, "word"
end

function P.text_value_end(text, pos)
  if type(text) ~= "string" or type(pos) ~= "number" then
    return nil, "expected a text and a position"
  end
  if pos ~= pos or pos < 1 or pos > #text then
    return nil, "position out of range"
  end
  return value_end(text, math.floor(pos))
end

-- Fast record check -----------------------------------------------------------------------------

-- Walks a record of the plain shapes, {Id="..",Key="..",Key="""..""",Key=word} with optional
-- blanks, from its "{" at `s`, and returns the position of its closing "}". Returns nil as soon as
-- anything differs; it accepts only records that the field walk keeps byte for byte. Every byte
-- it steps over outside a quoted value is a key, word, blank, "," "=" or ":" character, so it
-- ends exactly where the scan would.
local FAST_START = '^{[%s,]*Id%s*[=:]%s*"'
local FAST_QUOTED = '^[%s,]*()[%w%._%-]+()%s*[=:]%s*"'
local FAST_WORD = "^[%s,]*()[%w%._%-]+()%s*[=:]%s*()[%w%._%-]+"
local FAST_CLOSE = "^[%s,]*}"

local function fast_end(text, s)
  local _, e = find(text, FAST_START, s)
  if not e then
    return nil
  end
  local q = find(text, '"', e + 1, true)
  if not q or q - e - 1 > TEXT_ID_MAX then
    return nil
  end
  local pos = q + 1
  while true do
    local _, ve, ks, ke = find(text, FAST_QUOTED, pos)
    if ve then
      local klen = ke - ks
      local inherit = false
      if klen == 2 then
        if find(text, "^Id", ks) then -- a later Id: the walk would move it to the front
          return nil
        end
      elseif klen == 11 then
        inherit = find(text, "^InheritFrom", ks) ~= nil
      end
      -- The value token of value_end, inlined: this loop carries every vanilla field.
      local b1, b2 = byte(text, ve + 1, ve + 2)
      if b1 == QUOTE and b2 == QUOTE then
        if inherit then
          return nil
        end
        local t = find(text, '"""', ve + 3, true)
        if not t then
          return nil
        end
        local _, te = find(text, '^"*', t + 3)
        pos = te + 1
      else
        local cq = find(text, '"', ve + 1, true)
        if not cq or (inherit and cq - ve - 1 > TEXT_ID_MAX) then
          return nil
        end
        pos = cq + 1
      end
    else
      local _, ce = find(text, FAST_CLOSE, pos)
      if ce then
        return ce
      end
      local _, we, wks, wke, ws = find(text, FAST_WORD, pos)
      if not we then
        return nil
      end
      local klen = wke - wks
      if klen == 2 and find(text, "^Id", wks) then
        return nil
      end
      if klen == 11 and we - ws + 1 > TEXT_ID_MAX and find(text, "^InheritFrom", wks) then
        return nil
      end
      pos = we + 1
    end
  end
end

-- Scanning --------------------------------------------------------------------------------------

-- The scan over a file text. Fills `spans` (flat: start, stop, start, stop, ...) when given.
-- Returns the list's "[", its "]", the record count and, when any record is not of the vanilla
-- shape, a flat list of (index, start, stop) for those records; or nil when it is not a text file.
-- With `late` and no `spans`, the spans are kept from the first off-shape record on (so a clean
-- file costs no table) and returned with that record's index after the others. With `limit`, it
-- stops after that many records and returns only the list's "[" and the count.
local function scan(text, spans, late, limit)
  local t = find(text, "Texts", 1, true)
  if not t then
    return nil
  end
  local open = find(text, "[", t + 5, true)
  if not open then
    return nil
  end
  local pos, depth, start, n = open + 1, 0, nil, 0
  local dirty, nd, first = nil, 0, 1
  while true do
    local p = find(text, TOKEN_CLASS, pos)
    if not p then
      return nil
    end
    local c = byte(text, p)
    if c == QUOTE then
      -- An unterminated value runs to the end, where the next find runs out.
      pos = value_end(text, p) + 1
    elseif c == LBRACE or c == LBRACKET then
      local e = depth == 0 and c == LBRACE and fast_end(text, p)
      if e then
        n = n + 1
        if spans then
          local k = 2 * (n - first)
          spans[k + 1], spans[k + 2] = p, e
        end
        if n == limit then
          return open, nil, n
        end
        pos = e + 1
      else
        if depth == 0 and c == LBRACE then
          start = p
        end
        depth = depth + 1
        pos = p + 1
      end
    elseif depth == 0 then
      if c == RBRACE then
        return nil
      end
      return open, p, n, dirty, spans, first
    else
      depth = depth - 1
      if depth == 0 and start then
        n = n + 1
        if late and not spans then
          spans, first = {}, n
        end
        if spans then
          local k = 2 * (n - first)
          spans[k + 1], spans[k + 2] = start, p
        end
        dirty = dirty or {}
        dirty[nd + 1], dirty[nd + 2], dirty[nd + 3] = n, start, p
        nd = nd + 3
        start = nil
      end
      pos = p + 1
    end
  end
end

function P.text_scan(text)
  if type(text) ~= "string" then
    return nil
  end
  local spans = {}
  local open, close = scan(text, spans)
  if not open then
    return nil
  end
  return open, spans, close
end

-- Record repair ---------------------------------------------------------------------------------

-- The field walk: the tokenizer rules the host reader applies, one field at a time.
local function walk(rec)
  if byte(rec, 1) ~= LBRACE then
    return nil, "not a record"
  end
  local n = #rec
  local fields, nf, id_at, ids = {}, 0, nil, {}
  local pos = 2
  while true do
    local p = find(rec, "[^%s,]", pos)
    if not p then
      return nil, "unterminated"
    end
    if byte(rec, p) == RBRACE then
      -- Bytes behind the closing brace would reach the reader unchecked.
      if p ~= n then
        return nil, "text after the closing brace"
      end
      break
    end
    local _, ke = find(rec, "^[%w%._%-]*", p)
    if ke < p or ke >= n then
      return nil, "unparsable key"
    end
    local key = sub(rec, p, ke)
    local eq = find(rec, "[^%s]", ke + 1)
    local sep = eq and byte(rec, eq)
    if sep ~= 61 and sep ~= 58 then
      return nil, "no '=' after " .. key
    end
    local v = find(rec, "[^%s]", eq + 1)
    if not v then
      return nil, "no value for " .. key
    end
    local ve, kind = value_end(rec, v)
    -- An empty word ("Foo=}", "Foo=,") stops the host's reader just as a missing value does.
    if kind == "word" and ve < v then
      return nil, "no value for " .. key
    end
    if kind == "open" then
      return nil, key .. " has an array/object value, which aborts Read"
    end
    if key == "Id" or key == "InheritFrom" then
      if kind == "triple" then
        return nil, key .. " is triple-quoted, which aborts Read"
      end
      local len = ve - v + 1
      if kind == "string" then
        len = len - 2
      end
      if len > TEXT_ID_MAX then
        return nil, format("%s is %d bytes, over the engine's %d-byte cap", key, len, TEXT_ID_MAX)
      end
    end
    -- Where the field's key and value lie; its text is built only when the record is rebuilt.
    local f = 4 * nf
    fields[f + 1], fields[f + 2], fields[f + 3], fields[f + 4] = p, ke, v, ve
    nf = nf + 1
    if key == "Id" then
      id_at = nf
      ids[nf] = true
    end
    pos = ve + 1
  end
  if not id_at then
    return nil, "no Id key"
  end
  if id_at == 1 then
    return rec
  end
  local function field(i)
    local f = 4 * (i - 1)
    return sub(rec, fields[f + 1], fields[f + 2]) .. "=" .. sub(rec, fields[f + 3], fields[f + 4])
  end
  -- The reader lets the last Id win; earlier ones are left out, so that the rebuilt record keeps
  -- that id and comes back unchanged from a second pass.
  local out = { field(id_at) }
  for i = 1, nf do
    if not ids[i] then
      out[#out + 1] = field(i)
    end
  end
  return "{" .. concat(out, ",") .. "}"
end

local function walk_guarded(rec)
  local ok, out, reason = pcall(walk, rec)
  if not ok then
    return nil, "unreadable record (" .. tostring(out) .. ")"
  end
  return out, reason
end

function P.text_fix_record(rec)
  if type(rec) ~= "string" then
    return nil, "not a record"
  end
  if fast_end(rec, 1) == #rec then
    return rec
  end
  return walk_guarded(rec)
end

-- For tests: the field walk alone, and whether a record takes the fast path.
function P._text_fix_record_slow(rec)
  if type(rec) ~= "string" then
    return nil, "not a record"
  end
  return walk_guarded(rec)
end

function P._text_fast_ok(rec)
  return type(rec) == "string" and fast_end(rec, 1) == #rec
end

-- File repair -----------------------------------------------------------------------------------

local function header_ok(header)
  if sub(header, 1, 3) == BOM then
    header = sub(header, 4)
  end
  header = gsub(header, "/%*.-%*/", " ")
  local mid = "%s*,?%s*Texts%s*[=:]%s*%[$"
  return find(header, '^%s*{%s*lang%s*[=:]%s*"[%w%-_%*]+"' .. mid) ~= nil
    or find(header, "^%s*{%s*lang%s*[=:]%s*[%w%-_%*]+" .. mid) ~= nil
end

-- Where the leading Id's text lies in the record src[s..e], however the record is spaced
-- ({Id="x" or { Id = "x"); nil when it does not start with a quoted Id.
local function id_span(src, s, e)
  local _, open_quote = find(src, '^{[ \t\r\n]*Id[ \t\r\n]*=[ \t\r\n]*"', s)
  if not open_quote then
    return nil
  end
  local q = find(src, '"', open_quote + 1, true)
  if q and q < e then
    return open_quote + 1, q - 1
  end
  return nil
end

-- The scan of a file, with its two file-level reports; nil when it is not a text file.
local function scan_file(name, text)
  local open, close, n, dirty, spans, first = scan(text, nil, true)
  if not open then
    warn(format(ctx.lines.text_untouched, name))
    return nil
  end
  if not header_ok(sub(text, 1, open)) then
    log("error", "[error] ", format(ctx.lines.text_header_bad, name))
  end
  return open, close, n, dirty, spans, first
end

-- Only records off the vanilla shape need the field walk; the rest are kept as they stand.
-- Returns record index -> false (dropped) or its rebuilt text, the reasons, and whether any
-- record changes.
local function walk_dirty(text, dirty)
  local results, reasons, changed = {}, {}, false
  for i = 1, #dirty, 3 do
    local k = dirty[i]
    local rec = sub(text, dirty[i + 1], dirty[i + 2])
    local out, reason = walk_guarded(rec)
    if out == nil then
      results[k], reasons[k], changed = false, tostring(reason), true
    elseif out ~= rec then
      results[k], changed = out, true
    end
  end
  return results, reasons, changed
end

local function warn_dropped(name, k, n, reason, last_id)
  warn(format(ctx.lines.record_dropped, name, k, n, reason, last_id or "<none>", n - k))
end

-- The output as a list of items: a string (a rebuilt record, a ",") or two numbers, a span of the
-- input kept as it stands. Nothing of the input is copied, so the repair holds little besides the
-- list. Records kept as they stand that adjoin with a single "," go out as one span.
local function new_output(text, open)
  local items, n = { 1, open }, 2
  local run_s, run_e
  local o = {}
  local function add(a, b)
    if n > 2 then
      n = n + 1
      items[n] = ","
    end
    n = n + 1
    items[n] = a
    if b then
      n = n + 1
      items[n] = b
    end
  end
  function o.flush()
    if run_s then
      add(run_s, run_e)
      run_s = nil
    end
  end
  function o.put(piece)
    o.flush()
    add(piece)
  end
  function o.keep(s, e)
    if run_s and run_e + 2 == s and byte(text, run_e + 1) == COMMA then
      run_e = e
    else
      o.flush()
      run_s, run_e = s, e
    end
  end
  function o.finish(close)
    o.flush()
    items[n + 1], items[n + 2] = close, #text
    return items
  end
  return o
end

-- The text an output list stands for.
local function join(items, text)
  local out, n, i = {}, 0, 1
  while items[i] do
    local v = items[i]
    n = n + 1
    if type(v) == "string" then
      out[n], i = v, i + 1
    else
      out[n], i = sub(text, v, items[i + 1]), i + 2
    end
  end
  return concat(out)
end

-- The repaired file as an output list. `spans` holds the records from `first` on; the ones
-- before it are all of the vanilla shape and are scanned again here.
local function reassemble(name, text, scanned, results, reasons)
  local open, close, n, spans, first = scanned[1], scanned[2], scanned[3], scanned[5], scanned[6]
  local head = {}
  if first > 1 then
    scan(text, head, false, first - 1)
  end
  local function span(k)
    if k < first then
      return head[2 * k - 1], head[2 * k]
    end
    local i = 2 * (k - first)
    return spans[i + 1], spans[i + 2]
  end
  -- The last good id before a dropped record, looked up only then: back from it to the record
  -- the previous lookup stopped at.
  local id, resolved = nil, 0
  local function last_good_id(k)
    for j = k - 1, resolved + 1, -1 do
      local r = results[j]
      if r ~= false then
        local src, s, e = r, 1, r and #r
        if not r then
          src, s, e = text, span(j)
        end
        local is, ie = id_span(src, s, e)
        if is then
          id = sub(src, is, ie)
          break
        end
      end
    end
    resolved = k
    return id
  end
  local out = new_output(text, open)
  local dropped, reordered = 0, 0
  for k = 1, n do
    local rebuilt = results[k]
    if rebuilt == nil then
      out.keep(span(k))
    elseif rebuilt == false then
      dropped = dropped + 1
      warn_dropped(name, k, n, reasons[k], last_good_id(k))
    else
      reordered = reordered + 1
      out.put(rebuilt)
    end
  end
  log("info", "[info] ", format(ctx.lines.text_summary, name, n - dropped, dropped, reordered))
  return out.finish(close)
end

-- The repaired text: `text` itself when nothing changes, else an output list.
local function fix_file(name, text)
  local scanned = { scan_file(name, text) }
  local dirty = scanned[4]
  if not scanned[1] or not dirty then
    return text
  end
  local results, reasons, changed = walk_dirty(text, dirty)
  if not changed then
    return text
  end
  scanned[4] = nil
  return reassemble(name, text, scanned, results, reasons)
end

local function failed(name, text, why)
  log("error", "[error] ", format(ctx.lines.text_repair_failed, name, tostring(why)))
  return text
end

local function fix_guarded(name, text)
  if type(text) ~= "string" then
    return text
  end
  name = tostring(name)
  local ok, out = pcall(fix_file, name, text)
  if ok then
    return out
  end
  return failed(name, text, out)
end

-- The repair for a writer that takes pieces: `text` itself when nothing changes, else a list
-- whose items are strings or two numbers, a span (start, stop) of `text`, to be written one after
-- another. The repaired file is never held as a second copy.
function P.text_fix_parts(name, text)
  return fix_guarded(name, text)
end

function P.text_fix_file(name, text)
  local out = fix_guarded(name, text)
  if type(out) ~= "table" then
    return out
  end
  local ok, joined = pcall(join, out, text)
  if ok then
    return joined
  end
  return failed(tostring(name), text, joined)
end

-- Tally report ----------------------------------------------------------------------------------

function P.report_sjson_tally()
  local tally = prequel.hook_tally
  if type(tally) ~= "table" or type(tally.file) ~= "string" or type(prequel.guid) ~= "string" then
    return
  end
  -- The SJSON library's registry entry offers the string decoder; both names are configuration.
  local guid = type(L.guid_of) == "function" and L.guid_of("sjson")
  local profile = L.plugin_profile
  local decoder = type(profile) == "table" and profile.sjson and profile.sjson.entry_points.decode
  local registry = rom and rom.mods
  local lib = guid and type(registry) == "table" and registry[guid]
  local decode = decoder and type(lib) == "table" and lib[decoder]
  if type(decode) ~= "function" then
    return
  end
  local dir = paths_member("plugins_data", native.dir .. "/" .. ctx.layout.data_dir)
  local ok, text = pcall(native.readfile, dir .. "/" .. prequel.guid .. "/" .. tally.file)
  if not ok or type(text) ~= "string" then
    return
  end
  local decoded, value = pcall(decode, text)
  if not decoded or type(value) ~= "table" then
    return
  end
  local count = 0
  for _ in pairs(value) do
    count = count + 1
  end
  log(
    "info",
    "[info] ",
    format(
      "sjson: %s hook tally after the bake = %d (expected %d; a mismatch is what raises the"
        .. " plugin's restart panel)",
      tostring(prequel.guid):match("%-(.*)$") or tostring(prequel.guid),
      count,
      tonumber(tally.expected) or 0
    )
  )
end

return P

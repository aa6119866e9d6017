-- The two guards that every plugin write asks before it touches the disk. The ledger guard keeps
-- the prequel's bulk files that the launcher moved into the mods tree (the device holds no other
-- copy); the write guard watches the staged source trees, which are pushed from a PC and cannot
-- be regenerated on the device, and only logs unless write-guard.on exists.
--
-- Both judge a path in one canonical form, so spellings that the file system treats as the same
-- file (aliases of shared storage, letter case, doubled or back slashes, dot segments) cannot
-- slip past a plain prefix comparison. The write itself always uses the path as given.
--
-- Called by the files part with ctx holding the path helpers (ctx.normalize, ctx.marker,
-- ctx.mods_root); returns the guard table that the files part hands on as ctx.guard:
--   canonical(p)            the comparison form of p; nil for nil
--   ledger(p, operation)    reason text when p is a protected prequel file, else nil
--   write_denied(p)         reason text when the write is refused, else nil
--   placed_count, store     ledger facts (store is nil when the mods root has no parent)
-- Native members used: log, readfile; optional: content, exists.
local ctx = ...

local native = ctx.native
local prequel = ctx.prequel
local normalize = ctx.normalize
local mods_root = ctx.mods_root

local tostring, type = tostring, type
local concat = table.concat
local format = string.format

local ENTRY_FILE = ctx.layout.entry_file
local ENFORCE_MARKER = ctx.layout.markers.write_guard.name
local PRIMARY = { "storage", "emulated", "0" }

local PREQUEL = prequel.display_name
local TAG = prequel.staged_dir .. " guard: "
local REFUSED_STORE = "refused: the " .. PREQUEL .. " store is read-only to mods"
local REFUSED_PLACED = "refused: a launcher-placed " .. PREQUEL .. " file (only copy on the device)"
local REFUSED_STAGED = "refused: staged source trees are read-only to mods"

-- Shared-storage aliases, as lower-case component lists; each names the primary volume.
local ALIASES = {
  { "sdcard" },
  { "storage", "self", "primary" },
}

local function is_alias(stack)
  for _, alias in ipairs(ALIASES) do
    if #stack == #alias then
      local same = true
      for i = 1, #alias do
        if stack[i] ~= alias[i] then
          same = false
          break
        end
      end
      if same then
        return true
      end
    end
  end
  return false
end

-- Backslashes to "/", runs of "/" collapsed, lower-cased (shared storage ignores case), dot
-- segments resolved and the shared-storage aliases folded onto the primary volume. An alias is
-- folded the moment the resolved prefix spells it, so a ".." after it climbs out of the real
-- directory as the kernel would. No trailing "/".
local function canonical(p)
  if p == nil then
    return nil
  end
  local s = normalize(p):lower()
  local absolute = s:sub(1, 1) == "/"
  local stack = {}
  for segment in s:gmatch("[^/]+") do
    if segment == ".." then
      if #stack > 0 and stack[#stack] ~= ".." then
        stack[#stack] = nil
      elseif not absolute then
        stack[#stack + 1] = ".."
      end
    elseif segment ~= "." then
      stack[#stack + 1] = segment
      if absolute and is_alias(stack) then
        stack = { PRIMARY[1], PRIMARY[2], PRIMARY[3] }
      end
    end
  end
  return (absolute and "/" or "") .. concat(stack, "/")
end

-- True when canonical path c is the directory `prefix` (ending in "/") or lies below it.
local function under(c, prefix)
  return (c .. "/"):sub(1, #prefix) == prefix
end

-- Ledger guard ---------------------------------------------------------------------------------

local root_canonical = canonical(mods_root)
local app_dir = mods_root:match("^(.*)/[^/]*$")
if app_dir == "" then
  app_dir = nil
end
local store = app_dir and (canonical(app_dir) .. "/" .. prequel.store_dir .. "/")

local placed = {}
local placed_count = 0
if app_dir then
  local text = native.readfile(app_dir .. "/" .. prequel.store_dir .. "/" .. prequel.ledger_file)
  if type(text) == "string" then
    for line in text:gmatch("[^\r\n]+") do
      local target = line:match("^[^\t]*\t(.*)$")
      if target then
        placed[canonical(target)] = true
        placed_count = placed_count + 1
      end
    end
  end
end

native.log(
  format(
    "[info] %s%d placed %s file(s) protected, store %s",
    TAG,
    placed_count,
    PREQUEL,
    store or "nil"
  )
)

local ledger_logged = {}

local function ledger(p, operation)
  if p == nil then
    return nil
  end
  p = tostring(p)
  local c = canonical(p)
  local reason
  if store and under(c, store) then
    reason = REFUSED_STORE
  elseif placed[c] and (native.exists == nil or native.exists(p) ~= nil) then
    -- Once a placed file has gone, a copy may put it back.
    reason = REFUSED_PLACED
  end
  if reason and not ledger_logged[c] then
    ledger_logged[c] = true
    native.log("[warning] " .. TAG .. tostring(operation) .. " " .. p .. " " .. reason)
  end
  return reason
end

-- Write guard ----------------------------------------------------------------------------------

local denied_prefixes = {
  root_canonical .. "/plugins/",
  root_canonical .. "/" .. prequel.staged_dir .. "/",
  root_canonical .. "/runtime/",
}
local content = normalize(native.content)
if content ~= nil and content ~= "" then
  denied_prefixes[#denied_prefixes + 1] = canonical(content):gsub("/$", "") .. "/"
end
local denied_exact = root_canonical .. "/" .. ENTRY_FILE
local enforcing = ctx.marker(ENFORCE_MARKER)
local write_logged = {}

local function write_denied(p)
  if p == nil then
    return nil
  end
  p = tostring(p)
  local c = canonical(p)
  local hit = c == denied_exact
  for i = 1, #denied_prefixes do
    hit = hit or under(c, denied_prefixes[i])
  end
  if not hit then
    return nil
  end
  if not write_logged[p] then
    write_logged[p] = true
    local lines = ctx.lines
    local state = enforcing and lines.guard_states.refused or lines.guard_states.observed
    local hint = enforcing and "" or format(lines.write_guard_hint, ENFORCE_MARKER)
    native.log("[warning] " .. format(lines.write_guard, state, p, hint))
  end
  if enforcing then
    return REFUSED_STAGED
  end
  return nil
end

return {
  canonical = canonical,
  ledger = ledger,
  write_denied = write_denied,
  placed_count = placed_count,
  store = store,
  enforcing = enforcing,
}

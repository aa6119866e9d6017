-- Generates a host text file of vanilla-shaped records: plain quoted ids, an InheritFrom on some,
-- display texts with {$...} markup and [bracketed] tags inside their quotes, a triple-quoted
-- block now and then, in the compact and in the one-field-per-line layout the host ships.
local common = require("bench.lua.common")

local M = {}

local WORDS = {
  "the",
  "strike",
  "shadow",
  "blessing",
  "of",
  "vault",
  "corridor",
  "ember",
  "deals",
  "damage",
  "your",
  "attack",
  "cast",
  "dash",
  "for",
  "seconds",
  "while",
  "enemies",
  "nearby",
  "gain",
  "boon",
  "keepsake",
  "chamber",
  "river",
  "gold",
  "health",
  "and",
  "with",
  "every",
  "hit",
}
local PREFIXES = { "Boon", "Help", "Codex", "Room", "Menu", "Trait", "Weapon", "Enemy", "Npc" }
local KEYWORDS = { "Attack", "Special", "Cast", "Dash", "Health", "Gold", "Damage", "Boon" }

local function sentence(r, words)
  local out = {}
  for i = 1, words do
    local w = r.pick(WORDS)
    local roll = r.int(1, 14)
    if roll == 1 then
      w = "{$Keywords." .. r.pick(KEYWORDS) .. "}"
    elseif roll == 2 then
      w = "[" .. r.pick(KEYWORDS) .. "]"
    elseif roll == 3 then
      w = "{#BoldFormat}" .. w .. "{#Prev}"
    end
    out[i] = w
  end
  return table.concat(out, " ")
end

local function record(r, i)
  local id = r.pick(PREFIXES) .. "_" .. r.pick(KEYWORDS) .. "_" .. i
  local fields = { { "Id", '"' .. id .. '"' } }
  if r.int(1, 3) == 1 then
    fields[#fields + 1] =
      { "InheritFrom", '"' .. r.pick(PREFIXES) .. "_Base" .. r.int(1, 40) .. '"' }
  end
  fields[#fields + 1] = { "DisplayName", '"' .. sentence(r, r.int(2, 5)) .. '"' }
  local roll = r.int(1, 10)
  if roll == 1 then
    fields[#fields + 1] =
      { "Description", '"""' .. sentence(r, r.int(8, 22)) .. ' "quoted" end"""' }
  elseif roll <= 8 then
    fields[#fields + 1] = { "Description", '"' .. sentence(r, r.int(8, 26)) .. '"' }
  end
  if r.int(1, 4) == 1 then
    fields[#fields + 1] = { "Voice", "Npc_" .. r.int(1, 300) }
  end
  if r.int(1, 3) == 1 then
    local parts = {}
    for k, f in ipairs(fields) do
      parts[k] = "      " .. f[1] .. " = " .. f[2]
    end
    return "    {\n" .. table.concat(parts, "\n") .. "\n    }"
  end
  local parts = {}
  for k, f in ipairs(fields) do
    parts[k] = f[1] .. "=" .. f[2]
  end
  return "    {" .. table.concat(parts, ",") .. "}"
end

-- A record damaged in one of the two ways the repair meets: its Id moved behind another field
-- (rebuilt and kept) or an array value (dropped).
local function damage(rec, i)
  if i % 2 == 0 then
    return (rec:gsub('^(%s*{%s*)(Id%s*=%s*"[^"]*")([,%s]*)(%a+%s*=%s*"[^"]*")', "%1%4%3%2", 1))
  end
  return (rec:gsub("}$", ',Tags=["a","b"]}', 1))
end

-- The file text and its record count; records are drawn until the text reaches `bytes`. With
-- `every`, each every-th record is damaged; the records are otherwise those of the clean file.
function M.text_file(seed, bytes, every)
  local r = common.rng(seed)
  local parts =
    { "\239\187\191/* Generated vanilla-shaped texts. */\n{\n  lang = en\n  Texts = [\n" }
  local size, n = #parts[1], 0
  while size < bytes do
    n = n + 1
    local rec = record(r, n)
    if every and n % every == 0 then
      rec = damage(rec, n / every)
    end
    parts[n + 1] = rec
    size = size + #rec + 2
  end
  local text = table.concat(parts, "\n", 2)
  return parts[1] .. text .. "\n  ]\n}\n", n
end

return M

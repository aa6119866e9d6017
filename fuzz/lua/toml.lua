-- rom.toml: decoding any text never raises and yields a tree of tables and plain values; every
-- text value survives encode and decode, alone and inside a one-setting file.
local S = ...
local toml = S.rom.toml

local function walk(t, depth, seen)
  S.check(depth < 1000, "nesting deeper than any header can make")
  S.check(not seen[t], "a table reached twice")
  seen[t] = true
  for k, v in pairs(t) do
    -- A quoted empty header part ("") names the empty key; any other key is a non-empty text.
    S.check(type(k) == "string", "key %s is not a text", S.show(k))
    local tv = type(v)
    if tv == "table" then
      walk(v, depth + 1, seen)
    else
      S.check(
        tv == "string" or tv == "number" or tv == "boolean",
        "value of %s is a %s",
        S.show(k),
        tv
      )
    end
  end
end

local function check(input)
  local root = toml.decode(input)
  S.check(type(root) == "table", "decode returned a %s", type(root))
  walk(root, 0, {})

  -- Every text reads back as itself through the writer's quoting.
  local encoded = toml.encode_value(input)
  local back = toml.decode_value(encoded)
  S.check(
    back == input,
    "decode_value(encode_value(x)) ~= x for %s: %s",
    S.show(input),
    S.show(back)
  )

  -- The same through a whole file, for a value that fits on one line.
  local line = input:match("^[^\n]*")
  local doc = toml.encode({ { name = "fuzz.section", settings = { { key = "k", value = line } } } })
  local tree = toml.decode(doc)
  local got = tree.fuzz and tree.fuzz.section and tree.fuzz.section.k
  S.check(got == line, "file round trip of %s gave %s", S.show(line), S.show(got))
end

return { check = check }

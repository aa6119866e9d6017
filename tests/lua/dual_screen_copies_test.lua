local companion_rig = require("tests.lua.support.companion_rig")

describe("companion copies", function()
  local rig, ctx

  before_each(function()
    rig = companion_rig.new()
    rig.install()
    ctx = rig.ctx
  end)

  it("deep-copies with shared sub-tables and cycles intact and counts each table", function()
    local shared = { 1 }
    local source = { a = shared, b = shared }
    source.self = source
    local before = rig.S.copyCount
    local out = ctx.copy(source)
    assert.are_not.equal(source, out)
    assert.equal(out.a, out.b)
    assert.equal(out, out.self)
    assert.equal(2, rig.S.copyCount - before)
  end)

  it("strips anchors in place and skips them in a stripped copy, aliasing kept", function()
    local trait = { Name = "Bolt", AnchorId = 7, Screen = {}, Info = { CardId = 9, Text = "t" } }
    local run = { Hero = { Traits = { trait } }, Last = trait }
    local copied = ctx.copyStripped(run)
    assert.same({ Name = "Bolt", Info = { Text = "t" } }, copied.Last)
    assert.equal(copied.Last, copied.Hero.Traits[1])
    assert.equal(7, trait.AnchorId)
    ctx.strip(run)
    assert.same({ Name = "Bolt", Info = { Text = "t" } }, trait)
  end)

  it(
    "copies one entry per read of a lazy proxy and the rest once on iteration or length",
    function()
      local source = { "a", "b", "c", Big = { Deep = { 1 } }, Other = { 2 } }
      local cases = {
        function(p)
          local n = 0
          for _ in pairs(p) do
            n = n + 1
          end
          return n
        end,
        function(p)
          local n = 0
          for _ in ipairs(p) do
            n = n + 1
          end
          return n
        end,
        function(p)
          return #p
        end,
      }
      for i, walk in ipairs(cases) do
        local before = rig.S.lazyCount
        local proxy = ctx.lazyStatic(source)
        assert.is_not_nil(next(proxy), "raw emptiness sees an entry before any read")
        assert.equal(1, rig.S.lazyCount - before)
        assert.same({ 1 }, proxy.Big.Deep)
        assert.are_not.equal(source.Big, proxy.Big)
        assert.equal(2, rig.S.lazyCount - before)
        local result = walk(proxy)
        assert.equal(({ 5, 3, 3 })[i], result)
        assert.equal(5, rig.S.lazyCount - before)
        walk(proxy)
        assert.equal(5, rig.S.lazyCount - before, "the rest is copied only once")
      end
    end
  )

  it("keeps writes and deletions private to the proxy", function()
    local source = { Keep = { 1 }, Gone = { 2 } }
    local proxy = ctx.lazyStatic(source)
    proxy.New = "mine"
    proxy.Keep = nil
    proxy.Gone = nil
    assert.is_nil(proxy.Keep)
    assert.is_nil(proxy.Gone)
    assert.equal("mine", proxy.New)
    assert.same({ Keep = { 1 }, Gone = { 2 } }, source)
    local keys = {}
    for k in pairs(proxy) do
      keys[#keys + 1] = k
    end
    assert.same({ "New" }, keys)
  end)

  it(
    "copies at once a source with a metatable or a table first key, passes values through",
    function()
      local meta = setmetatable({ x = {} }, {})
      assert.is_nil(getmetatable(ctx.lazyStatic(meta)))
      local keyed = { [{}] = 1 }
      assert.is_nil(getmetatable(ctx.lazyStatic(keyed)))
      assert.equal(5, ctx.lazyStatic(5))
    end
  )
end)

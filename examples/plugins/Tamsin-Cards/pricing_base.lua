-- Card prices with the base game's resources only.
return {
  { Key = "FlipFirstLight", Name = "First Light", Cost = { Gemstones = 3 } },
  { Key = "FlipSecondWind", Name = "Second Wind", Cost = { Gemstones = 4 } },
  { Key = "FlipThirdEye", Name = "Third Eye", Cost = { Gemstones = 6 } },
  { Key = "FlipFourWinds", Name = "Four Winds", Cost = { Gemstones = 8 } },
}

-- Card prices when the prequel-content plugin is loaded: the first card costs its ember.
return {
  { Key = "FlipFirstLight", Name = "First Light", Cost = { QV1_Ember = 3 } },
  { Key = "FlipSecondWind", Name = "Second Wind", Cost = { Gemstones = 4 } },
  { Key = "FlipThirdEye", Name = "Third Eye", Cost = { Gemstones = 6 } },
  { Key = "FlipFourWinds", Name = "Four Winds", Cost = { Gemstones = 8 } },
}

// PLACEHOLDER until file operators land.

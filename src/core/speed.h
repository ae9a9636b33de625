// Kept results, caches and idle skips all give what working everything out
// again would: with speed.plain set (only tests set it) the code they guard
// takes its plain path, so that a test can compare the two outputs.
#pragma once

struct speed_flags {
  bool plain;
};
extern speed_flags speed;

// A clock for code that waits: sleeping moves time forward at once.
import type { Clock } from "../ask/queryJob";

export function fakeClock(start = 1_000_000): Clock & { advance: (ms: number) => void } {
  let now = start;
  return {
    now: () => now,
    sleep: async (ms) => void (now += ms),
    advance: (ms) => void (now += ms),
  };
}

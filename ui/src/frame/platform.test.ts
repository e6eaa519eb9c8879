import { describe, expect, it } from "vitest";
import { isMacPlatform } from "./platform";

describe("the desktop the page runs on", () => {
  it.each([
    [{ platform: "MacIntel" }, true],
    [{ platform: "", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15" }, true],
    [{ platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15" }, false],
    [{ platform: "Win32", userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)" }, false],
    [undefined, false],
  ])("%j is macOS: %s", (nav, mac) => {
    expect(isMacPlatform(nav)).toBe(mac);
  });
});

import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { CopyButton } from "./CopyButton";

let page: Mounted | null = null;
const original = Object.getOwnPropertyDescriptor(navigator, "clipboard");
afterEach(() => {
  page?.unmount();
  page = null;
  if (original) Object.defineProperty(navigator, "clipboard", original);
  else delete (navigator as { clipboard?: unknown }).clipboard;
  vi.useRealTimers();
});

function clipboard(writeText: ((text: string) => Promise<void>) | undefined) {
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: writeText ? { writeText } : undefined });
}

describe("Copy with feedback", () => {
  it("writes inside the click, says Copied, then reads Copy again", async () => {
    const written: string[] = [];
    clipboard(async (t) => void written.push(t));
    let built = 0;
    page = await mount(<CopyButton text={() => `manifest ${++built}`} />);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const button = buttonNamed(page.host, "Copy")!;
    await act(async () => {
      button.click();
      // The write has started before the click handler gave up control.
      expect(written).toEqual(["manifest 1"]);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(button.textContent).toBe("Copied");
    await act(() => vi.advanceTimersByTimeAsync(1600));
    expect(button.textContent).toBe("Copy");
  });

  it.each([
    ["a refused write", async () => Promise.reject(new Error("The request is not allowed by the user agent")), "Copy failed: The request is not allowed by the user agent"],
    ["a write that throws", () => { throw new Error("denied"); }, "Copy failed: denied"],
    ["no clipboard", undefined, "Copy failed: the clipboard is not available here"],
  ])("%s is said, not shown as copied", async (_name, writeText, message) => {
    clipboard(writeText as ((text: string) => Promise<void>) | undefined);
    page = await mount(<CopyButton text="x" />);
    await click(buttonNamed(page.host, "Copy"));
    await settle();
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe(message);
    expect(buttonNamed(page.host, "Copied")).toBeUndefined();
  });
});

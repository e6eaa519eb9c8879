import { afterEach, describe, expect, it, vi } from "vitest";
import { NotificationQueue } from "./notificationQueue";

afterEach(() => vi.useRealTimers());

describe("notification queue", () => {
  it("an error stays until closed, and the next message waits for it", () => {
    vi.useFakeTimers();
    const q = new NotificationQueue();
    q.notify("Failed to save: disk full", "error");
    q.notify("Saved", "success");
    vi.advanceTimersByTime(60_000);
    expect(q.current?.text).toBe("Failed to save: disk full");
    q.close(q.current!.id);
    expect(q.current?.text).toBe("Saved");
    vi.advanceTimersByTime(2_999);
    expect(q.current?.text).toBe("Saved");
    vi.advanceTimersByTime(1);
    expect(q.current).toBeNull();
  });

  it("a stale close does not drop the shown message", () => {
    vi.useFakeTimers();
    const q = new NotificationQueue();
    q.notify("one");
    const first = q.current!.id;
    q.close(first);
    q.notify("two");
    q.close(first);
    expect(q.current?.text).toBe("two");
  });
});

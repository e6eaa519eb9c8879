import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mount, settle, type Mounted } from "../testing/mount";
import { useLoader, type Loaded } from "./useLoader";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

// Answers held back until the test lets them go, in whatever order it likes.
function deferred() {
  const pending = new Map<string, { ok: (v: string) => void; fail: (e: unknown) => void }>();
  const read = (k: string) => new Promise<string>((ok, fail) => pending.set(k, { ok, fail }));
  const answer = (k: string, v: string) => act(async () => pending.get(k)!.ok(v));
  const fail = (k: string, e: unknown) => act(async () => pending.get(k)!.fail(e));
  return { read, answer, fail };
}

let seen: Loaded<string>;
function Probe({ k, read }: { k: string; read: (k: string) => Promise<string> }) {
  seen = useLoader(() => read(k), [k]);
  return null;
}

describe("useLoader", () => {
  it("keeps only the newest key's answer when an older one lands late", async () => {
    const d = deferred();
    page = await mount(<Probe k="a" read={d.read} />);
    expect(seen.loading).toBe(true);
    await act(async () => page!.root.render(<Probe k="b" read={d.read} />));
    await d.answer("b", "B");
    await d.answer("a", "A");
    await settle();
    expect([seen.data, seen.loading]).toEqual(["B", false]);
  });

  it("lets an older key's late failure neither show nor end the newer read's loading", async () => {
    const d = deferred();
    page = await mount(<Probe k="a" read={d.read} />);
    await act(async () => page!.root.render(<Probe k="b" read={d.read} />));
    await d.fail("a", new Error("a broke"));
    expect([seen.data, seen.error, seen.loading]).toEqual([undefined, null, true]);
    await d.answer("b", "B");
    expect([seen.data, seen.error, seen.loading]).toEqual(["B", null, false]);
  });

  it("drops the previous key's answer and failure while the new key loads or when it fails", async () => {
    const d = deferred();
    page = await mount(<Probe k="a" read={d.read} />);
    await d.fail("a", new Error("a broke"));
    await act(async () => page!.root.render(<Probe k="b" read={d.read} />));
    expect([seen.data, seen.error, seen.loading]).toEqual([undefined, null, true]);
    await d.answer("b", "B");
    await act(async () => page!.root.render(<Probe k="c" read={d.read} />));
    expect([seen.data, seen.loading]).toEqual([undefined, true]);
    await d.fail("c", new Error("c broke"));
    expect([seen.data, seen.error, seen.loading]).toEqual([undefined, "c broke", false]);
  });

  it("keeps the last answer and shows a failure as text until a reload succeeds", async () => {
    let next: () => Promise<string> = async () => "one";
    page = await mount(<Probe k="a" read={() => next()} />);
    expect(seen.data).toBe("one");
    next = async () => Promise.reject(new Error("gone"));
    await act(() => seen.reload());
    expect([seen.data, seen.error, seen.loading]).toEqual(["one", "gone", false]);
    next = async () => "two";
    await act(() => seen.reload());
    expect([seen.data, seen.error]).toEqual(["two", null]);
  });
});

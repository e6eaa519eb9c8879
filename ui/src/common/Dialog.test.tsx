import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount, press, type Mounted } from "../testing/mount";
import { Dialog } from "./Dialog";
import { useAction, type Action } from "./useAction";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

const boxNamed = (name: string) => document.querySelector<HTMLElement>(`[role="dialog"][aria-label="${name}"]`)!;

describe("dialog", () => {
  it("closes on Escape, the innermost first, and not when a field inside gave Escape its own meaning", async () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const frame = vi.fn();
    window.addEventListener("keydown", frame);
    page = await mount(
      <Dialog title="Outer" onClose={outer}>
        <input aria-label="own escape" onKeyDown={(e) => e.key === "Escape" && e.preventDefault()} />
        <Dialog title="Inner" onClose={inner} />
      </Dialog>,
    );
    press(boxNamed("Inner"), { key: "Escape" });
    expect([inner.mock.calls.length, outer.mock.calls.length]).toEqual([1, 0]);
    press(document.querySelector("input")!, { key: "Escape" });
    expect(outer).not.toHaveBeenCalled();
    press(boxNamed("Outer"), { key: "Escape" });
    expect(outer).toHaveBeenCalledTimes(1);
    // The window-wide shortcuts never see an Escape a dialog used.
    expect(frame.mock.calls.filter(([e]) => !(e as KeyboardEvent).defaultPrevented)).toEqual([]);
    window.removeEventListener("keydown", frame);
  });

  it("takes focus on open, keeps Tab inside, and gives focus back to the opener on close", async () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>Open</button>
          {open && (
            <Dialog title="Form" onClose={() => setOpen(false)} actions={<button>Last</button>}>
              <input aria-label="first" />
              <button disabled>Off</button>
            </Dialog>
          )}
        </>
      );
    }
    page = await mount(<Opener />);
    const opener = page.host.querySelector("button")!;
    opener.focus();
    await act(async () => opener.click());
    const box = boxNamed("Form");
    expect(document.activeElement).toBe(box);
    const first = box.querySelector("input")!;
    const last = [...box.querySelectorAll("button")].pop()!;
    press(box, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);
    press(last, { key: "Tab" });
    expect(document.activeElement).toBe(first);
    press(first, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);
    press(box, { key: "Escape" });
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("leaves focus on a field that took it by itself, and still gives it back to the opener", async () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    page = await mount(
      <Dialog title="Name">
        <input aria-label="name" autoFocus />
      </Dialog>,
    );
    expect(document.activeElement).toBe(page.host.querySelector("input"));
    page.unmount();
    page = null;
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it.each([
    ["a press on the backdrop with closeOnBackdrop", true, "backdrop", 1],
    ["a press inside the box", true, "box", 0],
    ["a press on the backdrop without closeOnBackdrop", false, "backdrop", 0],
  ])("%s closes it %i time(s)", async (_, closeOnBackdrop, where, times) => {
    const close = vi.fn();
    page = await mount(<Dialog title="B" onClose={close} closeOnBackdrop={closeOnBackdrop}><p>text</p></Dialog>);
    const target = where === "box" ? page.host.querySelector("p")! : page.host.querySelector(".dialog-backdrop")!;
    act(() => void target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(close).toHaveBeenCalledTimes(times);
  });
});

describe("useAction", () => {
  it("is busy while the work runs, keeps a failure as text, and clears it when the next run starts", async () => {
    let action: Action | null = null;
    function Probe() {
      action = useAction();
      return null;
    }
    page = await mount(<Probe />);
    let finish: () => void = () => {};
    let running: Promise<boolean> = Promise.resolve(false);
    const start = (work: Promise<void>) => act(async () => void (running = action!.run(() => work)));
    const end = () => act(async () => void (finish(), await running));

    await start(new Promise<void>((_, reject) => (finish = () => reject("Connection refused"))));
    expect([action!.busy, action!.error]).toEqual([true, ""]);
    await end();
    expect([action!.busy, action!.error]).toEqual([false, "Connection refused"]);
    await expect(running).resolves.toBe(false);

    await start(new Promise<void>((resolve) => (finish = resolve)));
    expect([action!.busy, action!.error]).toEqual([true, ""]);
    await end();
    await expect(running).resolves.toBe(true);

    await act(async () => void (await action!.run(() => Promise.reject(new Error("boom")), () => "Save failed.")));
    expect(action!.error).toBe("Save failed.");
  });
});

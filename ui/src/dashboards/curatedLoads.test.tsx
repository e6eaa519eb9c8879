import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { CuratedDashboards } from "./CuratedDashboards";
import { SnapshotDiffDialog } from "./SnapshotDiffDialog";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const snapshot = (id: string) => ({ snapshot_id: id, created_at: "2026-01-01", configuration: "{}" });
const shownText = () => page!.host.textContent ?? "";

// Each screen reads twice; the second read answers first and must stay shown when the first
// answers last.
describe("curated dashboards' lists keep the newer of two reads", () => {
  it("saved dashboards, reread after each of two deletes", async () => {
    const dashboards = heldAnswers();
    installFakeShell({ get_dashboards: dashboards.answer, list_layout_snapshots: [], delete_dashboard: null });
    page = await mount(<CuratedDashboards onLoad={() => {}} onOpsDrill={() => {}} />);
    await dashboards.release(0, [{ id: 1, name: "First" }, { id: 2, name: "Second" }]);
    for (const name of ["First", "Second"]) {
      await click(page.host.querySelector(`[aria-label="Delete ${name}"]`));
      await click(page.host.querySelector("button.danger"));
    }
    expect(dashboards.calls()).toBe(3);
    await dashboards.release(2, []);
    await dashboards.release(1, [{ id: 2, name: "Second" }]);
    await settle();
    expect(shownText()).toContain("No saved dashboards yet.");
  });

  it("snapshot list, reread by Refresh list", async () => {
    const listing = heldAnswers();
    installFakeShell({ list_layout_snapshots: listing.answer });
    page = await mount(<SnapshotDiffDialog onClose={() => {}} />);
    await click(buttonNamed(page.host, "Refresh list"));
    await listing.release(1, [snapshot("newer_snapshot_b"), snapshot("newer_snapshot_a")]);
    await listing.release(0, [snapshot("older_snapshot")]);
    await settle();
    const options = [...page.host.querySelectorAll("option")].map((o) => o.value);
    expect(options).toEqual(["newer_snapshot_b", "newer_snapshot_a", "newer_snapshot_b", "newer_snapshot_a"]);
    const picks = [...page.host.querySelectorAll("select")].map((s) => s.value);
    expect(picks).toEqual(["newer_snapshot_a", "newer_snapshot_b"]);
  });
});

describe("layout snapshots' copy controls", () => {
  it("copy the snapshot's configuration and recipe and say so", async () => {
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (t: string) => void written.push(t) } });
    installFakeShell({ get_dashboards: [], list_layout_snapshots: [{ ...snapshot("snap_1"), configuration: '{"widgets":[]}', recipe_json: '{"steps":1}' }] });
    page = await mount(<CuratedDashboards onLoad={() => {}} onOpsDrill={() => {}} />);
    await click(buttonNamed(page.host, "Layout snapshots"));
    await click(buttonNamed(page.host, "Copy config JSON"));
    await click(buttonNamed(page.host, "Copy recipe"));
    expect(written).toEqual(['{"widgets":[]}', '{"steps":1}']);
    expect(buttonNamed(page.host, "Copied")).toBeTruthy();
    delete (navigator as { clipboard?: unknown }).clipboard;
  });
});

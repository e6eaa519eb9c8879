import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { GovernScreen } from "./GovernScreen";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const conflict = (id: string, resolution: string | null = null) => ({
  conflict_id: id,
  entity_type: "dataset",
  entity_id: id.replace("cf_", ""),
  local_payload_json: "{}",
  remote_payload_json: "{}",
  resolution,
  resolved_at: resolution ? "2026-01-05 08:00:00" : null,
});

const openPanel = async () => {
  page = await mount(<GovernScreen />);
  await click(buttonNamed(page.host, "Team sharing"));
  await settle();
};
const open = () => [...page!.host.querySelectorAll('[aria-label="Open conflicts"] li.conflict')];
const resolved = () => [...page!.host.querySelectorAll('[aria-label="Resolved conflicts"] li')];
const status = () => page!.host.querySelector('[aria-label="Workspace sync"] [role="status"]')?.textContent;

describe("the sync panel's conflicts", () => {
  it("lists every open conflict with its buttons, then resolved ones without any, and says what a resolution did", async () => {
    // The back end lists open conflicts first, an old open one before newer resolved ones.
    let conflicts = [conflict("cf_old_open"), conflict("cf_newer", "use_remote")];
    const { calls } = installFakeShell({
      get_sync_remote_origin: null,
      get_sync_status_summary: { status: "conflict" },
      list_sync_conflicts: () => conflicts,
      list_sync_audit_log: [],
      resolve_sync_conflict: ({ input }: { input: { conflictId: string } }) => {
        conflicts = conflicts.map((c) => (c.conflict_id === input.conflictId ? conflict(c.conflict_id, "merge") : c));
        return { ...conflict(input.conflictId, "merge"), outcome: "already_resolved", note: "Already resolved with merge at 2026-01-05 08:00:00; nothing was changed." };
      },
    });
    await openPanel();
    expect(calls("list_sync_conflicts")).toEqual([{ limit: 1000 }]);
    expect(open().map((li) => li.querySelector(".mono")!.textContent)).toEqual(["dataset:old_open"]);
    expect([...open()[0].querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Keep mine", "Use remote", "Merge"]);
    expect(resolved().map((li) => li.textContent)).toEqual(["dataset:newer use_remote · 2026-01-05 08:00:00"]);
    expect(resolved()[0].querySelector("button")).toBeNull();

    await click(buttonNamed(open()[0], "Keep mine"));
    await settle();
    expect(calls("resolve_sync_conflict")).toEqual([{ input: { conflictId: "cf_old_open", resolution: "keep_mine" } }]);
    expect(status()).toBe("Already resolved with merge at 2026-01-05 08:00:00; nothing was changed.");
    expect(open()).toEqual([]);
    expect(page!.host.textContent).toContain("No open conflicts.");
    expect(resolved()).toHaveLength(2);
  });

  it("says so when the conflict is no longer stored", async () => {
    installFakeShell({
      get_sync_remote_origin: null,
      get_sync_status_summary: { status: "conflict" },
      list_sync_conflicts: [conflict("cf_gone")],
      list_sync_audit_log: [],
      resolve_sync_conflict: null,
    });
    await openPanel();
    await click(buttonNamed(open()[0], "Merge"));
    await settle();
    expect(status()).toBe("That conflict is no longer stored.");
  });
});

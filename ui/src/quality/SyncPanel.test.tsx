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

const conflict = (id: string, resolution: string | null = null, entity_type = "dataset") => ({
  conflict_id: id,
  entity_type,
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

  it("offers Keep mine and Use remote, without Merge, for a pipeline spec, a rule and the model, and sends each", async () => {
    const kinds = ["pipeline_spec", "dq_rule", "semantic_model"];
    let conflicts = kinds.map((k) => conflict(`cf_${k}`, null, k));
    const { calls } = installFakeShell({
      get_sync_remote_origin: null,
      get_sync_status_summary: { status: "conflict" },
      list_sync_conflicts: () => conflicts,
      list_sync_audit_log: [],
      resolve_sync_conflict: ({ input }: { input: { conflictId: string; resolution: string } }) => {
        const resolved = conflicts.find((c) => c.conflict_id === input.conflictId)!;
        conflicts = conflicts.map((c) => (c === resolved ? conflict(c.conflict_id, input.resolution, c.entity_type) : c));
        return { ...resolved, resolution: input.resolution, outcome: "stored", note: `Resolved with ${input.resolution}: ${resolved.entity_type} ${resolved.entity_id} stored.` };
      },
    });
    await openPanel();
    expect(open().map((li) => li.querySelector(".mono")!.textContent)).toEqual(kinds.map((k) => `${k}:${k}`));
    for (const li of open()) expect([...li.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Keep mine", "Use remote"]);

    await click(buttonNamed(open()[0], "Keep mine"));
    await settle();
    expect(status()).toBe("Resolved with keep_mine: pipeline_spec pipeline_spec stored.");
    await click(buttonNamed(open()[0], "Use remote"));
    await settle();
    expect(calls("resolve_sync_conflict")).toEqual([
      { input: { conflictId: "cf_pipeline_spec", resolution: "keep_mine" } },
      { input: { conflictId: "cf_dq_rule", resolution: "use_remote" } },
    ]);
    expect(open().map((li) => li.querySelector(".mono")!.textContent)).toEqual(["semantic_model:semantic_model"]);
    expect(resolved().map((li) => li.textContent)).toEqual(["pipeline_spec:pipeline_spec keep_mine · 2026-01-05 08:00:00", "dq_rule:dq_rule use_remote · 2026-01-05 08:00:00"]);
  });

  it("shows a deleted side as deleted and offers no Merge against a deletion", async () => {
    const deletedThere = { ...conflict("cf_gone_there"), local_payload_json: '{"name":"mine"}', remote_payload_json: "null" };
    const deletedHere = { ...conflict("cf_gone_here", null, "asset"), local_payload_json: "null", remote_payload_json: '{"uri":"s3://b/k"}' };
    installFakeShell({
      get_sync_remote_origin: null,
      get_sync_status_summary: { status: "conflict" },
      list_sync_conflicts: [deletedThere, deletedHere, conflict("cf_both_edited")],
      list_sync_audit_log: [],
    });
    await openPanel();
    expect(open().map((li) => li.querySelector(".small")!.textContent)).toEqual([
      'local {"name":"mine"} · remote (deleted)',
      'local (deleted) · remote {"uri":"s3://b/k"}',
      "local {} · remote {}",
    ]);
    expect(open().map((li) => [...li.querySelectorAll("button")].map((b) => b.textContent))).toEqual([
      ["Keep mine", "Use remote"],
      ["Keep mine", "Use remote"],
      ["Keep mine", "Use remote", "Merge"],
    ]);
  });

  it("says after a pull how many conflicts hold rows back, and nothing of them when none do", async () => {
    const cases: [number, string][] = [
      [0, "Pulled remote metadata to local"],
      [1, "Pulled remote metadata to local; 1 open conflict holds rows back until resolved"],
      [3, "Pulled remote metadata to local; 3 open conflicts hold rows back until resolved"],
    ];
    for (const [count, said] of cases) {
      installFakeShell({
        get_sync_remote_origin: null,
        get_sync_status_summary: { status: "synced" },
        list_sync_conflicts: [],
        list_sync_audit_log: [],
        pull_sync_snapshot: { status: count ? "conflict" : "synced", conflict_count: count },
      });
      await openPanel();
      await click(buttonNamed(page!.host.querySelector('[aria-label="Workspace sync"]')!, "Pull"));
      await settle();
      expect(status()).toBe(said);
      page!.unmount();
      page = null;
      removeFakeShell();
    }
  });
});

describe("the sync panel's base", () => {
  it("offers Forget base only after a pull refused for a base that does not read, and a pull after it goes on", async () => {
    let baseReads = false;
    const { calls } = installFakeShell({
      get_sync_remote_origin: { remote_url: "https://git.example/r", branch: "main" },
      get_sync_status_summary: { status: "behind" },
      list_sync_conflicts: [],
      list_sync_audit_log: [],
      upsert_sync_remote_origin: ({ input }: { input: { forgetBase?: boolean } }) => {
        if (input.forgetBase) baseReads = true;
        return {};
      },
      pull_sync_snapshot: () => {
        if (!baseReads) throw "sync_base_unreadable: the base document (the last one pushed or applied here) does not read: bad; nothing was pulled.";
        return { conflict_count: 0 };
      },
    });
    await openPanel();
    expect(buttonNamed(page!.host, "Forget base")).toBeUndefined();
    await click(buttonNamed(page!.host, "Pull"));
    await settle();
    expect(status()).toContain("Sync pull failed: sync_base_unreadable");
    await click(buttonNamed(page!.host, "Forget base"));
    await settle();
    expect(calls("upsert_sync_remote_origin")).toEqual([{ input: { originKind: "git-native", remoteUrl: "https://git.example/r", branch: "main", strategy: "git-native", forgetBase: true } }]);
    expect(status()).toBe("Base forgotten: the next pull goes by versions alone.");
    expect(buttonNamed(page!.host, "Forget base")).toBeUndefined();
    await click(buttonNamed(page!.host, "Pull"));
    await settle();
    expect(status()).toBe("Pulled remote metadata to local");
    // Save remote itself never forgets the base.
    await click(buttonNamed(page!.host, "Save remote"));
    await settle();
    expect(calls("upsert_sync_remote_origin")[1]).toEqual({ input: { originKind: "git-native", remoteUrl: "https://git.example/r", branch: "main", strategy: "git-native" } });
  });
});

import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, press, type Mounted } from "../testing/mount";
import { DecisionsScreen } from "./DecisionsScreen";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const QUEUE = [
  { proposalId: 1, kind: "dashboard_spec", title: "Publish dashboard: Sales", status: "pending", riskTier: "medium" },
  { proposalId: 2, kind: "sql_patch", title: "Wrangle: Drop a column → x", status: "pending", riskTier: "high" },
];

function shell() {
  return installFakeShell({
    list_unified_proposals: QUEUE,
    list_unified_proposal_revisions: ({ proposalId }: { proposalId: number }) => [{ proposalId, revisionIndex: 1, beforeJson: '{"version":0}', proposedJson: '{"widgets":[{"title":"<img src=x onerror=alert(1)>"}]}', afterPreviewJson: "{}" }],
    decide_unified_proposal: null,
    list_catalog_datasets: [],
  });
}

// Proposal 1 alone, which another window (an agent, MCP) may revise after the page has read it:
// `queue.latest` is its newest revision, and `command` refuses any other, as the back end does.
function revisedElsewhere(command: "decide_unified_proposal" | "revise_unified_proposal", accepted = () => {}) {
  const queue = { latest: 1 };
  const revision = (i: number) => ({ proposalId: 1, revisionIndex: i, beforeJson: "{}", proposedJson: JSON.stringify({ v: i }), afterPreviewJson: "{}" });
  const shell = installFakeShell({
    list_unified_proposals: [QUEUE[0]],
    list_unified_proposal_revisions: () => Array.from({ length: queue.latest }, (_, i) => revision(i + 1)),
    [command]: ({ input }: { input: { revisionIndex?: number } }) => {
      if (input.revisionIndex !== queue.latest) throw `proposal_revised_since_shown: proposal 1 was revised since it was shown (revision ${input.revisionIndex} was shown; it is now at revision ${queue.latest}); review it again`;
      accepted();
      return null;
    },
    list_catalog_datasets: [],
  });
  return { ...shell, queue };
}

describe("Decisions queue", () => {
  it("types into the reason field without deciding, and decides only on a key outside it", async () => {
    const { calls } = shell();
    page = await mount(<DecisionsScreen />);
    expect(page.host.textContent).toContain("2 pending");
    const reason = page.host.querySelector<HTMLInputElement>('input:not([type])')!;
    reason.focus();
    await press(reason, { key: "a" });
    await press(reason, { key: "r" });
    expect(calls("decide_unified_proposal")).toEqual([]);
    await press(document.body, { key: "j" });
    await press(document.body, { key: "r" });
    expect(calls("decide_unified_proposal")).toEqual([{ input: { proposalId: 2, status: "rejected", decidedBy: "keyboard", rejectionCategory: "risk", rejectionReasonText: "Rejected from keyboard" } }]);
    await press(document.body, { key: "k" });
    await press(document.body, { key: "a" });
    expect(calls("decide_unified_proposal")[1]).toEqual({ input: { proposalId: 1, status: "approved", decidedBy: "keyboard", revisionIndex: 1 } });
  });

  it("rejects by button with 'Rejected' and shows proposal JSON as text", async () => {
    const { calls } = shell();
    page = await mount(<DecisionsScreen />);
    await click(buttonNamed(page.host, "Reject"));
    expect(calls("decide_unified_proposal")).toEqual([{ input: { proposalId: 1, status: "rejected", decidedBy: "ui", rejectionCategory: "risk", rejectionReasonText: "Rejected" } }]);
    expect(page.host.querySelector("img")).toBeNull();
    expect(page.host.querySelector('pre[aria-label="Proposed"]')?.textContent).toContain("<img src=x onerror=alert(1)>");
    await press(document.body, { key: "d" });
    expect(page.host.querySelector('pre[aria-label="Proposed"]')).toBeNull();
  });

  it("says when approving a kind applies nothing", async () => {
    installFakeShell({
      list_unified_proposals: [{ ...QUEUE[0], kind: "publish_embed", title: "Publish embed" }, QUEUE[1]],
      list_unified_proposal_revisions: [],
      list_catalog_datasets: [],
    });
    page = await mount(<DecisionsScreen />);
    const note = "Approving records the decision only: nothing is published or provisioned";
    expect(page.host.textContent).toContain(note);
    await press(document.body, { key: "j" });
    expect(page.host.textContent).not.toContain(note);
  });

  it("offers no decision on a decided proposal, by button or key, and says why a decision was refused", async () => {
    const { calls } = installFakeShell({
      list_unified_proposals: [{ ...QUEUE[0], status: "approved" }, QUEUE[1]],
      list_unified_proposal_revisions: ({ proposalId }: { proposalId: number }) => [{ proposalId, revisionIndex: 1 }],
      decide_unified_proposal: () => { throw "proposal_not_pending_or_missing"; },
      list_catalog_datasets: [],
    });
    page = await mount(<DecisionsScreen />);
    expect([buttonNamed(page.host, "Approve"), buttonNamed(page.host, "Reject")]).toEqual([undefined, undefined]);
    expect(buttonNamed(page.host, "Revise proposal")).toBeTruthy();
    await press(document.body, { key: "a" });
    expect(calls("decide_unified_proposal")).toEqual([]);
    await press(document.body, { key: "j" });
    await click(buttonNamed(page.host, "Approve"));
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe("This proposal was already decided or no longer exists, so the decision was not recorded.");
  });

  it("approves the revision it shows; one revised meanwhile is refused, read again and said", async () => {
    const { calls, queue } = revisedElsewhere("decide_unified_proposal");
    page = await mount(<DecisionsScreen />);
    const proposed = () => page!.host.querySelector('pre[aria-label="Proposed"]')?.textContent;
    expect(proposed()).toContain('"v": 1');
    queue.latest = 2;
    await click(buttonNamed(page.host, "Approve"));
    expect(calls("decide_unified_proposal")).toEqual([{ input: { proposalId: 1, status: "approved", decidedBy: "ui", revisionIndex: 1 } }]);
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe("This proposal was revised since it was shown, so it was not approved. It has been read again: review it and decide again.");
    expect(calls("list_unified_proposals")).toHaveLength(2);
    expect(proposed()).toContain('"v": 2');
    expect(page.host.textContent).toContain("Revision 2");
    await click(buttonNamed(page.host, "Approve"));
    expect(calls("decide_unified_proposal")[1]).toEqual({ input: { proposalId: 1, status: "approved", decidedBy: "ui", revisionIndex: 2 } });
    expect(page.host.querySelector('[role="alert"]')).toBeNull();
  });

  it("revises from the revision it shows; one revised meanwhile is refused, read again and said", async () => {
    const { calls, queue } = revisedElsewhere("revise_unified_proposal", () => (queue.latest += 1));
    page = await mount(<DecisionsScreen />);
    queue.latest = 2;
    await click(buttonNamed(page.host, "Revise proposal"));
    expect(calls("revise_unified_proposal")).toEqual([{ input: expect.objectContaining({ proposalId: 1, revisionIndex: 1, proposedJson: '{"v":1}' }) }]);
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe("This proposal was revised since it was shown, so your revision was not saved. It has been read again: review it and revise it again.");
    expect(page.host.textContent).toContain("Revision 2");
    await click(buttonNamed(page.host, "Revise proposal"));
    expect(calls("revise_unified_proposal")[1]).toEqual({ input: expect.objectContaining({ revisionIndex: 2, proposedJson: '{"v":2}' }) });
    expect(page.host.querySelector('[role="alert"]')).toBeNull();
    expect(page.host.textContent).toContain("Revision 3");
  });

  it("neither offers nor makes a decision or revision while the selected proposal's content is unread", async () => {
    const { calls } = installFakeShell({
      list_unified_proposals: QUEUE,
      // The revisions read is another proposal's, as when the selection moves before its own land.
      list_unified_proposal_revisions: [{ proposalId: 9, revisionIndex: 4, proposedJson: '{"other":1}' }],
      decide_unified_proposal: null,
      revise_unified_proposal: null,
      list_catalog_datasets: [],
    });
    page = await mount(<DecisionsScreen />);
    expect(page.host.querySelector('pre[aria-label="Proposed"]')?.textContent).toBe("—");
    expect(buttonNamed(page.host, "Approve")).toBeUndefined();
    await press(document.body, { key: "a" });
    await click(buttonNamed(page.host, "Revise proposal"));
    expect([calls("decide_unified_proposal"), calls("revise_unified_proposal")]).toEqual([[], []]);
    expect(page.host.querySelector('[role="alert"]')?.textContent).toContain("has not been read yet");
  });
});

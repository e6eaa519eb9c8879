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
    list_unified_proposal_revisions: [{ beforeJson: '{"version":0}', proposedJson: '{"widgets":[{"title":"<img src=x onerror=alert(1)>"}]}', afterPreviewJson: "{}" }],
    decide_unified_proposal: null,
    list_catalog_datasets: [],
  });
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
    expect(calls("decide_unified_proposal")[1]).toEqual({ input: { proposalId: 1, status: "approved", decidedBy: "keyboard" } });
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
});

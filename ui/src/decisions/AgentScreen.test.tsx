import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, typeInto, type Mounted } from "../testing/mount";
import session from "../testing/records/create_operator_plane_session.json";
import proposals from "../testing/records/refresh_operator_plane_proposals.json";
import approved from "../testing/records/set_operator_plane_proposal_status_with_bridge.json";
import { AgentScreen, decisionLine, type BridgeAnswer } from "./AgentScreen";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  activeConnection.value = null;
});

const rejected: BridgeAnswer = { proposalId: 42, approvalStatus: "rejected", runId: null, runStatus: null, auditLinked: false, auditMessage: null };

describe("Agent › Operator", () => {
  it("decides each proposal by its own id: an approval announces its run, a rejection marks only its card", async () => {
    const { calls } = installFakeShell({
      get_schema_info: { tables: [] },
      create_operator_plane_session: session,
      refresh_operator_plane_proposals: proposals,
      set_operator_plane_proposal_status_with_bridge: ({ proposalId }: { proposalId: number }) => (proposalId === 41 ? approved : rejected),
    });
    page = await mount(<AgentScreen />);
    await typeInto(page.host.querySelector("textarea")!, "Profile the orders data");
    await click(buttonNamed(page.host, "Start autonomous session"));
    await settle();
    expect(calls("refresh_operator_plane_proposals")).toEqual([{ sessionId: session.sessionId, includePhaseStubs: true }]);
    const card = (title: string) => [...page!.host.querySelectorAll(".operator-proposals li")].find((li) => li.textContent?.includes(title))!;
    const [profile, stub] = proposals.map((p) => p.title);
    expect(card(profile).textContent).toContain("pending");

    await click(buttonNamed(card(profile), "Approve"));
    await click(buttonNamed(card(stub), "Reject"));
    expect(calls("set_operator_plane_proposal_status_with_bridge")).toEqual([
      { proposalId: 41, approvalStatus: "approved" },
      { proposalId: 42, approvalStatus: "rejected" },
    ]);
    const activity = page.host.querySelector('[aria-label="Activity"]')!.textContent;
    expect(activity).toContain("Audit linkage: proposal 41 -> run oprun_41_1741083310000 (failed)");
    expect(activity).toContain("Proposal 42 rejected.");
    expect([card(profile), card(stub)].map((c) => c.querySelector(".muted")!.textContent)).toEqual(["approved", "rejected"]);
  });

  it("starts no session stamped with the schema of an engine installed while it was read", async () => {
    const schema = heldAnswers();
    const { calls } = installFakeShell({ get_schema_info: schema.answer, create_operator_plane_session: session, refresh_operator_plane_proposals: proposals });
    activeConnection.set({ ...NO_SESSION, epoch: 1 });
    page = await mount(<AgentScreen />);
    await typeInto(page.host.querySelector("textarea")!, "Profile the orders data");
    await click(buttonNamed(page.host, "Start autonomous session"));
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", epoch: 2 }));
    await schema.release(0, { tables: [{ name: "orders", columns: [] }] });
    await settle();
    expect(calls("create_operator_plane_session")).toEqual([]);
    expect(page.host.querySelector('[aria-label="Activity"]')!.textContent).toBe("Session not started: the active engine changed while its schema was read; start it again.");
    expect(buttonNamed(page.host, "Start autonomous session")?.disabled).toBe(false);
  });

  it.each([
    ["a run with no status yet reads as running", { ...approved, runStatus: null }, "Audit linkage: proposal 41 -> run oprun_41_1741083310000 (running)"],
    ["without a run, the bridge's own note", { ...approved, runId: null, runStatus: null, auditLinked: false, auditMessage: "No mapped run for proposal kind 'profile'" }, "No mapped run for proposal kind 'profile'"],
    ["without a run or a note, the decision", { ...rejected, proposalId: 41 }, "Proposal 41 approved."],
  ])("the linkage line: %s", (_, answer, line) => {
    expect(decisionLine(proposals[0], "approved", answer)).toBe(line);
  });
});

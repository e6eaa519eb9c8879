import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { cleanUpFromPatch } from "./DraftBox";
import { DqRuleDialog } from "./govern/DqRuleDialog";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const typeInto = (el: Element | null | undefined, value: string) =>
  act(async () => {
    const input = el as HTMLInputElement;
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

describe("drafts", () => {
  it.each([
    ['{"casts":[{"column":"amount","to_type":"DOUBLE"}]}', { action: "cast", column: "amount", value: "DOUBLE" }],
    ['{"reshapes":[{"op":"rename","column":"a","new_name":"b"}]}', { action: "rename", column: "a", value: "b" }],
    ['{"reshapes":[{"op":"fill_nulls","column":"a","fill_value":0}]}', { action: "fill_nulls", column: "a", value: "0" }],
    ['{"reshapes":[{"op":"explode","column":"a"}]}', null],
    ["not json", null],
  ])("reads the clean-up of %s", (json, form) => {
    expect(cleanUpFromPatch(json)).toEqual(form);
  });

  it.each([
    ["saved unchanged", "accepted", false],
    ["saved after a change", "edited", true],
  ])("a drafted rule %s records the outcome %s", async (_label, outcome, change) => {
    const draft = JSON.stringify({ scope: "global", name_suggestion: "Amount present", severity_default: "block", expectations: [{ id: "not_null_amount", expectation: "not_null", column: "amount" }] }, null, 2);
    const { calls } = installFakeShell({ draft_dq_rule_from_nl: [draft, []], record_nl_draft_seed: null, record_nl_draft_outcome: null, upsert_dq_rule: null, list_recent_nl_drafts: [] });
    page = await mount(<DqRuleDialog onClose={() => {}} onSaved={() => {}} />);
    await typeInto(page.host.querySelector('textarea[aria-label="Draft from description"]'), "amount can't be null");
    await click(buttonNamed(page.host, "Generate"));
    await settle();
    if (change) await typeInto(page.host.querySelector('textarea[aria-label="Rule JSON"]'), draft.replace("block", "warn"));
    await click(buttonNamed(page.host, "Save rule"));
    await settle();
    expect(calls("upsert_dq_rule")[0]).toMatchObject({ name: "Amount present", severity: "block", create: true });
    expect(calls("record_nl_draft_outcome")).toEqual([{ draftId: expect.stringMatching(/^nld_dq_[0-9a-z]+_[0-9a-z]{6}$/), outcome }]);
  });
});

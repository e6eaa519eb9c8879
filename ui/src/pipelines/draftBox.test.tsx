import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { cleanUpFromPatch, DRAFT_ENGINE_CHANGED, DRAFT_OTHER_ENGINE, DraftBox } from "./DraftBox";
import { DqRuleDialog } from "./govern/DqRuleDialog";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  activeConnection.value = null;
  window.sessionStorage.clear();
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

describe("recent drafts", () => {
  // The knowledge base's side: a recorded seed is listed among the recent drafts.
  function shellWithSeeds(draft: () => unknown) {
    const seeds: { draft_id: string; intent: string; generated_json: string }[] = [];
    const shell = installFakeShell({
      draft_pipeline_from_nl: draft,
      record_nl_draft_seed: (a: unknown) => {
        const { draftId, intent, generatedJson } = a as { draftId: string; intent: string; generatedJson: string };
        seeds.push({ draft_id: draftId, intent, generated_json: generatedJson });
        return null;
      },
      list_recent_nl_drafts: () => [...seeds],
    });
    return { ...shell, seeds };
  }
  const install = (epoch: number) => act(async () => activeConnection.set({ ...NO_SESSION, epoch }));
  const generate = async (intent: string) => {
    await typeInto(page!.host.querySelector("textarea"), intent);
    await click(buttonNamed(page!.host, "Generate"));
  };
  const recentIntents = async () => {
    await click(buttonNamed(page!.host, "Recent drafts"));
    await settle();
    const shown = page!.host.querySelector(".recent-drafts") ? [...page!.host.querySelectorAll(".recent-drafts li")].map((li) => li.textContent ?? "") : [];
    await click(buttonNamed(page!.host, "Recent drafts"));
    return shown;
  };

  // An engine-bound box mounted at the first install; `taken` holds the intents it handed on.
  const mountBound = async () => {
    const model = heldAnswers();
    const { seeds } = shellWithSeeds(model.answer);
    const taken: string[] = [];
    await install(1);
    page = await mount(<DraftBox kind="pipeline" engineBound onDraft={(d) => taken.push(d.intent)} />);
    return { model, seeds, taken };
  };

  it("keeps a draft the surface took and leaves out one dropped because another engine was installed", async () => {
    const { model, seeds, taken } = await mountBound();
    await generate("daily totals of orders");
    await install(2);
    await model.release(0, ['{"pipeline_id":"pl_orders"}', []]);
    await settle();
    expect(page!.host.querySelector('[role="alert"]')?.textContent).toContain(DRAFT_ENGINE_CHANGED);
    expect(taken).toEqual([]);
    expect(seeds).toEqual([]);
    expect(await recentIntents()).toEqual([]);

    await generate("daily totals of flights");
    await model.release(1, ['{"pipeline_id":"pl_flights"}', []]);
    await settle();
    expect(taken).toEqual(["daily totals of flights"]);
    expect(seeds.map((s) => s.generated_json)).toEqual(['{"pipeline_id":"pl_flights"}']);
    expect((await recentIntents()).join()).toContain("daily totals of flights");
  });

  it("offers in an engine-bound box only the drafts made for the active engine", async () => {
    const { model, seeds, taken } = await mountBound();
    await generate("daily totals of orders");
    await model.release(0, ['{"pipeline_id":"pl_orders"}', []]);
    await settle();
    // One the log kept from before a restart names no engine this page knows.
    seeds.unshift({ draft_id: "nld_pipeline_earlier", intent: "weekly refunds", generated_json: '{"pipeline_id":"pl_refunds"}' });
    taken.length = 0;
    const pickable = async () => {
      await click(buttonNamed(page!.host, "Recent drafts"));
      await settle();
      const items = [...page!.host.querySelectorAll(".recent-drafts li")];
      const shown = items.map((li) => [li.textContent ?? "", !li.querySelector("button")!.disabled] as const);
      for (const li of items) await click(li.querySelector("button"));
      await click(buttonNamed(page!.host, "Recent drafts"));
      return shown;
    };

    const before = await pickable();
    expect(before.map(([text, usable]) => [text.includes("daily totals of orders"), usable])).toEqual([[false, false], [true, true]]);
    expect(before[0][0]).toContain(DRAFT_OTHER_ENGINE);
    expect(taken).toEqual(["daily totals of orders"]);

    taken.length = 0;
    await install(2);
    expect((await pickable()).map(([, usable]) => usable)).toEqual([false, false]);
    expect(taken).toEqual([]);
  });

  it("still offers a draft after a reload under the same engine, and not under another one at the same epoch", async () => {
    const { model } = await mountBound();
    await generate("daily totals of orders");
    await model.release(0, ['{"pipeline_id":"pl_orders"}', []]);
    await settle();
    const usable = async () => {
      page?.unmount();
      page = await mount(<DraftBox kind="pipeline" engineBound onDraft={() => {}} />);
      await click(buttonNamed(page.host, "Recent drafts"));
      await settle();
      return [...page.host.querySelectorAll(".recent-drafts li button")].map((b) => !(b as HTMLButtonElement).disabled);
    };
    expect(await usable()).toEqual([true]);
    // A record of another folder at the same epoch, as after a restart.
    await act(async () => activeConnection.set({ ...NO_SESSION, epoch: 1, label: "/data/other" }));
    expect(await usable()).toEqual([false]);
  });

  it("offers every draft in a box that is not bound to the engine", async () => {
    installFakeShell({ list_recent_nl_drafts: [{ draft_id: "nld_dq_earlier", intent: "amount present", generated_json: "{}" }] });
    const taken: string[] = [];
    await install(1);
    page = await mount(<DraftBox kind="dq" onDraft={(d) => taken.push(d.intent)} />);
    await click(buttonNamed(page.host, "Recent drafts"));
    await settle();
    await click(page.host.querySelector(".recent-drafts li button"));
    expect(taken).toEqual(["amount present"]);
  });
});

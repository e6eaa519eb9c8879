import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, typeInto, type Mounted } from "../testing/mount";
import { RunTargetEditor } from "./RunTargetEditor";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const target = (run_target_id: string, name: string) => ({ run_target_id, kind: "trino", name, config_json: '{"host":"h"}' });
const input = (label: string) => [...page!.host.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!;

describe("the run-target editor's id", () => {
  it.each([
    ["a free id follows the name", () => [], null, { id: "analytics_prod" }],
    ["an id the name gives that other targets hold moves to the first free suffix", () => [target("analytics_prod", "Analytics (prod)"), target("analytics_prod_2", "analytics-prod")], null, { id: "analytics_prod_3" }],
    ["a typed id another target holds is refused", () => [target("rt_trino", "Trino EU")], "rt_trino", { alert: "rt_trino is already used by Trino EU." }],
    ["a failed read of the targets refuses the save", () => { throw "Knowledge base not initialized"; }, null, { alert: "Knowledge base not initialized" }],
  ])("%s", async (_case, targets, typed, expected) => {
    const { calls } = installFakeShell({ list_run_targets: targets, upsert_run_target: {} });
    const banners: string[] = [];
    let saved = 0;
    page = await mount(<RunTargetEditor existing={null} onClose={() => {}} onSaved={() => saved++} onError={(text) => banners.push(text)} />);
    await typeInto(input("Name"), "Analytics · prod");
    if (typed) await typeInto(input("Target id"), typed);
    await click(buttonNamed(page.host, "Save run target"));
    expect(calls("list_run_targets")).toEqual([{ limit: 500 }]);
    if ("id" in expected) {
      expect(calls("upsert_run_target")).toMatchObject([{ runTargetId: expected.id, name: "Analytics · prod", create: true }]);
      expect(input("Target id").value).toBe(expected.id);
      expect(saved).toBe(1);
    } else {
      expect(page.host.querySelector('[role="alert"]')?.textContent).toBe(expected.alert);
      expect([calls("upsert_run_target"), saved, banners]).toEqual([[], 0, []]);
    }
  });

  it("saves an edited target under its own id; a refused save says so and puts the error in the banner", async () => {
    const { calls } = installFakeShell({ list_run_targets: [target("rt_trino", "Trino")], upsert_run_target: () => { throw "config_json too large"; } });
    const banners: string[] = [];
    page = await mount(<RunTargetEditor existing={target("rt_trino", "Trino")} onClose={() => {}} onSaved={() => {}} onError={(text) => banners.push(text)} />);
    await typeInto(input("Name"), "Trino EU");
    await click(buttonNamed(page.host, "Save changes"));
    expect(calls("upsert_run_target")).toMatchObject([{ runTargetId: "rt_trino", name: "Trino EU", create: false }]);
    expect(page.host.querySelector('[role="alert"]')?.textContent).toBe("Save failed.");
    expect(banners).toEqual(["config_json too large"]);
  });
});

import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, type Mounted } from "../testing/mount";
import { SinkProfiles } from "./SinkProfiles";
import { sinkProfileId, type SinkProfile } from "./sinkProfiles";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const row = (profileId: string, name: string, isDefault: number): SinkProfile => ({ profileId, name, isDefault, landingPrefix: `s3://${name}/landing/`, curatedPrefix: `s3://${name}/curated/` });

const type = (label: string, value: string) =>
  act(async () => {
    const input = [...page!.host.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

describe("sink profiles on Sources", () => {
  it("preselects the default, saves a new profile as the default with an id from its name, and lists it", async () => {
    let stored = [row("sink_old", "old", 0), row("sink_main", "main", 1)];
    const { calls } = installFakeShell({
      list_sink_profiles: () => stored,
      upsert_sink_profile: ({ profile }: { profile: Record<string, unknown> }) => {
        const saved = { ...row(String(profile.profileId), String(profile.name), 1), landingPrefix: String(profile.landingPrefix), curatedPrefix: String(profile.curatedPrefix) };
        stored = [saved, ...stored.map((p) => ({ ...p, isDefault: 0 }))];
        return saved;
      },
    });
    page = await mount(<SinkProfiles />);
    expect(page.host.querySelector("select")?.value).toBe("sink_main");
    expect(buttonNamed(page.host, "Save sink profile")?.disabled).toBe(true);
    await type("Name", "Lake (prod)");
    await type("Landing prefix", "s3://lake/landing/");
    await type("Curated prefix", "s3://lake/curated/");
    await click(buttonNamed(page.host, "Save sink profile"));
    expect(calls("upsert_sink_profile")).toEqual([{ profile: { profileId: "sink_lake_prod", name: "Lake (prod)", isDefault: true, landingPrefix: "s3://lake/landing/", curatedPrefix: "s3://lake/curated/" } }]);
    expect(calls("list_sink_profiles")).toEqual([{ limit: 300 }, { limit: 1000 }, { limit: 300 }]);
    expect(page.host.querySelector("select")?.value).toBe("sink_lake_prod");
    expect(page.host.textContent).toContain("Saved Lake (prod) as the default sink profile.");
  });

  it.each([
    ["a new name takes the id derived from it", "Lake (prod)", [], "sink_lake_prod"],
    ["a name whose id another profile holds gets the first free suffix", "Lake (prod)", [row("sink_lake_prod", "lake-prod", 0)], "sink_lake_prod_2"],
    ["suffixes already held are skipped", "LAKE prod", [row("sink_lake_prod", "lake-prod", 0), row("sink_lake_prod_2", "Lake (prod)", 0)], "sink_lake_prod_3"],
    ["names without letters or digits do not share the bare prefix", "—", [row("sink", "()", 0)], "sink_2"],
    ["a profile's own name keeps its id, suffixed or not", "Lake (prod)", [row("sink_lake_prod", "lake-prod", 0), row("sink_lake_prod_2", "Lake (prod)", 0)], "sink_lake_prod_2"],
  ])("%s", async (_case, name, stored, id) => {
    expect(await sinkProfileId(name, stored)).toBe(id);
  });

  it("saves a name whose derived id is taken under a new id, so the other profile stays", async () => {
    const { calls } = installFakeShell({ list_sink_profiles: [row("sink_lake_prod", "lake-prod", 1)], upsert_sink_profile: ({ profile }: { profile: Record<string, unknown> }) => row(String(profile.profileId), String(profile.name), 1) });
    page = await mount(<SinkProfiles />);
    await type("Name", "  Lake (prod) ");
    await type("Landing prefix", "l");
    await type("Curated prefix", "c");
    await click(buttonNamed(page.host, "Save sink profile"));
    expect(calls("upsert_sink_profile")).toEqual([{ profile: { profileId: "sink_lake_prod_2", name: "Lake (prod)", isDefault: true, landingPrefix: "l", curatedPrefix: "c" } }]);
  });

  it.each([
    ["before the list shown is read", () => new Promise(() => {})],
    ["after the list shown failed to read", () => { throw "knowledge base busy"; }],
  ])("checks the id against a list read for the save, also %s", async (_case, shownList) => {
    let reads = 0;
    const { calls } = installFakeShell({
      list_sink_profiles: () => (reads++ === 0 ? shownList() : [row("sink_lake", "lake", 1)]),
      upsert_sink_profile: ({ profile }: { profile: Record<string, unknown> }) => row(String(profile.profileId), String(profile.name), 1),
    });
    page = await mount(<SinkProfiles />);
    await type("Name", "Lake");
    await type("Landing prefix", "l");
    await type("Curated prefix", "c");
    await click(buttonNamed(page.host, "Save sink profile"));
    expect(calls("upsert_sink_profile")).toMatchObject([{ profile: { profileId: "sink_lake_2", name: "Lake" } }]);
  });

  it("refuses the save with the error of a failed read, sending nothing", async () => {
    let reads = 0;
    const { calls } = installFakeShell({
      list_sink_profiles: () => {
        if (reads++ > 0) throw "database is locked";
        return [];
      },
      upsert_sink_profile: {},
    });
    page = await mount(<SinkProfiles />);
    await type("Name", "Lake");
    await type("Landing prefix", "l");
    await type("Curated prefix", "c");
    await click(buttonNamed(page.host, "Save sink profile"));
    expect(calls("upsert_sink_profile")).toEqual([]);
    expect(page.host.querySelector('[role="status"]')?.textContent).toBe("database is locked");
  });

  it("shows a refused save's own message", async () => {
    installFakeShell({ list_sink_profiles: [], upsert_sink_profile: () => { throw "sink profile landing_prefix cannot be empty"; } });
    page = await mount(<SinkProfiles />);
    expect(page.host.textContent).toContain("No sink profiles yet.");
    await type("Name", "x");
    await type("Landing prefix", " ");
    await type("Curated prefix", "c");
    expect(buttonNamed(page.host, "Save sink profile")?.disabled).toBe(true);
    await type("Landing prefix", "l");
    await click(buttonNamed(page.host, "Save sink profile"));
    expect(page.host.querySelector('[role="status"]')?.textContent).toBe("sink profile landing_prefix cannot be empty");
  });
});

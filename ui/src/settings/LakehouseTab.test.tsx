import { afterEach, describe, expect, it } from "vitest";
import configs from "../testing/records/list_lakehouse_catalog_configs.json";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, settle, typeInto, type Mounted } from "../testing/mount";
import { LakehouseTab } from "./LakehouseTab";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const input = (label: string) => [...page!.host.querySelectorAll("label")].find((l) => l.textContent?.trim().startsWith(label))!.querySelector("input") as HTMLInputElement;

describe("Settings › Lakehouse catalogs: a new catalog's name", () => {
  it.each([
    { name: "glue_prod", list: () => configs, saved: false, shown: "glue_prod is already used by the AWS Glue catalog." },
    { name: " unity_main ", list: () => configs, saved: false, shown: "unity_main is already used by the Databricks Unity catalog." },
    { name: "glue_dev", list: () => configs, saved: true, shown: "" },
    { name: "glue_dev", list: () => { throw "database is locked"; }, saved: false, shown: "database is locked" },
  ])("$name against the stored catalogs: saved $saved", async ({ name, list, saved, shown }) => {
    let reads = 0;
    const shell = installFakeShell({ list_lakehouse_catalog_configs: () => (reads++ === 0 ? configs : list()), upsert_lakehouse_catalog_config: null });
    page = await mount(<LakehouseTab />);
    await click(buttonNamed(page!.host, "Add catalog"));
    await typeInto(input("Name"), name);
    await click(buttonNamed(page!.host, "Save"));
    await settle();
    expect(shell.calls("upsert_lakehouse_catalog_config")).toHaveLength(saved ? 1 : 0);
    if (shown) expect(page.host.querySelector("[role=alert]")?.textContent).toBe(shown);
  });

  it("an edited catalog saves under its own name", async () => {
    const shell = installFakeShell({ list_lakehouse_catalog_configs: configs, upsert_lakehouse_catalog_config: null });
    page = await mount(<LakehouseTab />);
    await click([...page.host.querySelectorAll("li")].find((l) => l.textContent?.includes("glue_prod"))!.querySelector("button")!);
    await click(buttonNamed(page!.host, "Save"));
    await settle();
    expect(shell.calls("upsert_lakehouse_catalog_config")).toEqual([{ args: expect.objectContaining({ name: "glue_prod" }) }]);
  });
});

import { describe, expect, it, vi } from "vitest";
import { isUnavailable, loadErrorText } from "../bridge";
import { asGraphView, schemaOnly } from "../graph/graphView";
import { configSummary, dependentsOf, orderProfiles, parseTime, providerChip, usedAgo, type ConnectionProfile } from "./connectionList";
import { BUILT_IN_CONNECTORS, offeredConnectors } from "./connectors";
import { bronzeMessage, revealDismissed } from "./schemaReveal";
import { credentialsComplete, saveWizard, splitValues, wizardFields } from "./wizardForm";

const profile = (over: Partial<ConnectionProfile>): ConnectionProfile => ({ profile_key: "k", label: "L", provider: "postgres", public_config_json: "{}", has_secret: false, ...over });

describe("connector descriptors", () => {
  it.each([
    ["a failed call", undefined],
    ["an empty list", []],
    ["only the local connector", [{ id: "local", label: "Local Files" }]],
  ])("fall back to the built-in copy for %s", (_, answer) => {
    expect(offeredConnectors(answer)).toBe(BUILT_IN_CONNECTORS);
  });
  it("offer the back end's list without the local connector", () => {
    const offered = offeredConnectors([{ id: "postgres", label: "PG" }, { id: "local", label: "Local" }, { nope: 1 }]);
    expect(offered.map((c) => c.id)).toEqual(["postgres"]);
  });
  it("the built-in copy has the eight connectors, MongoDB without window functions", () => {
    expect(BUILT_IN_CONNECTORS.map((c) => c.id)).toEqual(["postgres", "redshift", "bigquery", "trino", "mongodb", "lakehouse_aws", "lakehouse_gcp", "rest_json"]);
    expect(BUILT_IN_CONNECTORS.find((c) => c.id === "mongodb")).toMatchObject({ queryLanguage: "mongo_select_subset", supportsWindowFunctions: false });
    expect(BUILT_IN_CONNECTORS.filter((c) => c.supportsMlExperimental).map((c) => c.id)).toEqual(["bigquery"]);
  });
});

describe("wizard fields", () => {
  it.each([
    ["local", ["path"]],
    ["my_s3_lake", ["bucket", "prefix", "region", "access_key_id", "secret_access_key", "session_token"]],
    ["lakehouse_gcp", ["bucket", "prefix", "project_id", "credentials_json"]],
    ["azure_blob", ["container", "prefix", "account_name", "sas_token"]],
    ["bigquery", ["project_id", "dataset", "credentials_json"]],
    ["snowflake", ["account", "warehouse", "database", "schema", "user", "password"]],
    ["mongodb", ["uri", "database"]],
    ["postgres", ["host", "port", "database", "user", "password"]],
  ])("%s asks for %j", (id, fields) => {
    expect(wizardFields(id).map((f) => f.id)).toEqual(fields);
  });

  it("splits public values (numbers as numbers) from secrets and leaves empty values out", () => {
    const split = splitValues("postgres", { host: " db ", port: "5433", database: "", user: "ann", password: "pw" });
    expect(split).toEqual({ publicConfig: { provider: "postgres", host: "db", port: 5433, user: "ann" }, secrets: { password: "pw" } });
  });

  it("needs every required field, except secrets when detected credentials are used", () => {
    const values = { bucket: "b", region: "eu-west-1" };
    expect(credentialsComplete("lakehouse_aws", values, false)).toBe(false);
    expect(credentialsComplete("lakehouse_aws", values, true)).toBe(true);
    expect(credentialsComplete("lakehouse_aws", { region: "eu-west-1" }, true)).toBe(false);
  });

  it("saves detected credentials first, then typed secrets, then the profile; a keychain failure on detected ones stops", async () => {
    const calls: string[] = [];
    const ok = vi.fn(async (name: string, _args?: unknown) => void calls.push(name));
    await saveWizard(ok as never, { workspaceId: "ws", connectorId: "postgres", displayName: "Sales", profileKey: "sales", values: { host: "h", password: "pw" }, useDetected: false });
    expect(calls).toEqual(["save_connection_credentials", "register_connection_profile"]);
    expect(ok.mock.calls[1][1]).toMatchObject({ hasSecret: true, publicConfigJson: JSON.stringify({ provider: "postgres", host: "h" }) });
    expect(JSON.stringify(ok.mock.calls[1][1])).not.toContain("pw");

    const failing = vi.fn(async (name: string) => {
      if (name === "apply_detected_credentials") throw "locked";
    });
    await expect(saveWizard(failing as never, { workspaceId: "ws", connectorId: "bigquery", displayName: "BQ", profileKey: "bq", values: { project_id: "p" }, useDetected: true })).rejects.toThrow("Failed to save credentials to keychain: locked");
    expect(failing.mock.calls.map((c) => c[0])).toEqual(["apply_detected_credentials"]);
  });
});

describe("connection manager rows", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  it.each([
    [null, "used never"],
    ["2026-03-10 11:59:40", "used just now"],
    ["2026-03-10 11:15:00", "used 45m ago"],
    ["2026-03-10T07:00:00Z", "used 5h ago"],
    ["2026-03-01T12:00:00+00:00", "used 9d ago"],
  ])("last use %s reads %s (zone-less times are UTC)", (at, text) => {
    expect(usedAgo(at, now)).toBe(text);
  });
  it("older than 14 days shows the local date", () => {
    expect(usedAgo("2026-01-01 00:00:00", now)).toBe(`used ${new Date(parseTime("2026-01-01 00:00:00")!).toLocaleDateString()}`);
  });

  it("puts the active profile first, then the most recently used (else updated)", () => {
    const rows = [
      profile({ profile_key: "old", last_used_at: "2026-01-01 00:00:00" }),
      profile({ profile_key: "updated", updated_at: "2026-02-01 00:00:00" }),
      profile({ profile_key: "active", last_used_at: null }),
      profile({ profile_key: "new", last_used_at: "2026-03-01 00:00:00" }),
    ];
    expect(orderProfiles(rows, "active").map((p) => p.profile_key)).toEqual(["active", "new", "updated", "old"]);
  });

  it.each([
    ["postgres", { host: "db", port: 5432, database: "sales" }, "db:5432 / sales", "PostgreSQL"],
    ["bigquery", { project_id: "p", dataset: "d" }, "p / d", "BigQuery"],
    ["trino", { host: "t", port: 8080, trinoCatalog: "hive", schema: "web" }, "t:8080 · hive.web", "Trino"],
    ["mongodb", { database: "app" }, "app", "MongoDB"],
    ["lakehouse_gcp", { bucket: "gs://b" }, "gs://b", "GCS"],
    ["rest_json", { restUrl: "https://x/api" }, "https://x/api", "REST JSON"],
    ["local", { directory: "/data" }, "/data", "Local"],
    ["snowflake", { account: "a" }, "", "snowflake"],
  ])("%s summarises %j as %s", (provider, config, summary, chip) => {
    expect(configSummary(profile({ provider, public_config_json: JSON.stringify(config) }))).toBe(summary);
    expect(providerChip(provider)).toBe(chip);
  });

  it("reads dependent datasets in the back end's camelCase", () => {
    expect(dependentsOf({ dependent_datasets: [{ datasetId: "d1", name: "orders", layer: "bronze" }] })).toEqual([{ id: "d1", name: "orders", layer: "bronze" }]);
    expect(dependentsOf(null)).toEqual([]);
  });
});

describe("schema reveal", () => {
  it.each([
    [[{ name: "schema_reveal_dismissed", payload: '{"dismissed":true,"dismissed_at":"x"}' }], true],
    [[{ name: "schema_reveal_dismissed", payload: '{"dismissed":false}' }], false],
    [[{ name: "schema_reveal_dismissed", payload: "{not json" }], false],
    [[{ name: "other", payload: '{"dismissed":true}' }], false],
    [undefined, false],
  ])("preferences %j → dismissed %s", (prefs, dismissed) => {
    expect(revealDismissed(prefs)).toBe(dismissed);
  });
  it.each([
    [{ registered: [{}], already_present: 0, errors: [] }, "Registered 1 new bronze dataset."],
    [{ registered: [{}, {}], already_present: 3, errors: ["x"] }, "Registered 2 new bronze datasets · 3 already in catalog · 1 failed (see console)."],
    [{ registered: [], already_present: 0, errors: [] }, "Registered 0 new bronze datasets."],
  ])("report %j reads %s", (report, text) => {
    expect(bronzeMessage(report)).toBe(text);
  });
  it("draws tables and joins only, not columns", () => {
    const t = (id: string) => ({ kind: "table", id });
    const view = asGraphView({
      nodes: [{ node: t("orders"), label: "orders", attributes: { columns: [{ name: "id" }, { name: "customer_id" }] } }, { node: t("customers"), label: "customers", attributes: null }, { node: { kind: "column", id: "orders.id" }, label: "id", attributes: null }],
      edges: [
        { kind: "has_column", from: t("orders"), to: { kind: "column", id: "orders.id" }, weight: 1, payload: null },
        { kind: "soft_fk", from: t("orders"), to: t("customers"), weight: 0.75, payload: { from_column: "customer_id", to_column: "id" } },
        { kind: "soft_fk", from: t("orders"), to: t("gone"), weight: 0.5, payload: null },
      ],
      summary: "2 tables",
    });
    expect(schemaOnly(view)).toEqual({
      tables: [{ id: "orders", label: "orders", columns: ["id", "customer_id"] }, { id: "customers", label: "customers", columns: [] }],
      links: [{ from: "orders", to: "customers", label: "customer_id → id", inferred: true }],
    });
  });
});

describe("load errors", () => {
  it.each([
    ["Command get_schema_graph is not available in this build", true],
    ["Command get_schema_graph not found", true],
    ["no active engine", false],
  ])("%s → unavailable %s", (error, unavailable) => {
    expect(isUnavailable(error)).toBe(unavailable);
    expect(loadErrorText("get_schema_graph", error)).toBe(unavailable ? "Command get_schema_graph is not available in this build" : error);
  });
});

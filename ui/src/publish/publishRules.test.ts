import { describe, expect, it } from "vitest";
import { describeCron, monthGrid, scheduledDays } from "./cron";
import { filterAssets, formatChips, isOpenTable, registrationSpec, schedulesOf, shortSinkUri, snapshotSummary, tickMessage, toggleSnapshot } from "./publishRules";
import { configFromFields, configSummary, configToSave, derivedTargetId, editStart, MASK } from "./runTargetForm";

// December 2026 starts on a Tuesday; June 2026 has Monday the 1st.
const weekdaysOf = (year: number, month: number) => monthGrid(year, month).filter((d): d is Date => !!d && d.getDay() >= 1 && d.getDay() <= 5).map((d) => d.getDate());

describe("cron on the calendar", () => {
  it.each([
    ["*/15 9-17 * * 1-5", 2026, 11, weekdaysOf(2026, 11)],
    ["0 6 1 * 1", 2026, 5, [1]],
    ["0 6 1 * 1", 2026, 11, []],
    ["0 6 * * *", 2026, 1, Array.from({ length: 28 }, (_, i) => i + 1)],
    ["0 0 28/2 2 *", 2026, 1, [28]],
    ["0 0 5,40,7-6 * *", 2026, 0, [5]],
    ["0 6 * *", 2026, 0, []],
    ["0 6 * * * *", 2026, 0, []],
    ["0 6 * * */0", 2026, 0, []],
    ["0 6 * * mon", 2026, 0, []],
  ])("%s in %i-%i", (cron, year, month, days) => {
    expect(scheduledDays(cron, year, month)).toEqual(days);
  });

  it.each([
    ["0 * * * *", "Hourly"],
    ["0 0 * * *", "Daily midnight"],
    ["0 6 * * *", "Daily at 06:00"],
    ["30 6 * * 1", "Weekly (dow 1)"],
    ["0 6 * *", "0 6 * *"],
    ["0 6 * * * *", "0 6 * * * *"],
  ])("describes %s", (cron, text) => {
    expect(describeCron(cron)).toBe(text);
  });

  it("reads schedules from pipeline documents with a cron only", () => {
    const rows = [
      { pipeline_id: "a", name: "A", spec_json: JSON.stringify({ schedule: { cron: " 0 6 * * * ", upstream_pipeline_ids: ["b", 3] } }) },
      { pipeline_id: "b", spec_json: JSON.stringify({ schedule: { cron: "  " } }) },
      { pipeline_id: "c", spec_json: "{" },
    ];
    expect(schedulesOf(rows)).toEqual([{ pipelineId: "a", name: "A", cron: "0 6 * * *", timezone: "UTC", upstream: ["b"] }]);
    expect([tickMessage(undefined), tickMessage([]), tickMessage([{}]), tickMessage([{}, {}])]).toEqual(["Scheduler tick failed — see console.", "Scheduler tick: no pipelines due.", "Scheduler triggered 1 pipeline run.", "Scheduler triggered 2 pipeline runs."]);
  });
});

describe("assets and snapshots", () => {
  const assets = [
    { asset_id: "a1", dataset_id: "orders", name: "Orders", table_format: "ICEBERG", sink_uri: "s3://lake/orders" },
    { asset_id: "a2", dataset_id: "sales", name: "Sales", table_format: null },
    { asset_id: "a3", dataset_id: "users", name: "Users", table_format: "delta" },
  ];

  it("filters by lower-cased format and search; ICEBERG peeks as open table", () => {
    expect(formatChips(assets)).toEqual(["delta", "iceberg", "parquet"]);
    expect(filterAssets(assets, "iceberg", "").map((a) => a.asset_id)).toEqual(["a1"]);
    expect(filterAssets(assets, null, "LAKE/ord").map((a) => a.asset_id)).toEqual(["a1"]);
    expect(assets.map(isOpenTable)).toEqual([true, false, true]);
  });

  it("shortens sink URIs past 48 characters to the last 46", () => {
    const tail = "x".repeat(60);
    expect(shortSinkUri(`s3://${tail}`)).toBe(`…${"x".repeat(46)}`);
    expect(shortSinkUri("file:///tmp/a")).toBe("/tmp/a");
  });

  it("selects at most two snapshots: a, b, then c leaves b and c", () => {
    expect(["a", "b", "c"].reduce(toggleSnapshot, [] as string[])).toEqual(["b", "c"]);
    expect(snapshotSummary('{"added_data_files":2,"deleted_data_files":0,"total_records":12345}')).toBe("+2 files · 12,345 rows");
    expect(snapshotSummary("x".repeat(100))).toHaveLength(80);
  });

  it("builds the lakehouse registration with the format's pointer convention", () => {
    const base = { catalog: " ", database: " db ", table: "t", pointer: "", sinkUri: "s3://b/t//" };
    expect(registrationSpec({ ...base, format: "delta" })).toMatchObject({ id: { catalog: "", database: "db", table: "t" }, storage_uri: "s3://b/t", metadata_pointer: "s3://b/t/_delta_log" });
    expect(registrationSpec({ ...base, format: "parquet" }).metadata_pointer).toBe("s3://b/t");
  });
});

describe("run-target editor", () => {
  it("derives ids from names, and a kind and time for symbol-only names", () => {
    expect(derivedTargetId("Analytics · Prod!", "trino", 0)).toBe("analytics_prod");
    expect(derivedTargetId("§§", "aws_glue", 36 ** 3)).toBe("aws_glue_1000");
  });

  it("writes configured first, then the non-blank trimmed values", () => {
    expect(JSON.parse(configFromFields({ region: " eu-west-1 ", job_name: "", project_id: "p" }))).toEqual({ configured: true, region: "eu-west-1", project_id: "p" });
    expect(configSummary('{"configured":true,"region":"r","job_name":"j"}')).toBe("r · j");
    expect(configSummary('{"host":"h","port":"1","catalog":"c","x":1}')).toBe("host · port · catalog");
    expect(configSummary("[1]")).toBe("—");
  });

  it("never shows a stored secret, and an empty or masked one keeps the stored value", () => {
    const start = editStart({ run_target_id: "rt", kind: "aws_emr_serverless", name: "n", config_json: '{"region":"r","secret_access_key":"s3cr3t","service_account_key_json":""}' });
    expect(start.fields).toEqual({ region: "r" });
    expect(start.json).not.toContain("s3cr3t");
    expect(JSON.parse(start.json).secret_access_key).toBe(MASK);
    expect(JSON.parse(configToSave(start.json)!)).toEqual({ region: "r" });
    expect(JSON.parse(configToSave('{"secret_access_key":"new"}')!)).toEqual({ secret_access_key: "new" });
    expect(configToSave("{")).toBeNull();
  });
});

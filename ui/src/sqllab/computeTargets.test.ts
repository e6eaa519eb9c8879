import { afterEach, describe, expect, it } from "vitest";
import { NO_SESSION } from "../startup/startupReads";
import { choose, confirmDialog, dialogFor, dialogValues, noteInstall, rememberTarget, restoreTarget, runningSqlTarget } from "./computeTargets";
import { readEndpoint } from "./customerEndpoint";

afterEach(() => localStorage.clear());

describe("compute targets", () => {
  const pg = { kind: "postgres", label: "PostgreSQL", config: { host: "db", port: "5432", database: "sales", username: "ann" } };
  const glue = { kind: "glue", label: "AWS Glue", config: { region: "eu-west-1" } };
  it.each([
    ["local at once", "local", null, null, { target: { kind: "local", label: "local" } }],
    ["a kind without settings asks for them", "glue", null, null, { dialog: "glue" }],
    ["a configured kind without an engine at once", "glue", glue, null, { target: glue }],
    ["another kind than the configured one asks", "emr", glue, null, { dialog: "emr" }],
    ["an engine kind that answers at once", "postgres", null, pg, { target: pg }],
    ["a remembered engine kind that does not answer opens its dialog filled in", "postgres", pg, null, { dialog: "postgres", initial: pg.config }],
    ["an engine kind when another answers opens its dialog", "redshift", null, pg, { dialog: "redshift" }],
  ])("choosing: %s", (_, kind, known, running, expected) => {
    expect(choose(kind, known, running)).toEqual(expected);
  });

  it("marks as running the target whose dialog installed the record's engine, else local over files, else none", () => {
    const session = (epoch: number, engineKind: string) => ({ ...NO_SESSION, epoch, engineKind });
    noteInstall(pg, 61);
    expect(runningSqlTarget(session(61, "postgresql"))).toEqual(pg);
    expect(runningSqlTarget(session(62, "local_filesystem"))).toEqual({ kind: "local", label: "local" });
    expect(runningSqlTarget(session(63, "postgresql"))).toBeNull();
    expect(runningSqlTarget(null)).toBeNull();
  });

  it("fills a dialog with remembered settings, never a secret", () => {
    const values = dialogValues(dialogFor("postgres"), { host: "db", port: "6543", password: "kept?" });
    expect(values).toEqual({ host: "db", port: "6543", database: "", username: "", password: "" });
    expect(dialogValues(dialogFor("trino"))).toMatchObject({ host: "localhost", port: "8080", catalog: "hive" });
  });

  it.each([
    ["localhost", "prefer"],
    ["127.0.0.1", "prefer"],
    ["::1", "prefer"],
    [" LOCALHOST ", "prefer"],
    ["db.example.com", "require"],
    ["127.0.0.1.example.com", "require"],
    ["10.0.0.5", "require"],
  ])("PostgreSQL at %j is configured with sslMode %s", (host, sslMode) => {
    const done = confirmDialog("postgres", { host, port: "5432", database: "d", username: "u", password: "pw" });
    expect(done).toMatchObject({ command: { name: "configure_postgres_engine", args: { sslMode, port: 5432, password: "pw" } } });
  });

  it("always requires TLS for Redshift and refuses a port that is not a whole number before any call", () => {
    expect(confirmDialog("redshift", { host: "localhost", port: "5439" })).toMatchObject({ command: { args: { sslMode: "require" } } });
    expect(confirmDialog("postgres", { host: "localhost", port: "54x" })).toEqual({ error: "Port must be a whole number between 1 and 65535." });
  });

  it("never writes a password or key to browser storage and restores only offered kinds", () => {
    const pg = confirmDialog("postgres", { host: "h", port: "5432", database: "d", username: "u", password: "s3cret" });
    const dp = confirmDialog("dataproc", { project: "p", region: "r", cluster: "c", saKeyJson: "ya29.token" });
    if (!("config" in pg) || !("config" in dp)) throw new Error("dialogs refused");
    expect(pg.config).not.toHaveProperty("password");
    rememberTarget({ kind: "postgres", label: "PostgreSQL", config: pg.config });
    expect(restoreTarget("sql")).toEqual({ kind: "postgres", label: "PostgreSQL", config: { host: "h", port: "5432", database: "d", username: "u" } });
    rememberTarget({ kind: "dataproc", label: "GCP Dataproc", config: dp.config });
    const stored = JSON.stringify({ ...localStorage });
    expect(stored).not.toContain("s3cret");
    expect(stored).not.toContain("ya29.token");
    expect(JSON.parse(localStorage.getItem("zolan_compute_target")!)).toEqual({ kind: "dataproc", config: { project: "p", region: "r", cluster: "c" } });
    expect(restoreTarget("python")).toEqual({ kind: "dataproc", label: "GCP Dataproc", config: { project: "p", region: "r", cluster: "c" } });
    // One choice for both: a Python-only kind is not offered to SQL cells.
    expect(restoreTarget("sql").kind).toBe("local");
  });

  const OLD_SQL = "zolan_byoc_compute_target_sql";
  const OLD_PYTHON = "zolan_byoc_compute_target_python";
  it.each([
    ["the SQL choice moves over", { [OLD_SQL]: { kind: "trino", label: "Trino", config: { host: "t" } } }, { kind: "trino", config: { host: "t" } }, []],
    ["the SQL choice wins over the Python one, which stays where it was", { [OLD_SQL]: { kind: "postgres" }, [OLD_PYTHON]: { kind: "glue" } }, { kind: "postgres" }, [OLD_PYTHON]],
    ["else the Python choice moves over", { [OLD_PYTHON]: { kind: "glue", config: { region: "eu", password: "x" } } }, { kind: "glue", config: { region: "eu" } }, []],
    ["an unreadable SQL choice gives way to the Python one", { [OLD_SQL]: "not json", [OLD_PYTHON]: { kind: "emr" } }, { kind: "emr" }, [OLD_SQL]],
    ["a choice already under the new key is kept", { zolan_compute_target: { kind: "bigquery" }, [OLD_SQL]: { kind: "postgres" } }, { kind: "bigquery" }, [OLD_SQL]],
  ])("older stored choices: %s", (_, stored: Record<string, unknown>, moved, left) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));
    restoreTarget("sql");
    expect(JSON.parse(localStorage.getItem("zolan_compute_target")!)).toEqual(moved);
    expect([OLD_SQL, OLD_PYTHON].filter((k) => localStorage.getItem(k) !== null)).toEqual(left);
  });

  it("keeps trimmed customer settings and marks HDFS read-only; an endpoint is required", () => {
    expect(confirmDialog("customer_hdfs", { endpoint: " hdfs://nn ", authRef: " vault/x ", notes: "" })).toEqual({
      config: { endpoint: "hdfs://nn", namespace: "", authRef: "vault/x", notes: "", readOnly: "true" },
    });
    expect(confirmDialog("customer_python", { endpoint: "  " })).toEqual({ error: "An endpoint is required." });
  });
});

describe("customer endpoint", () => {
  it.each([
    ["exec.example.com", { baseUrl: "https://exec.example.com", submitUrl: null }],
    ["https://exec.example.com/", { baseUrl: "https://exec.example.com", submitUrl: null }],
    ["http://127.0.0.1:9000/run/now", { baseUrl: "http://127.0.0.1:9000", submitUrl: "http://127.0.0.1:9000/run/now" }],
    ["exec.example.com:8443/v2", { baseUrl: "https://exec.example.com:8443", submitUrl: "https://exec.example.com:8443/v2" }],
    ["ftp://exec.example.com", null],
    ["", null],
  ])("%j reads as %j", (endpoint, parts) => {
    expect(readEndpoint(endpoint)).toEqual(parts);
  });
});

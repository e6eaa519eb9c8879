import { afterEach, describe, expect, it } from "vitest";
import { choose, confirmDialog, rememberTarget, restoreTarget, targetStorageKey } from "./computeTargets";
import { readEndpoint } from "./customerEndpoint";

afterEach(() => localStorage.clear());

describe("compute targets", () => {
  it("takes local at once and asks for settings for any other kind not yet configured", () => {
    expect(choose("local", null)).toEqual({ target: { kind: "local", label: "local" } });
    expect(choose("glue", null)).toEqual({ dialog: "glue" });
    const glue = { kind: "glue", label: "AWS Glue", config: { region: "eu-west-1" } };
    expect(choose("glue", glue)).toEqual({ target: glue });
    expect(choose("emr", glue)).toEqual({ dialog: "emr" });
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
    rememberTarget("sql", { kind: "postgres", label: "PostgreSQL", config: pg.config });
    rememberTarget("python", { kind: "dataproc", label: "GCP Dataproc", config: dp.config });
    const stored = JSON.stringify({ ...localStorage });
    expect(stored).not.toContain("s3cret");
    expect(stored).not.toContain("ya29.token");
    expect(restoreTarget("python")).toEqual({ kind: "dataproc", label: "GCP Dataproc", config: { project: "p", region: "r", cluster: "c" } });
    // A Python-only kind remembered for SQL is not offered there.
    localStorage.setItem(targetStorageKey("sql"), JSON.stringify({ kind: "glue", label: "AWS Glue" }));
    expect(restoreTarget("sql").kind).toBe("local");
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

import { describe, expect, it, vi } from "vitest";
import type { Invoke } from "../ask/queryJob";
import { quickProfileKey, wizardProfileKey } from "./profileKeys";
import { connect, testConnection, type ConnectOptions } from "./quickConnect";
import { DEFAULT_FORM, EMPTY_SECRETS, type QuickForm } from "./quickForm";

function backEnd(answers: Record<string, unknown> = {}) {
  return vi.fn(async (name: string, _args?: Record<string, unknown>) => (name in answers ? answers[name] : null));
}
const opts = (invoke: ReturnType<typeof backEnd>, extra: Partial<ConnectOptions> = {}): ConnectOptions => ({ invoke: invoke as unknown as Invoke, remember: true, stored: null, workspaceId: "ws1", ...extra });
const pg: QuickForm = { ...DEFAULT_FORM, host: "db", database: "sales", username: "ann" };
const sentText = (invoke: ReturnType<typeof backEnd>) => JSON.stringify(invoke.mock.calls);

describe("profile keys", () => {
  it("differ for two users of the same database", () => {
    expect(quickProfileKey(pg)).toBe("postgres:db:5432:sales:ann");
    expect(quickProfileKey({ ...pg, username: "bob" })).not.toBe(quickProfileKey(pg));
  });
  it("leave out a REST URL's user and token", () => {
    const rest: QuickForm = { ...DEFAULT_FORM, provider: "rest_json", restTableName: "" };
    expect(quickProfileKey({ ...rest, restUrl: "https://ana:t%40k@api.example/v1?a=b@c" })).toBe("rest_json:https://api.example/v1?a=b@c:api_dataset");
    expect(quickProfileKey({ ...rest, restUrl: "https://api.example/x@y" })).toBe("rest_json:https://api.example/x@y:api_dataset");
  });
  it.each([
    ["Sales (prod)", "sales_prod"],
    ["  __Ops--DB 2__ ", "ops_db_2"],
    ["Ünïcode", "n_code"],
    ["!!!", "postgres_34567"],
  ])("wizard name %s proposes %s", (name, key) => {
    expect(wizardProfileKey(name, "postgres", 1_700_000_034_567)).toBe(key);
  });
});

describe("quick connection", () => {
  it("connects with a stored secret and nothing retyped by activating the profile; no secret is sent", async () => {
    const invoke = backEnd({ activate_profile: { profileKey: "k", tables: ["a", "b"] } });
    const done = await connect(pg, EMPTY_SECRETS, opts(invoke, { stored: { stored: true, fields: ["password"] } }));
    expect(done).toMatchObject({ tables: 2, message: "Connected Successfully!" });
    const names = invoke.mock.calls.map((c) => c[0]);
    expect(names).toEqual(["register_connection_profile", "activate_profile", "get_analytical_session", "touch_connection_profile"]);
    expect(invoke.mock.calls[0][1]).toMatchObject({ hasSecret: true, profileKey: "postgres:db:5432:sales:ann" });
    expect(names).not.toContain("save_connection_credentials");
    expect(names.some((n) => n.startsWith("configure_"))).toBe(false);
  });

  it("tests with a stored secret the same way", async () => {
    const invoke = backEnd({ activate_profile: { tables: ["a"] } });
    expect(await testConnection(pg, EMPTY_SECRETS, opts(invoke, { stored: { stored: true, fields: ["password"] } }))).toBe("Connection works — 1 table discovered. Click Connect to save.");
  });

  it("saves a typed secret in the keychain only, never in the public configuration", async () => {
    const invoke = backEnd({ configure_postgres_engine: ["t"] });
    await connect(pg, { ...EMPTY_SECRETS, password: "s3cret" }, opts(invoke));
    expect(invoke.mock.calls[0]).toEqual(["configure_postgres_engine", { host: "db", port: 5432, database: "sales", username: "ann", password: "s3cret", sslMode: "require" }]);
    expect(invoke.mock.calls.find((c) => c[0] === "save_connection_credentials")![1]).toEqual({ profileKey: "postgres:db:5432:sales:ann", secretPayload: '{"password":"s3cret"}', workspaceId: "ws1" });
    expect(JSON.stringify(invoke.mock.calls.find((c) => c[0] === "register_connection_profile"))).not.toContain("s3cret");
  });

  it("with remember off deletes the stored secret", async () => {
    const invoke = backEnd({ configure_postgres_engine: ["t"] });
    await connect(pg, { ...EMPTY_SECRETS, password: "x" }, opts(invoke, { remember: false }));
    expect(invoke.mock.calls.map((c) => c[0])).toContain("delete_connection_credentials");
    expect(invoke.mock.calls.find((c) => c[0] === "register_connection_profile")![1]).toMatchObject({ hasSecret: false });
    expect(sentText(invoke)).not.toContain("save_connection_credentials");
  });

  it("still connects when the keychain is unavailable, and says so", async () => {
    const invoke = vi.fn(async (name: string) => {
      if (name === "save_connection_credentials") throw "keychain locked";
      return name === "configure_postgres_engine" ? [] : null;
    });
    const done = await connect(pg, { ...EMPTY_SECRETS, password: "x" }, opts(invoke as never));
    expect(done.message).toBe("Connected Successfully! Connected, but keychain storage was unavailable.");
  });

  it.each([
    ["lakehouse_gcp", "s3://bucket/data", "Bucket URI must start with gs:// (e.g. gs://my-bucket/prefix)"],
    ["lakehouse_aws", "gs://bucket/data", "Bucket URI must start with s3:// (e.g. s3://my-bucket/prefix)"],
  ] as const)("refuses a %s bucket %s before any call", async (provider, bucketUri, message) => {
    const invoke = backEnd();
    await expect(connect({ ...DEFAULT_FORM, provider, bucketUri }, EMPTY_SECRETS, opts(invoke))).rejects.toThrow(message);
    expect(invoke).not.toHaveBeenCalled();
  });
});

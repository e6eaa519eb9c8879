import { describe, expect, it, vi } from "vitest";
import type { Invoke } from "../ask/queryJob";
import { activateProfile, activeConnection, installEngine, resyncSession } from "./activeConnection";
import { connect, testConnection } from "./quickConnect";
import { DEFAULT_FORM, EMPTY_SECRETS, type QuickForm } from "./quickForm";

// The back end's analytical session: every install bumps the epoch and lists the new engine's
// tables; only `activate_profile` writes the profile's key and label, so a configure command
// leaves the last activated profile's in place.
function backEnd() {
  const session = { epoch: 0, activeProfileKey: null as string | null, activeLabel: null as string | null, tableNames: [] as string[], schemaSignature: "" };
  const install = (tables: string[]) => {
    session.epoch++;
    session.tableNames = tables;
    session.schemaSignature = `sig${session.epoch}`;
    return tables;
  };
  const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
    switch (name) {
      case "get_analytical_session": return { ...session };
      case "activate_profile":
        session.activeProfileKey = String(args?.profileKey);
        session.activeLabel = "Sales warehouse";
        return { profileKey: args?.profileKey, label: "Sales warehouse", tables: install(["orders", "customers"]) };
      case "configure_local_engine": return install(["employees"]);
      case "configure_postgres_engine": return install(["flights", "airports"]);
      default: return null;
    }
  });
  return { invoke: invoke as unknown as Invoke, session };
}

const pg: QuickForm = { ...DEFAULT_FORM, host: "db", database: "travel", username: "ann" };
const typed = { ...EMPTY_SECRETS, password: "pw" };
const record = () => {
  const { session, reveal } = activeConnection.value!;
  return { key: session.profileKey, label: session.label, tables: session.tables, epoch: session.epoch, reveal };
};

describe("the frame's record of the active engine", () => {
  it("follows every install by its own origin: a configure names the caller's source, not the last activated profile", async () => {
    const { invoke } = backEnd();
    const options = { invoke, remember: true, stored: null, workspaceId: null };
    const steps: [string, () => Promise<unknown>, ReturnType<typeof record>][] = [
      ["activation", () => activateProfile(invoke, "pg_sales", "Sales"), { key: "pg_sales", label: "Sales warehouse", tables: ["orders", "customers"], epoch: 1, reveal: true }],
      ["folder mount", () => installEngine(invoke, "configure_local_engine", { path: "/data/hr" }, { via: "configure", profileKey: null, label: "/data/hr" }, true),
        { key: null, label: "/data/hr", tables: ["employees"], epoch: 2, reveal: true }],
      ["quick dialog Test", () => testConnection(pg, typed, options), { key: null, label: "PostgreSQL / Amazon Aurora · travel@db", tables: ["flights", "airports"], epoch: 3, reveal: false }],
      ["Connect with a typed secret", () => connect(pg, typed, options),
        { key: "postgres:db:5432:travel:ann", label: "PostgreSQL / Amazon Aurora · travel@db", tables: ["flights", "airports"], epoch: 4, reveal: true }],
      ["compute target", () => installEngine(invoke, "configure_postgres_engine", {}, { via: "configure", profileKey: null, label: "PostgreSQL" }, false),
        { key: null, label: "PostgreSQL", tables: ["flights", "airports"], epoch: 5, reveal: false }],
    ];
    for (const [, install, expected] of steps) {
      await install();
      expect(record()).toEqual(expected);
    }
  });

  it("after a stale refusal takes the session's epoch and tables and keeps its own source's name", async () => {
    const { invoke, session } = backEnd();
    await installEngine(invoke, "configure_local_engine", { path: "/data/hr" }, { via: "configure", profileKey: null, label: "/data/hr" }, true);
    Object.assign(session, { epoch: 9, tableNames: ["employees", "teams"], activeProfileKey: "old", activeLabel: "Old" });
    await Promise.all([resyncSession(invoke), resyncSession(invoke)]);
    expect(record()).toEqual({ key: null, label: "/data/hr", tables: ["employees", "teams"], epoch: 9, reveal: false });
    expect((invoke as unknown as ReturnType<typeof vi.fn>).mock.calls.filter(([n]) => n === "get_analytical_session")).toHaveLength(2);
  });

  it("a stale refusal's read that an install overtakes leaves the install's record", async () => {
    const { invoke, session } = backEnd();
    await installEngine(invoke, "configure_local_engine", { path: "/data/hr" }, { via: "configure", profileKey: null, label: "/data/hr" }, true);
    const before = { ...session };
    let answerRead: (value: unknown) => void = () => {};
    let held = true;
    const call = ((name: string, args?: Record<string, unknown>) => {
      if (name !== "get_analytical_session" || !held) return invoke(name, args);
      held = false;
      return new Promise<unknown>((answer) => (answerRead = answer));
    }) as Invoke;
    const resynced = resyncSession(call);
    await installEngine(call, "configure_postgres_engine", {}, { via: "configure", profileKey: null, label: "PostgreSQL" }, false);
    answerRead(before);
    await resynced;
    expect(record()).toEqual({ key: null, label: "PostgreSQL", tables: ["flights", "airports"], epoch: 2, reveal: false });
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import type { Invoke } from "../ask/queryJob";
import { activateProfile, activeConnection, followEpoch, installEngine, NotSent, resyncSession, startEngine } from "./activeConnection";
import { connect, testConnection } from "./quickConnect";
import { DEFAULT_FORM, EMPTY_SECRETS, type QuickForm } from "./quickForm";

type Args = Record<string, unknown> | undefined;

// The back end's analytical session: every install bumps the epoch and describes the new engine;
// only `activate_profile` writes the profile's key and label, so a configure command leaves the
// last activated profile's in place. A command can be held: it is received (and listed in
// `sent`) but runs only when released, as a slow remote warehouse would.
function backEnd(profiles: { profile_key: string; has_secret: number }[] = []) {
  const session = { epoch: 0, engineKind: null as string | null, activeProfileKey: null as string | null, activeLabel: null as string | null, tableNames: [] as string[], schemaSignature: "" };
  const install = (kind: string, tables: string[]) => {
    Object.assign(session, { epoch: session.epoch + 1, engineKind: kind, tableNames: tables, schemaSignature: `sig${session.epoch + 1}` });
    return tables;
  };
  const run = (name: string, args: Args): unknown => {
    switch (name) {
      case "get_analytical_session": return { ...session };
      case "list_connection_profiles": return profiles;
      case "activate_profile":
        Object.assign(session, { activeProfileKey: String(args?.profileKey), activeLabel: "Sales warehouse" });
        return { profileKey: args?.profileKey, label: "Sales warehouse", tables: install("postgresql", ["orders", "customers"]) };
      case "configure_local_engine": return install("local_filesystem", ["employees"]);
      case "configure_postgres_engine": return install("postgresql", ["flights", "airports"]);
      default: return null;
    }
  };
  const sent: string[] = [];
  const withArgs: [string, Args][] = [];
  const held = new Map<string, (() => void)[]>();
  const invoke = async (name: string, args?: Args) => {
    sent.push(name);
    withArgs.push([name, args]);
    const waiting = held.get(name);
    if (waiting) await new Promise<void>((go) => waiting.push(go));
    return run(name, args);
  };
  return {
    invoke: invoke as Invoke,
    session,
    sent,
    // The calls of `name`, by their arguments.
    args: (name: string) => withArgs.filter(([n]) => n === name).map(([, a]) => a),
    // Behind the page's back: another client of the commands.
    run: (name: string, args?: Args) => void run(name, args),
    hold: (name: string) => void held.set(name, []),
    // Lets the held calls of `name` run, and the ones after them.
    release: async (name: string) => {
      const waiting = held.get(name) ?? [];
      held.delete(name);
      waiting.forEach((go) => go());
      await until(() => true);
    },
  };
}

// Lets the page's pending work go on until `ready` holds.
async function until(ready: () => boolean) {
  for (let i = 0; i < 50 && !ready(); i++) await new Promise((r) => setTimeout(r, 0));
  await new Promise((r) => setTimeout(r, 0));
}

const mountFolder = (invoke: Invoke) => installEngine(invoke, "configure_local_engine", { path: "/data/hr" }, { via: "configure", profileKey: null, label: "/data/hr" }, true);
const pg: QuickForm = { ...DEFAULT_FORM, host: "db", database: "travel", username: "ann" };
const typed = { ...EMPTY_SECRETS, password: "pw" };
const record = () => {
  const { session, reveal } = activeConnection.value!;
  return { key: session.profileKey, label: session.label, tables: session.tables, epoch: session.epoch, reveal };
};

beforeEach(() => {
  activeConnection.value = null;
  activeConnection.workspaceId = null;
});

describe("the frame's record of the active engine", () => {
  it("follows every install by its own origin: a configure names the caller's source, not the last activated profile", async () => {
    const { invoke } = backEnd();
    const options = { invoke, remember: true, stored: null, workspaceId: null };
    const steps: [string, () => Promise<unknown>, ReturnType<typeof record>][] = [
      ["activation", () => activateProfile(invoke, "pg_sales", "Sales"), { key: "pg_sales", label: "Sales warehouse", tables: ["orders", "customers"], epoch: 1, reveal: true }],
      ["folder mount", () => mountFolder(invoke), { key: null, label: "/data/hr", tables: ["employees"], epoch: 2, reveal: true }],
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

  // After a stale refusal the session is read again; what was installed behind the page's back
  // decides what the record names.
  it.each<[string, "folder" | "activation", [string, Args?], object]>([
    ["a folder mounted again keeps the folder's name", "folder", ["configure_local_engine"], { key: null, label: "/data/hr", epoch: 3 }],
    ["an activation of another profile names it", "folder", ["activate_profile", { profileKey: "pg_other" }], { key: "pg_other", label: "Sales warehouse", epoch: 3 }],
    ["another kind of engine is named by its kind", "folder", ["configure_postgres_engine"], { key: null, label: "postgresql", epoch: 3 }],
    ["a folder over the activated profile no longer names the profile", "activation", ["configure_local_engine"], { key: null, label: "local_filesystem", epoch: 3 }],
  ])("after a stale refusal: %s", async (_case, first, [name, args], expected) => {
    const back = backEnd();
    await activateProfile(back.invoke, "pg_sales", "Sales");
    if (first === "folder") await mountFolder(back.invoke);
    else await activateProfile(back.invoke, "pg_sales", "Sales");
    back.run(name, args);
    await Promise.all([resyncSession(back.invoke), resyncSession(back.invoke)]);
    expect(record()).toMatchObject({ ...expected, reveal: false });
    expect(back.sent.filter((n) => n === "get_analytical_session")).toHaveLength(3);
  });

  it("a stale refusal's read waits for an install already asked, and an install asked during the read waits for it", async () => {
    const back = backEnd();
    await mountFolder(back.invoke);
    back.hold("configure_postgres_engine");
    const compute = installEngine(back.invoke, "configure_postgres_engine", {}, { via: "configure", profileKey: null, label: "PostgreSQL" }, false);
    const resynced = resyncSession(back.invoke);
    const mounted = mountFolder(back.invoke);
    await until(() => false);
    expect(back.sent).toEqual(["configure_local_engine", "get_analytical_session", "configure_postgres_engine"]);
    await back.release("configure_postgres_engine");
    await Promise.all([compute, resynced, mounted]);
    expect(back.sent.slice(2)).toEqual(["configure_postgres_engine", "get_analytical_session", "get_analytical_session", "configure_local_engine", "get_analytical_session"]);
    expect(record()).toMatchObject({ key: null, label: "/data/hr", tables: ["employees"], epoch: 3 });
  });
});

describe("the active engine at the frame's start", () => {
  const pgProfile = [{ profile_key: "pg_sales", has_secret: 1 }];

  it("a user's install asked while the reconnect is out waits for it, so the back end and the record end on the user's", async () => {
    const back = backEnd(pgProfile);
    back.hold("activate_profile");
    const started = startEngine(back.invoke, () => {});
    await until(() => back.sent.includes("activate_profile"));
    const mounted = mountFolder(back.invoke);
    await until(() => false);
    expect(back.sent).not.toContain("configure_local_engine");
    await back.release("activate_profile");
    await Promise.all([started, mounted]);
    expect(back.sent.filter((n) => n !== "get_analytical_session")).toEqual(["list_connection_profiles", "activate_profile", "configure_local_engine"]);
    expect(back.session.engineKind).toBe("local_filesystem");
    expect(record()).toEqual({ key: null, label: "/data/hr", tables: ["employees"], epoch: 2, reveal: true });
  });

  it("a reconnect not yet sent when the user installs is not sent", async () => {
    const back = backEnd(pgProfile);
    back.hold("list_connection_profiles");
    const started = startEngine(back.invoke, () => {});
    await mountFolder(back.invoke);
    await back.release("list_connection_profiles");
    expect((await started).label).toBe("/data/hr");
    expect(back.sent).not.toContain("activate_profile");
    expect(record()).toMatchObject({ key: null, label: "/data/hr", epoch: 1 });
  });

  it("reconnects the second of two profiles when only it has a stored secret, offering the reveal; a failed reconnect is logged and names nothing", async () => {
    const back = backEnd([{ profile_key: "pg_main", has_secret: 0 }, ...pgProfile]);
    expect(await startEngine(back.invoke, () => {})).toMatchObject({ profileKey: "pg_sales", label: "Sales warehouse", tables: ["orders", "customers"], epoch: 1 });
    expect(activeConnection.value?.reveal).toBe(true);

    activeConnection.value = null;
    const logged: unknown[] = [];
    const refusing = ((name: string, args?: Args) => (name === "activate_profile" ? Promise.reject("Failed to connect: connection refused") : back.invoke(name, args))) as Invoke;
    expect(await startEngine(refusing, (_m, e) => logged.push(e))).toMatchObject({ profileKey: null, label: "postgresql", epoch: 1 });
    expect(logged).toEqual(["Failed to connect: connection refused"]);
  });

  // Without a reconnect: a workspace switch keeps the record while its epoch is the session's; a
  // reload (no record), or an install meanwhile, names no profile and the engine by its kind.
  it.each([
    ["a switch with the record's epoch keeps it, reveal and all", true, false, { key: null, label: "/data/hr", epoch: 2, reveal: true }],
    ["a switch after an install behind the page's back names the engine by its kind", true, true, { key: null, label: "postgresql", epoch: 3, reveal: false }],
    ["a reload names the engine by its kind, not the last activated profile", false, false, { key: null, label: "local_filesystem", epoch: 2, reveal: false }],
  ])("%s", async (_case, keepRecord, behind, expected) => {
    const back = backEnd();
    await activateProfile(back.invoke, "pg_sales", "Sales");
    await mountFolder(back.invoke);
    if (!keepRecord) activeConnection.value = null;
    if (behind) back.run("configure_postgres_engine");
    await startEngine(back.invoke, () => {});
    expect(record()).toMatchObject(expected);
  });

  it("with no engine installed names nothing", async () => {
    const back = backEnd();
    expect(await startEngine(back.invoke, () => {})).toMatchObject({ profileKey: null, label: null, tables: [], epoch: 0 });
  });
});

describe("an install waiting its turn", () => {
  const pgProfile = [{ profile_key: "pg_sales", has_secret: 1 }];
  const options = (invoke: Invoke, cancelled: () => boolean, extra = {}) => ({ invoke, remember: false, stored: null, workspaceId: "ws_a", cancelled, ...extra });
  const installs = (sent: string[]) => sent.filter((n) => n.startsWith("configure_") || n === "activate_profile");

  it("is not sent once the frame has left the workspace it was asked in; one already out still names what it installed", async () => {
    const back = backEnd();
    await startEngine(back.invoke, () => {}, () => true, "ws_a");
    back.hold("configure_local_engine");
    const out = mountFolder(back.invoke);
    // Their refusals are taken at once, so none goes unhandled while the test waits.
    const activation = activateProfile(back.invoke, "pg_sales", "Sales").catch((e: unknown) => e);
    const mount = mountFolder(back.invoke).catch((e: unknown) => e);
    await until(() => back.sent.includes("configure_local_engine"));
    await startEngine(back.invoke, () => {}, () => true, "ws_b");
    await back.release("configure_local_engine");
    await out;
    expect(await activation).toBeInstanceOf(NotSent);
    expect(await mount).toBeInstanceOf(NotSent);
    expect(installs(back.sent)).toEqual(["configure_local_engine"]);
    expect(activeConnection.value).toMatchObject({ workspaceId: "ws_a", session: { label: "/data/hr", epoch: 1 } });
  });

  it("names the workspace it was asked in, and a start-up reconnect names its frame's", async () => {
    const back = backEnd(pgProfile);
    await startEngine(back.invoke, () => {}, () => true, "ws_a");
    await activateProfile(back.invoke, "pg_sales", "Sales", true, { workspaceId: "ws_profile" });
    expect(back.args("activate_profile")).toEqual([{ profileKey: "pg_sales", workspaceId: "ws_a" }, { profileKey: "pg_sales", workspaceId: "ws_profile" }]);
  });

  // A Cancel stops every step not yet sent; what the back end had installed is the record's, with
  // no profile saved by the Connect and no reveal.
  it.each<[string, "test" | "connect", "stored" | "typed", "waiting" | "out", string[], object | null]>([
    ["a Test waiting its turn", "test", "typed", "waiting", [], null],
    ["a Connect by the stored secret waiting its turn", "connect", "stored", "waiting", [], null],
    ["a Connect by a typed secret waiting its turn", "connect", "typed", "waiting", [], null],
    ["a Connect whose configure is out", "connect", "typed", "out", ["configure_postgres_engine"], { key: null, label: "PostgreSQL / Amazon Aurora · travel@db", epoch: 2, reveal: false }],
    ["a Connect whose activation is out", "connect", "stored", "out", ["register_connection_profile", "activate_profile"], { key: "postgres:db:5432:travel:ann", label: "Sales warehouse", epoch: 2, reveal: false }],
  ])("cancelled: %s", async (_case, which, secret, when, expected, after) => {
    const back = backEnd();
    await mountFolder(back.invoke);
    const first = back.sent.length;
    let cancelled = false;
    const o = options(back.invoke, () => cancelled, secret === "stored" ? { stored: { stored: true, fields: ["password"] } } : {});
    const blocker = when === "waiting" ? "configure_local_engine" : secret === "stored" ? "activate_profile" : "configure_postgres_engine";
    back.hold(blocker);
    const earlier = when === "waiting" ? mountFolder(back.invoke) : Promise.resolve();
    const asked = (which === "test" ? testConnection : connect)(pg, secret === "stored" ? EMPTY_SECRETS : typed, o).catch((e: unknown) => e);
    await until(() => back.sent.includes(blocker));
    cancelled = true;
    await back.release(blocker);
    await earlier;
    expect(await asked).toBeInstanceOf(NotSent);
    const byDialog = back.sent.slice(first).filter((n) => n !== "get_analytical_session" && !(when === "waiting" && n === "configure_local_engine"));
    expect(byDialog).toEqual(expected);
    if (after) expect(record()).toMatchObject(after);
    else expect(record()).toMatchObject({ label: "/data/hr", reveal: true });
  });
});

describe("installs the page did not ask for", () => {
  it("a reload while an install is out: the install's epoch, told by the back end, makes the new page read the session again", async () => {
    const back = backEnd();
    await mountFolder(back.invoke);
    // The page that asked is gone; its install is still out at the back end.
    back.hold("configure_postgres_engine");
    const outBehind = back.invoke("configure_postgres_engine");
    activeConnection.value = null;
    await startEngine(back.invoke, () => {});
    expect(record()).toMatchObject({ key: null, label: "local_filesystem", epoch: 1 });
    await back.release("configure_postgres_engine");
    await outBehind;
    await followEpoch(back.invoke, back.session.epoch);
    expect(record()).toMatchObject({ key: null, label: "postgresql", tables: ["flights", "airports"], epoch: 2 });
  });

  it("an epoch the record already has, or an older one, reads nothing: the page's own installs announce theirs too", async () => {
    const back = backEnd();
    back.hold("configure_local_engine");
    const mounted = mountFolder(back.invoke);
    await until(() => back.sent.includes("configure_local_engine"));
    // Told before the install's own answer: the read waits its turn and then finds nothing newer.
    const told = followEpoch(back.invoke, 1);
    await back.release("configure_local_engine");
    await Promise.all([mounted, told, followEpoch(back.invoke, 0), followEpoch(back.invoke, "1")]);
    expect(back.sent.filter((n) => n === "get_analytical_session")).toHaveLength(1);
    expect(record()).toMatchObject({ label: "/data/hr", epoch: 1, reveal: true });
  });

  it("while the start-up reconnect is out, the record is the engine the session names", async () => {
    const back = backEnd([{ profile_key: "pg_sales", has_secret: 1 }]);
    await mountFolder(back.invoke);
    activeConnection.value = null;
    back.hold("activate_profile");
    const started = startEngine(back.invoke, () => {});
    await until(() => back.sent.includes("activate_profile"));
    expect(record()).toMatchObject({ key: null, label: "local_filesystem", tables: ["employees"], epoch: 1, reveal: false });
    await back.release("activate_profile");
    await started;
    expect(record()).toMatchObject({ key: "pg_sales", label: "Sales warehouse", epoch: 2, reveal: true });
  });
});

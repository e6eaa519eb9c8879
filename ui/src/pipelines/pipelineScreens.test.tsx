import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { listenPageEvent, requestPageAction } from "../bridge";
import { notifications } from "../notify/notificationQueue";
import { RunTargetEditor } from "../publish/RunTargetEditor";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, press, settle, typeInto, type Mounted } from "../testing/mount";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { CodeTab } from "./CodeTab";
import { useExternalText } from "./CodeField";
import { DRAFT_ENGINE_CHANGED } from "./DraftBox";
import { DqRuleDialog } from "./govern/DqRuleDialog";
import { DryRunPolicy } from "./govern/DryRunPolicy";
import { PipelinesScreen } from "./PipelinesScreen";
import { SettingsTab } from "./SettingsTab";
import { useRunPolling } from "./useRunPolling";

// The build canvas measures its pane; jsdom has no ResizeObserver.
globalThis.ResizeObserver ??= class { observe() {} unobserve() {} disconnect() {} };

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  vi.useRealTimers();
});

// Mounting without the settle step of `mount`, which waits on a timer the fake clock holds.
async function mountTimed(tree: ReactNode): Promise<Mounted> {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(tree));
  return { host, root, unmount: () => (act(() => root.unmount()), host.remove()) };
}

const type = (input: Element | null | undefined, value: string) =>
  act(async () => {
    const el = input as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!;
    setter.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });

describe("timed work of the workspace", () => {
  it("compiles a burst of edits once, 400 ms after the last", async () => {
    vi.useFakeTimers();
    const { calls } = installFakeShell({ compile_pipeline_script_for_target: { script: "SELECT 1", language: "sql", target_kind: "duckdb", runnable: true } });
    const view = (text: string) => <CodeTab text={text} pipelineId="pl_a" runTargetId="rt_local_stub" targets={[]} onTarget={() => {}} />;
    page = await mountTimed(view('{"v":1}'));
    for (const t of ['{"v":2}', '{"v":3}', '{"v":4}']) {
      await act(async () => page!.root.render(view(t)));
      await act(async () => void vi.advanceTimersByTime(300));
    }
    expect(calls("compile_pipeline_script_for_target")).toHaveLength(0);
    await act(async () => void vi.advanceTimersByTime(400));
    expect(calls("compile_pipeline_script_for_target")).toEqual([{ args: { specJson: '{"v":4}', pipelineId: "pl_a", runTargetId: "rt_local_stub", runTargetKind: null } }]);
  });

  it("polls a running run with back-off and stops when the workspace closes", async () => {
    vi.useFakeTimers();
    const { calls } = installFakeShell({ poll_pipeline_run: { status: "running" } });
    const polled = vi.fn();
    const fixed = () => 0.5;
    function Poller() {
      useRunPolling("run_1", "running", polled, fixed);
      return null;
    }
    page = await mountTimed(<Poller />);
    await act(async () => void vi.advanceTimersByTime(2999));
    expect(calls("poll_pipeline_run")).toHaveLength(0);
    await act(async () => void vi.advanceTimersByTime(1));
    expect(calls("poll_pipeline_run")).toHaveLength(1);
    await act(async () => void vi.advanceTimersByTime(4500));
    expect(calls("poll_pipeline_run")).toHaveLength(2);
    page.unmount();
    page = null;
    await act(async () => void vi.advanceTimersByTime(120_000));
    expect(calls("poll_pipeline_run")).toHaveLength(2);
    expect(polled).toHaveBeenCalledTimes(2);
  });
});

describe("a dry run asked for from the frame", () => {
  it("waits for the screen that loads on demand, then runs once", async () => {
    const { calls } = installFakeShell({ run_pipeline_phase3_stub: { run_id: "run_1", status: "succeeded" }, list_pipeline_runs: [] });
    requestPageAction("zolan:pipeline-dry-run", { source: "header" });
    requestPageAction("zolan:pipeline-dry-run", { source: "header" });
    expect(calls("run_pipeline_phase3_stub")).toHaveLength(0);
    page = await mount(<PipelinesScreen />);
    await settle();
    expect(calls("run_pipeline_phase3_stub")).toHaveLength(1);
    expect(calls("run_pipeline_phase3_stub")[0]).toMatchObject({ dryRun: true });
    // With the screen listening, a request goes straight to it; once it closes, the next one waits.
    await act(async () => requestPageAction("zolan:pipeline-dry-run", { source: "header" }));
    await settle();
    expect(calls("run_pipeline_phase3_stub")).toHaveLength(2);
    page.unmount();
    page = null;
    requestPageAction("zolan:pipeline-dry-run", { source: "header" });
    const heard = vi.fn();
    listenPageEvent("zolan:pipeline-dry-run", heard)();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(calls("run_pipeline_phase3_stub")).toHaveLength(2);
  });
});

describe("the run notice and the edit history", () => {
  it.each([
    ["failed", "error"],
    ["succeeded", "success"],
    ["running", "info"],
  ])("a run that answers %s is announced as %s", async (status, severity) => {
    installFakeShell({ run_pipeline_phase3_stub: { run_id: "run_9", status }, list_pipeline_runs: [] });
    const seen = vi.spyOn(notifications, "notify");
    page = await mount(<PipelinesScreen />);
    await act(async () => requestPageAction("zolan:pipeline-dry-run", { source: "header" }));
    await settle();
    expect(seen).toHaveBeenCalledWith(`run_9 (${status})`, severity);
  });

  it("offers neither Undo nor Redo with an empty history", async () => {
    installFakeShell({ list_pipeline_runs: [] });
    page = await mount(<PipelinesScreen />);
    await settle();
    const undoButton = () => buttonNamed(page!.host, "Undo (⌘Z)");
    const redoButton = () => buttonNamed(page!.host, "Redo (⇧⌘Z)");
    await vi.waitFor(() => expect(undoButton()).toBeTruthy(), { timeout: 5000 });
    expect([undoButton()?.disabled, redoButton()?.disabled]).toEqual([true, true]);
  });
});

describe("menus of the workspace's header", () => {
  const mousedown = (target: Element) => act(async () => void target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
  const openMenu = () => page!.host.querySelector('[role="menu"]');

  it.each(["Builds (0)", "Local stub", "More actions", "Start from template…"])("%s closes on Escape and on a press elsewhere, not on one inside it", async (name) => {
    installFakeShell({ list_pipeline_runs: [], list_pipeline_specs: [], list_run_targets: [{ run_target_id: "rt_local_stub", name: "Local stub", kind: "local_stub" }] });
    page = await mount(<PipelinesScreen />);
    const toggle = () => buttonNamed(page!.host.querySelector(".pipelines-screen")!, name)!;
    await click(toggle());
    expect(openMenu()).not.toBeNull();
    await mousedown(openMenu()!);
    expect(openMenu()).not.toBeNull();
    await press(document.body, { key: "Escape" });
    expect(openMenu()).toBeNull();
    await click(toggle());
    await mousedown(page.host.querySelector('[role="tab"]')!);
    expect(openMenu()).toBeNull();
  });
});

describe("dialogs of the workspace", () => {
  const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');

  it("deletes a saved build only from its confirmation, and shows a failed check's reasons", async () => {
    const stored: { pipeline_id: string; spec_json: string }[] = [];
    const { calls } = installFakeShell({
      list_pipeline_specs: () => stored,
      upsert_pipeline_spec: (a: { pipelineId: string; specJson: string }) => {
        stored.push({ pipeline_id: a.pipelineId, spec_json: a.specJson });
        return { spec_json: a.specJson };
      },
      delete_pipeline_spec: null,
      validate_pipeline_dag: () => {
        throw "edge clean -> missing has no target";
      },
    });
    page = await mount(<PipelinesScreen />);
    const more = async (item: string) => {
      await click(buttonNamed(page!.host, "More actions"));
      await click(buttonNamed(page!.host, item));
      await settle();
    };
    await click(buttonNamed(page.host.querySelector(".pipelines-head")!, "Save"));
    await settle();

    await more("Delete build…");
    expect(dialog()?.getAttribute("aria-label")).toBe("Delete pipeline?");
    press(dialog()!, { key: "Escape" });
    await settle();
    expect(dialog()).toBeNull();
    await more("Delete build…");
    await click(buttonNamed(dialog()!, "Cancel"));
    expect(dialog()).toBeNull();
    expect(calls("delete_pipeline_spec")).toHaveLength(0);
    await more("Delete build…");
    await click(buttonNamed(dialog()!, "Delete"));
    await settle();
    expect(dialog()).toBeNull();
    expect(calls("delete_pipeline_spec")).toHaveLength(1);

    await more("Check setup");
    expect(dialog()?.querySelector("h2")?.textContent).toBe("DAG has issues");
    expect(dialog()?.querySelector("li")?.textContent).toBe("edge clean -> missing has no target");
    await click(buttonNamed(dialog()!, "Close"));
    expect(dialog()).toBeNull();
  });

  it("reads the quality rules once for the Govern count and its table, and again after a save", async () => {
    const rules = [{ rule_id: "r_nulls", name: "No nulls", severity: "block" }];
    const { calls } = installFakeShell({ list_dq_rules: () => rules, upsert_dq_rule: () => void rules.push({ rule_id: "r_new", name: "New", severity: "warn" }) });
    page = await mount(<PipelinesScreen />);
    const govern = () => [...page!.host.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => t.textContent?.startsWith("Govern"))!;
    expect(govern().textContent).toBe("Govern · 1");
    await click(govern());
    // The tab's code loads on demand: fetched here ahead, it only has to resolve.
    await import("./govern/GovernTab");
    await settle();
    const names = () => [...page!.host.querySelector(".govern-table")!.querySelectorAll("tbody tr")].map((r) => r.children[1]?.textContent);
    expect(names()).toEqual(["No nulls"]);
    expect(calls("list_dq_rules")).toHaveLength(1);
    await click(buttonNamed(page.host, "Add rule"));
    await click(buttonNamed(dialog()!, "Save rule"));
    await settle();
    expect([govern().textContent, names()]).toEqual(["Govern · 2", ["No nulls", "New"]]);
    expect(calls("list_dq_rules")).toHaveLength(2);
  });

  it("keeps a rule that failed to save open with its reason, and closes it on Escape", async () => {
    const { calls } = installFakeShell({
      upsert_dq_rule: () => {
        throw "rule_json: expectations must not be empty";
      },
    });
    const closed = vi.fn();
    const saved = vi.fn();
    page = await mount(<DqRuleDialog onClose={closed} onSaved={saved} />);
    await click(buttonNamed(dialog()!, "Save rule"));
    await settle();
    expect(calls("upsert_dq_rule")).toHaveLength(1);
    expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe("rule_json: expectations must not be empty");
    expect(buttonNamed(dialog()!, "Save rule")?.disabled).toBe(false);
    expect(saved).not.toHaveBeenCalled();
    press(dialog()!, { key: "Escape" });
    expect(closed).toHaveBeenCalledTimes(1);
  });
});

describe("drafting for the active engine", () => {
  const SPEC = '{"pipeline_id":"pl_drafted","nodes":[],"edges":[]}';
  const schema = (table: string) => ({ engine_kind: "duckdb", tables: [{ name: table, columns: [] }] });
  const install = (epoch: number) => act(async () => activeConnection.set({ ...NO_SESSION, epoch }));

  // Each road asks the model while the server is installed; what it answers is for the folder.
  it.each([
    [
      "a build described in the dialog",
      "draft_pipeline_from_nl",
      async (host: HTMLElement) => {
        await click(buttonNamed(host, "Builds (0)"));
        await click(buttonNamed(host, "Describe a build…"));
        await settle();
        const box = document.querySelector<HTMLTextAreaElement>('[role="dialog"] textarea')!;
        await typeInto(box, "daily totals of orders");
        await click(buttonNamed(document.querySelector('[role="dialog"]')!, "Generate"));
      },
      () => document.querySelector('[role="dialog"] [role="alert"]')?.textContent ?? "",
      `Could not create build: ${DRAFT_ENGINE_CHANGED}`,
    ],
    [
      "a refinement of the build",
      "refine_pipeline_from_nl",
      async (host: HTMLElement) => {
        await typeInto(host.querySelector('[aria-label="Ask Varnoth to change this build"]')!, "make it incremental");
        await click(buttonNamed(host, "Update"));
      },
      null,
      "The active engine changed while the build was refined; ask again.",
    ],
  ])("%s that lands after another engine was installed is not taken", async (_road, command, ask, alert, said) => {
    const model = heldAnswers();
    let table = "orders";
    const { calls } = installFakeShell({ list_pipeline_runs: [], get_schema_info: () => schema(table), list_sink_profiles: [], execute_query: { rows: [] }, [command]: model.answer });
    const seen = vi.spyOn(notifications, "notify");
    await install(1);
    page = await mount(<PipelinesScreen />);
    await settle();
    await ask(page.host);
    await settle();
    expect(model.calls()).toBe(1);
    const sentSchema = (calls(command)[0] as { context: { schema_json: string } }).context.schema_json;
    expect(JSON.parse(sentSchema).tables[0].name).toBe("orders");
    table = "flights";
    await install(2);
    await model.release(0, [SPEC, []]);
    await settle();
    if (alert) expect(alert()).toContain(said);
    else expect(seen).toHaveBeenCalledWith(said, "error");
    expect(seen.mock.calls.map((c) => c[0])).not.toContain("Build drafted. Review before running.");
    expect(seen.mock.calls.map((c) => c[0])).not.toContain("Pipeline refined — review the changes.");
  });

  it("reads the dialog's context again on an install, so a draft asked after it names the new engine's tables", async () => {
    let table = "orders";
    const { calls } = installFakeShell({ list_pipeline_runs: [], get_schema_info: () => schema(table), list_sink_profiles: [], execute_query: { rows: [] }, draft_pipeline_from_nl: [SPEC, []] });
    await install(1);
    page = await mount(<PipelinesScreen />);
    await click(buttonNamed(page.host, "Builds (0)"));
    await click(buttonNamed(page.host, "Describe a build…"));
    await settle();
    table = "flights";
    await install(2);
    await settle();
    await typeInto(document.querySelector<HTMLTextAreaElement>('[role="dialog"] textarea')!, "daily totals");
    await click(buttonNamed(document.querySelector('[role="dialog"]')!, "Generate"));
    await settle();
    const [sent] = calls("draft_pipeline_from_nl") as { context: { schema_json: string } }[];
    expect(JSON.parse(sent.context.schema_json).tables.map((t: { name: string }) => t.name)).toEqual(["flights"]);
  });
});

describe("dry-run workspace policy", () => {
  it("refuses a relative temp prefix with no call and sends a blank one as null", async () => {
    const { calls } = installFakeShell({ get_dry_run_workspace_policy: null, upsert_dry_run_workspace_policy: (a: Record<string, unknown>) => ({ temp_prefix_uri: a.tempPrefixUri, retention_ttl_seconds: 86400, cleanup_policy: "delete_prefix", allow_temp_writes: 0 }) });
    const seen = vi.spyOn(notifications, "notify");
    page = await mount(<DryRunPolicy pipelineId="" />);
    await type(page.host.querySelector('input[placeholder^="file://"]'), "tmp/dry");
    await click(buttonNamed(page.host, "Save policy"));
    expect(calls("upsert_dry_run_workspace_policy")).toHaveLength(0);
    await type(page.host.querySelector('input[placeholder^="file://"]'), "  ");
    await click(buttonNamed(page.host, "Save policy"));
    expect(calls("upsert_dry_run_workspace_policy")[0]).toMatchObject({ tempPrefixUri: null, retentionTtlSeconds: 86400 });
    await click(buttonNamed(page.host, "Execute temp dry-run"));
    expect(calls("execute_dry_run_temp_writes")).toHaveLength(0);
    expect(seen).toHaveBeenCalledWith("Select a pipeline id first", "warning");
  });
});

describe("run-target editor", () => {
  it("never shows a stored secret and keeps it when the field is left empty", async () => {
    const { calls } = installFakeShell({ upsert_run_target: {} });
    const row = { run_target_id: "rt_emr", kind: "aws_emr_serverless", name: "EMR", config_json: '{"region":"eu-west-1","application_id":"app","secret_access_key":"hunter2"}' };
    page = await mount(<RunTargetEditor existing={row} onClose={() => {}} onSaved={() => {}} onError={() => {}} />);
    expect(page.host.innerHTML).not.toContain("hunter2");
    const secret = page.host.querySelector<HTMLInputElement>('input[type="password"]')!;
    expect(secret.value).toBe("");
    await click(buttonNamed(page.host, "Save changes"));
    expect(JSON.parse(calls("upsert_run_target")[0].configJson)).toEqual({ region: "eu-west-1", application_id: "app" });
  });

  it("cannot save a blank name and writes dataset_id for BigQuery", async () => {
    const { calls } = installFakeShell({ list_run_targets: [], upsert_run_target: {} });
    page = await mount(<RunTargetEditor existing={null} onClose={() => {}} onSaved={() => {}} onError={() => {}} />);
    await type(page.host.querySelector('input[placeholder="Analytics · prod"]'), "  ");
    expect(buttonNamed(page.host, "Save run target")?.disabled).toBe(true);
    await act(async () => {
      const select = page!.host.querySelector("select")!;
      select.value = "gcp_bigquery";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await type(page.host.querySelector('input[placeholder="Analytics · prod"]'), "BQ prod");
    await type(page.host.querySelector('input[placeholder="analytics"]'), "sales");
    await click(buttonNamed(page.host, "Save run target"));
    expect(calls("upsert_run_target")[0]).toMatchObject({ runTargetId: "bq_prod", kind: "gcp_bigquery", name: "BQ prod" });
    expect(JSON.parse(calls("upsert_run_target")[0].configJson)).toEqual({ configured: true, dataset_id: "sales" });
  });
});

describe("code fields", () => {
  it("ignore a late echo of an earlier keystroke but take a text they never sent", async () => {
    let api = { external: { text: "", version: 0 }, change: (_: string) => {} };
    function Probe({ value }: { value: string }) {
      api = useExternalText(value, () => {});
      return null;
    }
    page = await mount(<Probe value="SELECT" />);
    const first = api.external;
    await act(async () => api.change("SELECT 1"));
    await act(async () => api.change("SELECT 12"));
    await act(async () => page!.root.render(<Probe value="SELECT 1" />));
    await act(async () => page!.root.render(<Probe value="SELECT 12" />));
    expect(api.external).toBe(first);
    await act(async () => page!.root.render(<Probe value="SELECT" />));
    expect(api.external).toEqual({ text: "SELECT", version: first.version + 1 });
  });
});

describe("a pipeline's id", () => {
  type Row = { pipeline_id: string; name: string; spec_json: string };
  const ORDERS: Row = { pipeline_id: "pl_orders", name: "Orders nightly", spec_json: "{}" };
  // A store of pipelines; its list for a save's check fails while `failing` says so. It holds the
  // `past` ones too, which the list does not reach, and refuses a new record's id another holds,
  // as the back end does.
  function pipelineShell(rows: Row[], failing = () => false, past: Row[] = []) {
    const store = (a: { pipelineId: string; name: string; specJson: string; create?: boolean }) => {
      const held = [...rows, ...past].find((r) => r.pipeline_id === a.pipelineId);
      if (a.create && held) throw `${a.pipelineId} is already used by ${held.name}.`;
      const row = { pipeline_id: a.pipelineId, name: a.name, spec_json: a.specJson };
      const at = rows.findIndex((r) => r.pipeline_id === a.pipelineId);
      if (at >= 0) rows[at] = row;
      else rows.push(row);
      return row;
    };
    return installFakeShell({
      list_pipeline_specs: ({ limit }: { limit: number }) => {
        if (limit === 1000 && failing()) throw "Knowledge base not initialized";
        return rows;
      },
      upsert_pipeline_spec: store,
      run_pipeline_phase3_stub: (a: { pipelineId: string; pipelineName: string; specJson: string; create: boolean }) => {
        try {
          store({ ...a, name: a.pipelineName });
        } catch (e) {
          throw `failed to persist draft before run: ${e}`;
        }
        return { run_id: "run_1", status: "succeeded" };
      },
      list_pipeline_runs: [],
      list_pipeline_run_logs: [],
      list_dq_run_reports: [],
      list_run_targets: [{ run_target_id: "rt_emr", name: "EMR", kind: "emr_serverless" }],
      set_pipeline_run_target: null,
      list_lineage_events: [],
      list_lakehouse_catalog_configs: [],
    });
  }
  const head = () => page!.host.querySelector(".pipelines-head")!;
  const save = async () => {
    await click(buttonNamed(head(), "Save"));
    await settle();
  };
  const typeId = async (id: string) => {
    await click(buttonNamed(page!.host, "Settings"));
    await type([...page!.host.querySelectorAll(".settings-tab label")].find((l) => l.textContent?.startsWith("Pipeline id"))!.querySelector("input"), id);
  };

  it.each([
    ["a typed id another pipeline holds is refused", "pl_orders", (): boolean => false, { refused: "Could not save build: pl_orders is already used by Orders nightly." }],
    ["the starter's own id, held by another pipeline, moves to the first free suffix", null, (): boolean => false, { id: "pl_curated_example_2" }],
    ["a failed read of the pipelines refuses the save", null, (): boolean => true, { refused: "Could not save build: Knowledge base not initialized" }],
  ])("%s", async (_case, typed, failing, expected) => {
    const rows = [ORDERS, { ...ORDERS, pipeline_id: "pl_curated_example", name: "Curated" }];
    const { calls } = pipelineShell(rows, failing);
    const notify = vi.spyOn(notifications, "notify");
    page = await mount(<PipelinesScreen />);
    if (typed) await typeId(typed);
    await save();
    if ("id" in expected) {
      expect(calls("upsert_pipeline_spec")).toMatchObject([{ pipelineId: expected.id }]);
      expect(head().querySelector(".saved-state")?.textContent).toBe("Saved");
    } else {
      expect(notify).toHaveBeenCalledWith(expected.refused, "error");
      expect(calls("upsert_pipeline_spec")).toEqual([]);
    }
    expect(rows.slice(0, 2).map((r) => r.spec_json)).toEqual(["{}", "{}"]);
    notify.mockRestore();
  });

  it("a typed id held by a pipeline past the list is refused by the back end, on Save and on Run, and nothing is written over", async () => {
    const held: Row = { pipeline_id: "pl_old", name: "Old nightly", spec_json: "{}" };
    const { calls } = pipelineShell([ORDERS], () => false, [held]);
    const notify = vi.spyOn(notifications, "notify");
    page = await mount(<PipelinesScreen />);
    await typeId("pl_old");
    await save();
    expect(notify).toHaveBeenCalledWith("Could not save build: pl_old is already used by Old nightly.", "error");
    await click(buttonNamed(head(), "Run"));
    await settle();
    expect(notify).toHaveBeenCalledWith("Run failed: failed to persist draft before run: pl_old is already used by Old nightly.", "error");
    expect(calls("upsert_pipeline_spec")).toMatchObject([{ pipelineId: "pl_old", create: true }]);
    expect(calls("run_pipeline_phase3_stub")).toMatchObject([{ pipelineId: "pl_old", create: true }]);
    expect(held.spec_json).toBe("{}");
    notify.mockRestore();
  });

  it("a new draft a run stored is the pipeline the editor holds: the next Save and Run write it as an edit", async () => {
    const rows = [ORDERS];
    const { calls } = pipelineShell(rows);
    page = await mount(<PipelinesScreen />);
    await typeId("pl_mine");
    await click(buttonNamed(head(), "Run"));
    await settle();
    await save();
    await click(buttonNamed(head(), "Run"));
    await settle();
    expect(calls("run_pipeline_phase3_stub").map((c) => (c as { create: boolean }).create)).toEqual([true, false]);
    expect(calls("upsert_pipeline_spec")).toMatchObject([{ pipelineId: "pl_mine", create: false }]);
    expect(rows.map((r) => r.pipeline_id)).toEqual(["pl_orders", "pl_mine"]);
  });

  it("an opened pipeline saves under its own id; a run target waits for a new one's first save", async () => {
    const rows = [ORDERS];
    const { calls } = pipelineShell(rows);
    page = await mount(<PipelinesScreen />);
    // A new document typed to the stored pipeline's id: choosing a runner leaves that pipeline alone.
    await typeId("pl_orders");
    await click(buttonNamed(head(), "Choose runner"));
    await click(buttonNamed(head(), "EMR"));
    expect(calls("set_pipeline_run_target")).toEqual([]);
    await typeId("pl_mine");
    await save();
    expect(calls("set_pipeline_run_target")).toEqual([{ pipelineId: "pl_mine", runTargetId: "rt_emr" }]);

    await click(buttonNamed(head(), "Builds"));
    await click(buttonNamed(head(), "Orders nightly"));
    await settle();
    await save();
    await save();
    expect(calls("upsert_pipeline_spec").map((c) => [(c as { pipelineId: string }).pipelineId, (c as { create: boolean }).create])).toEqual([["pl_mine", true], ["pl_orders", false], ["pl_orders", false]]);
    expect(calls("list_pipeline_specs").filter((c) => (c as { limit: number }).limit === 1000)).toHaveLength(1);
  });
});

describe("lineage of the settings tab", () => {
  it("shows the pipeline now chosen when the one before answers last", async () => {
    const events = heldAnswers();
    installFakeShell({ list_lineage_events: events.answer, list_lakehouse_catalog_configs: [] });
    const tab = (pipelineId: string) => (
      <SettingsTab pipelineId={pipelineId} name="" owner="" schedule={{ cron: "", timezone: "UTC", upstream: "" }} text="" onId={() => {}} onName={() => {}} onOwner={() => {}} onSchedule={() => {}} onEdit={() => {}} />
    );
    page = await mount(tab("pl_old"));
    await act(async () => page!.root.render(tab("pl_new")));
    await events.release(1, [{ lineage_id: "ln_new", stage: "drafted" }]);
    await events.release(0, [{ lineage_id: "ln_old", stage: "drafted" }]);
    await settle();
    expect([...page.host.querySelectorAll(".settings-tab li")].map((li) => li.textContent)).toEqual(["ln_new · drafted"]);
  });
});

describe("Export manifest", () => {
  it("shows the manifest, and its Copy writes inside the click", async () => {
    const written: string[] = [];
    const original = Object.getOwnPropertyDescriptor(navigator, "clipboard");
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (t: string) => void written.push(t) } });
    try {
      installFakeShell({ list_lineage_events: [], list_lakehouse_catalog_configs: [], export_distribution_manifest: { datasets: [{ dataset_id: "ds_1" }] } });
      page = await mount(<SettingsTab pipelineId="pl" name="" owner="" schedule={{ cron: "", timezone: "UTC", upstream: "" }} text="" onId={() => {}} onName={() => {}} onOwner={() => {}} onSchedule={() => {}} onEdit={() => {}} />);
      await click(buttonNamed(page.host, "Export manifest"));
      await settle();
      const shown = document.querySelector('[aria-label="Distribution manifest JSON"]')?.textContent;
      expect(JSON.parse(shown ?? "null")).toEqual({ datasets: [{ dataset_id: "ds_1" }] });
      expect(written).toEqual([]);
      const copy = buttonNamed(document.body, "Copy")!;
      await act(async () => {
        copy.click();
        expect(written).toEqual([shown]);
      });
      await settle();
      expect(copy.textContent).toBe("Copied");
    } finally {
      if (original) Object.defineProperty(navigator, "clipboard", original);
      else delete (navigator as { clipboard?: unknown }).clipboard;
    }
  });
});

#!/usr/bin/python3
"""Pipelines in the real window, with real commands: the fixture folder is mounted and its table
registered as a bronze dataset; a new build gets the dataset from the node palette and an SQL step,
the two are connected on the canvas with pointer actions, the SQL is set, the build is saved and
checked ("DAG is valid"), dry-run (its report attached) and run in full on the local target, and
the polling shows the run succeed with its logs.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import ELEMENT, Page, in_window, mount_fixture, write_fixture  # noqa: E402
from window_smoke_test import check, failures, passes, wait_until  # noqa: E402

# The local runner reads the source's engine table; the step's edge orders it after the source.
SQL = "SELECT department, COUNT(*) AS headcount FROM employees GROUP BY department"


EDGE_DRAWN = """return document.querySelector('.react-flow__edge[data-id^="e0:"]') ? true : null"""


def click_text(page, scope, text):
    return page.js("""const b = [...document.querySelectorAll(arguments[0])].find(e => e.textContent.trim().startsWith(arguments[1]));
                      if (b) b.click(); return !!b""", scope, text)


def press(page, scope, text):
    """Clicks the control once it is there."""
    done = wait_until(lambda: click_text(page, scope, text) or None, 15, step=0.3)
    check(done, f"the page offers {text}", done)


def notices(page):
    return page.js("return [...document.querySelectorAll('.toast')].map(t => t.textContent)") or []


def notice_with(page, text):
    return wait_until(lambda: next((n for n in notices(page) if text in n), None), 60, step=0.5)


def drag(page, source_css, target_css):
    """Presses on one element, moves to another and lets go, as a mouse does."""
    source = page.find(source_css)
    target = page.find(target_css)
    check(source and target, "the canvas shows both handles", {"source": source, "target": target})
    if not (source and target):
        return
    page.d.s("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "duration": 0, "origin": {ELEMENT: source}, "x": 0, "y": 0},
        {"type": "pointerDown", "button": 0},
        {"type": "pointerMove", "duration": 200, "origin": {ELEMENT: source}, "x": 40, "y": 10},
        {"type": "pointerMove", "duration": 300, "origin": {ELEMENT: target}, "x": -20, "y": 0},
        {"type": "pointerMove", "duration": 200, "origin": {ELEMENT: target}, "x": 0, "y": 0},
        {"type": "pointerUp", "button": 0},
    ]}]})
    page.d.s("DELETE", "/actions")


def road(driver, fixture):
    page = Page(driver)
    wait_until(lambda: page.js("return !!document.querySelector('.titlebar')"), 20)
    page.js("""localStorage.setItem('zolan_first_run', 'false');
               localStorage.setItem('zolan_onboarding_dismissed_v1', '1'); location.reload(); return null""")
    wait_until(lambda: page.js("return !!document.querySelector('.rail-entry')"), 20)
    mount_fixture(page, fixture)
    registered = page.invoke("upsert_catalog_dataset", {"dataset": {"datasetId": "employees", "name": "employees", "layer": "bronze", "sinkUri": ""}})
    check(isinstance(registered, dict) and "ok" in registered, "the fixture table is registered as bronze", registered)
    page.invoke("set_catalog_engine_binding", {"datasetId": "employees", "engineTable": "employees"})

    # A new build: the dataset from the palette, an SQL step, an edge drawn on the canvas.
    page.rail("Pipelines", ".pipelines-screen")
    press(page, ".pipelines-head button", "Builds")
    press(page, ".pipelines-head .menu-item", "New build")
    # The starter's placeholder step goes: this build is drawn from the palette.
    press(page, '.react-flow__node[data-id="promote"]', "SQL")
    press(page, ".canvas-toolbar button", "Delete selected")
    added = wait_until(lambda: click_text(page, ".node-palette .palette-node", "employees") or None, 15, step=0.5)
    check(added, "the node palette offers the bronze dataset", added)
    press(page, '.node-palette [role="tab"]', "transforms")
    press(page, ".node-palette button", "More transforms")
    press(page, ".node-palette .palette-node", "SQL query")
    shown = wait_until(lambda: page.js("return document.querySelectorAll('.pipeline-canvas .step-card').length === 2 || null"), 15, step=0.5)
    check(shown, "the canvas shows the source and the SQL step", shown)
    press(page, ".canvas-toolbar button", "Fit to view")
    wait_until(lambda: None, 1)
    drag(page, '.react-flow__node[data-id="source_employees"] .react-flow__handle.source',
         '.react-flow__node[data-id="sql"] .react-flow__handle.target')
    edged = wait_until(lambda: page.js(EDGE_DRAWN), 5, step=0.5)
    if not edged:
        # The canvas also connects by clicking one handle, then the other.
        for css in ('.react-flow__node[data-id="source_employees"] .react-flow__handle.source', '.react-flow__node[data-id="sql"] .react-flow__handle.target'):
            page.d.s("POST", f"/element/{page.find(css)}/click", {})
        edged = wait_until(lambda: page.js(EDGE_DRAWN), 10, step=0.5)
    check(edged, "connecting the handles draws an edge", edged)

    # The SQL of the step, typed into its editor.
    sql_card = page.find('.react-flow__node[data-id="sql"] .step-id')
    page.d.s("POST", f"/element/{sql_card}/click", {})
    picked = wait_until(lambda: (lambda t: t if t and t.startswith("sql") else None)(page.text(".step-properties .step-title")), 10, step=0.3)
    check(picked, "clicking the SQL step opens its properties", page.text(".step-properties .step-title"))
    editor = wait_until(lambda: page.find(".step-properties .cm-content") or page.find(".step-properties textarea"), 15, step=0.3)
    check(editor is not None, "the step properties show the SQL editor", editor)
    page.d.s("POST", f"/element/{editor}/click", {})
    page.d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keys", "actions": [
        {"type": "keyDown", "value": "\ue009"}, {"type": "keyDown", "value": "a"}, {"type": "keyUp", "value": "a"}, {"type": "keyUp", "value": "\ue009"},
        {"type": "keyDown", "value": "\ue017"}, {"type": "keyUp", "value": "\ue017"}]}]})
    page.d.s("DELETE", "/actions")
    # Keys one by one, as a person types them.
    keys = [k for ch in SQL for k in ({"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch})]
    page.d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keys", "actions": keys}]})
    page.d.s("DELETE", "/actions")
    typed = wait_until(lambda: page.js("""const e = document.querySelector('.step-properties .cm-content');
        return e && e.textContent === arguments[0] ? true : null""", SQL), 10, step=0.3)
    check(typed, "the SQL editor holds the step's SQL", page.text(".step-properties .cm-content"))

    press(page, ".pipelines-head button", "Save")
    saved = notice_with(page, "Build saved")
    check(saved is not None, "Save stores the build", notices(page))
    specs = page.invoke("list_pipeline_specs", {"limit": 200})
    rows = specs.get("ok") if isinstance(specs, dict) else []
    row = next((r for r in rows or [] if '"source_employees"' in r.get("spec_json", "")), None)
    check(row is not None and SQL in row.get("spec_json", "") and '"from":"source_employees","to":"sql"' in row.get("spec_json", "").replace(" ", ""),
          "the stored build holds the edge and the SQL", row)

    press(page, ".pipelines-head button", "More actions")
    press(page, ".pipelines-head .menu-item", "Check setup")
    valid = wait_until(lambda: page.text('[role="dialog"] h2'), 20, step=0.5)
    check(valid == "DAG is valid", "Check setup finds the DAG valid", valid)
    press(page, '[role="dialog"] button', "Close")

    press(page, ".pipelines-head button", "Dry run")
    dry = notice_with(page, "Dry-run report attached")
    check(dry is not None, "the dry run comes back with its report", notices(page))

    press(page, ".pipelines-head button", "Run")
    status = wait_until(lambda: page.js("""const r = document.querySelector('.run-row.selected .chip');
        return r && !['queued', 'running', 'dry_run_ok'].includes(r.textContent) ? r.textContent : null"""), 120, step=1)
    check(status in ("succeeded", "stub_completed"), "polling shows the full run succeed", {"status": status, "logs": page.text(".run-logs"), "why": page.text(".failure")})
    logs = page.text(".run-logs")
    check(bool(logs) and logs != "(no logs)", "the run's logs are shown", logs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="varnoth-pipeline-")
    fixture = os.path.join(home, "fixture")
    write_fixture(fixture)
    try:
        in_window(options.app, options.out, home, "pipeline", "pipeline.png", lambda driver: road(driver, fixture))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print(f"pipeline smoke: {len(passes)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

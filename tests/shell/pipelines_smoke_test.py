#!/usr/bin/python3
"""Pipelines in the real window, with real commands: over the fixture folder, registered as bronze,
a build is started from its template and drawn on the canvas, a step's SQL is edited in its
properties; it is saved, checked, dry run and run
on the local target, and Runs shows both runs with the steps' logs.

The pipeline is built through the page's buttons only: connecting steps by dragging on the canvas
draws no edge under WebKitWebDriver.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, mount_fixture, open_app, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

STEPS = ["src", "clean", "dq_not_empty", "publish"]
CLEAN_SQL = "SELECT * FROM src WHERE salary >= 55000"
CONTROL = "\ue009"


def click_text(page, scope, text, timeout=15):
    """Clicks the first element under `scope` whose text begins with `text`, waiting for it (a busy
    page may also answer a script with an error); true once clicked."""
    return wait_until(lambda: page.js("""const b = [...document.querySelectorAll(arguments[0])].find(e => e.textContent.trim().startsWith(arguments[1]));
                      if (b) b.click(); return !!b || null""", scope, text) is True or None, timeout, step=0.3)


def replace_in_editor(page, css, text):
    """Focuses the code editor under `css`, selects all and types `text` as key presses; keys are
    sent only once the editor holds the focus, so none reaches the page's own shortcuts."""
    focused = wait_until(lambda: page.js("""const c = document.querySelector(arguments[0] + ' .cm-content');
        if (!c) return null; c.focus(); return c.contains(document.activeElement) || null""", css), 30, step=0.5)
    check(focused, "the step's SQL editor takes the focus", focused)
    if not focused:
        return None
    keys = [{"type": "keyDown", "value": CONTROL}, {"type": "keyDown", "value": "a"}, {"type": "keyUp", "value": "a"}, {"type": "keyUp", "value": CONTROL}]
    for ch in text:
        keys += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
    page.d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": keys}]})
    page.d.s("DELETE", "/actions")
    return True


def selected_run(page):
    """The run selected in Runs: its id, status, mode and log lines."""
    return page.value("""const r = document.querySelector('.runs-tab .run-row[aria-pressed="true"]');
        const logs = document.querySelector('.runs-tab [aria-label="Run logs"]');
        if (!r) return null;
        return {id: r.querySelector('.mono').textContent, status: r.querySelector('.chip').textContent,
                mode: r.querySelector('.small').textContent, logs: logs ? logs.textContent.split('\\n') : []};""")


def run_from_header(page, button, mode, expected_status):
    """Presses Run or Dry run and waits in Runs until the new run is selected and settled."""
    before = page.value("return [...document.querySelectorAll('.runs-tab .run-row .mono')].map(e => e.textContent)") or []
    check(click_text(page, ".pipelines-head button", button), f"the header offers {button}")
    run = wait_until(lambda: (lambda r: r if r and r["id"] not in before and r["status"] not in ("queued", "running") and len(r["logs"]) > 1 else None)(selected_run(page)),
                     120, step=0.5)
    check(isinstance(run, dict) and run.get("status") == expected_status and run.get("mode") == mode,
          f"{button} shows its {mode} run {expected_status} in Runs", run)
    return run if isinstance(run, dict) else {"logs": []}


def road(driver, fixture):
    page = Page(driver)
    open_app(page)
    mount_fixture(page, fixture, register=True)

    # A build from the template the bronze dataset offers, drawn on the canvas.
    page.rail("Pipelines", ".pipelines-screen .pipelines-tabs")
    template = "Promote employees from bronze to silver"
    opened = wait_until(lambda: click_text(page, ".pipelines-strip button", "Start from template", 3)
                        and click_text(page, ".pipelines-strip .menu-item", template, 3), 30, step=0.5)
    check(opened, "the template menu offers the bronze dataset's promote build", page.text(".pipelines-strip .menu"))
    drawn = wait_until(lambda: (lambda ids: ids if ids == STEPS else None)(
        page.js("return [...document.querySelectorAll('.pipeline-canvas .step-card .step-id')].map(e => e.textContent).sort((a, b) => arguments[0].indexOf(a) - arguments[0].indexOf(b))", STEPS)),
        30, step=0.5)
    check(drawn == STEPS, "the canvas draws the template's four steps", drawn)
    edges = page.js("return [...document.querySelectorAll('.pipeline-canvas .react-flow__edge')].map(e => e.getAttribute('data-id')).filter(id => !id.startsWith('__zolan_'))")
    check(isinstance(edges, list) and sorted(e.split(":", 1)[-1] for e in edges) == ["clean>dq_not_empty", "dq_not_empty>publish", "src>clean"],
          "the canvas draws the steps' edges", edges)
    name = page.text(".pipelines-head .build-name")
    check(isinstance(name, str) and name.startswith(template), "the header names the new build", name)

    # A step opens its properties from the canvas.
    def open_clean():
        page.js("""const n = [...document.querySelectorAll('.pipeline-canvas .react-flow__node')].find(e => e.querySelector('.step-id')?.textContent === 'clean');
                   n && n.click(); return null""")
        return wait_until(lambda: page.text('.step-panel[aria-label="Step properties"] .step-title'), 3, step=0.3)
    props = wait_until(open_clean, 30, step=0.5)
    check(isinstance(props, str) and props.startswith("clean"), "the clean step opens its properties", props)

    # Its SQL, typed into the properties' editor, filters the rows and shows on its card.
    replace_in_editor(page, ".step-panel", CLEAN_SQL)
    hint = wait_until(lambda: (lambda t: t if t == CLEAN_SQL else None)(page.js(
        "const n = [...document.querySelectorAll('.pipeline-canvas .step-card')].find(c => c.querySelector('.step-id').textContent === 'clean'); return n ? n.querySelector('.step-hint').textContent : null")), 20, step=0.5)
    check(hint == CLEAN_SQL, "the clean card shows the new SQL", hint or page.text(".step-panel .cm-content"))

    # Save.
    check(click_text(page, ".pipelines-head button", "Save"), "the header offers Save")
    saved = wait_until(lambda: (lambda t: t if t == "Saved" else None)(page.text(".pipelines-head .saved-state")), 30, step=0.5)
    check(saved == "Saved", "the build is saved", page.text(".pipelines-head .saved-state") or page.text(".toast"))
    listed = page.invoke("list_pipeline_specs", {"limit": 200})
    names = [s.get("name") for s in listed.get("ok", [])] if isinstance(listed, dict) and isinstance(listed.get("ok"), list) else listed
    check(isinstance(names, list) and any(str(n).startswith(template) for n in names), "the stored builds hold it", listed)

    # Check setup.
    click_text(page, ".pipelines-head button", "More actions")
    check(click_text(page, ".pipelines-head .menu-item", "Check setup"), "More actions offers Check setup")
    verdict = wait_until(lambda: page.text('[role="dialog"] h2'), 30, step=0.5)
    check(verdict == "DAG is valid", "Check setup finds the DAG valid", page.text('[role="dialog"]'))
    click_text(page, '[role="dialog"] button', "Close")

    # A dry run, then a full run on the local target; Runs follows each to its end.
    dry = run_from_header(page, "Dry run", "dry_run", "dry_run_ok")
    check(any(STEPS[0] in line or "dry" in line.lower() for line in dry["logs"]), "the dry run has logs", dry["logs"])
    full = run_from_header(page, "Run", "execute", "succeeded")
    ok = [line for line in full["logs"] if line.startswith("[info] Step ") and ": ok (" in line]
    check(len(ok) >= 3, "every step of the run reports its rows", full["logs"])
    check(any("Step clean: ok (7 rows)" in line for line in ok) and any("Step publish: ok (7 rows)" in line for line in ok),
          "the run read the fixture through the edited step: 7 of its 12 rows", ok)
    runs = page.js("return document.querySelectorAll('.runs-tab .run-row').length")
    check(runs == 2, "Runs lists the dry run and the run", runs)


if __name__ == "__main__":
    sys.exit(run_fixture_test("pipelines", road))

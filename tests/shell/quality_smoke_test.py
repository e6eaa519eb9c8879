#!/usr/bin/python3
"""Quality rules in the real window, with real commands: over the fixture folder, registered as
bronze, a rule of two expectations is authored in Quality › Rules and saved; it is listed, a run of
a build from the bronze dataset's template evaluates it in its gate, and the board and Gate reports
show the outcome. A second rule comes from Pipelines › Govern › Add rule and is evaluated by the
same run. Then the authored rule blocks and a block rule on another table's column is stored (as
another build would add it): rules keep no scope, so the next run tests it too, cannot, and is
blocked by its own rule all the same; Gate reports list the other rule as not evaluated. Last a
block rule whose test meets values that do not convert cannot pass: the run is blocked by it, and
Gate reports show its report failing with the engine's error. Last, in Monitor › Setup, Run all
monitors over one monitor that fires and one whose query fails counts the failed one apart, as not
checked, and the alert feed says why.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, mount_fixture, open_app, run_fixture_test  # noqa: E402
from pipelines_smoke_test import click_text, run_from_header  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

RULE = "Salaries are known and below 58000"
WIZARD_RULE = "Unique on id"
OTHER_RULE = "Airport codes are unique"
OTHER_RULE_ID = "airports_iata_unique"
UNTESTED_RULE = "Names read as numbers"
UNTESTED_RULE_ID = "names_read_as_numbers"
REFUSED = "DQ evaluation failed (non-fatal): "


def set_field(page, index, label, value):
    """Types `value` into the field `label` (an input, or the kind select) of the editor's
    expectation number `index`, until it reads back."""
    return wait_until(lambda: page.js("""const e = document.querySelectorAll('.rule-editor .expectation')[arguments[0]];
        const f = e && e.querySelector('[aria-label="' + arguments[1] + '"]');
        if (!f) return null;
        if (f.value === arguments[2]) return true;
        const proto = f instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, 'value').set.call(f, arguments[2]);
        f.dispatchEvent(new Event(f instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
        return null""", index, label, value) is True or None, 15, step=0.3)


def card(page, name):
    """The board's card of the rule `name`: its id line, expectations and status."""
    return page.value("""const c = [...document.querySelectorAll('.rules-board .rule-card')].find(c => c.querySelector('strong').textContent === arguments[0]);
        return c ? {id: c.querySelector('.mono').textContent, expectations: c.querySelectorAll('p.small')[1].textContent,
                    status: c.querySelectorAll('.rule-badge')[1].textContent} : null""", name)


def author_rule(page):
    page.rail("Quality", ".rules-board")
    check(click_text(page, ".rules-board button", "Draft a rule"), "the board offers Draft a rule")
    check(page.fill('.rule-editor input[placeholder="Orders must have non-null totals"]', RULE), "the editor takes the name")
    check(set_field(page, 0, "Column", "salary"), "the first expectation (Not null) takes its column")
    check(click_text(page, ".rule-editor button", "Add expectation"), "the editor adds an expectation")
    check(set_field(page, 1, "Expectation kind", "between") and set_field(page, 1, "Column", "salary")
          and set_field(page, 1, "Min", "0") and set_field(page, 1, "Max", "58000"), "the second expectation is a Between on salary")
    check(click_text(page, ".rule-editor button", "Save rule"), "the editor offers Save rule")
    listed = wait_until(lambda: card(page, RULE), 30, step=0.5)
    check(isinstance(listed, dict) and listed["id"].startswith("salaries_are_known_and_below_58000 ·"),
          "the saved rule is listed under its id", listed or page.text(".rule-editor [role=alert]"))
    stored = page.invoke("list_dq_rules", {"limit": 200})
    check(isinstance(stored, dict) and any(r.get("name") == RULE and '"mode": "sql_assertion"' in r.get("rule_json", "") for r in stored.get("ok", [])),
          "the store keeps it as one assertion", stored)


def build_and_save(page):
    page.rail("Pipelines", ".pipelines-screen .pipelines-tabs")
    template = "Promote employees from bronze to silver"
    opened = wait_until(lambda: click_text(page, ".pipelines-strip button", "Start from template", 3)
                        and click_text(page, ".pipelines-strip .menu-item", template, 3), 30, step=0.5)
    check(opened, "the template menu offers the bronze dataset's promote build")
    check(click_text(page, ".pipelines-head button", "Save"), "the header offers Save")
    saved = wait_until(lambda: (lambda t: t if t == "Saved" else None)(page.text(".pipelines-head .saved-state")), 30, step=0.5)
    check(saved == "Saved", "the build is saved", saved)


def wizard_rule(page):
    """Pipelines › Govern › Add rule: a unique check on id, saved from the wizard."""
    check(click_text(page, ".pipelines-tabs [role=tab], .pipelines-tabs button", "Govern"), "the Govern tab opens")
    check(click_text(page, "button", "Add rule"), "Govern offers Add rule")
    check(wait_until(lambda: page.find('[role="dialog"] input[placeholder="e.g. orders.amount"]'), 15) is not None, "the rule dialog opens")
    page.fill('[role="dialog"] input[placeholder="e.g. orders.amount"]', "id")
    page.js("""const s = [...document.querySelectorAll('[role="dialog"] select')].find(s => [...s.options].some(o => o.value === 'unique'));
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'unique');
        s.dispatchEvent(new Event('change', {bubbles: true})); return null""")
    check(click_text(page, '[role="dialog"] button', "Save rule"), "the dialog offers Save rule")
    closed = wait_until(lambda: page.js("return document.querySelector('[role=\"dialog\"]') ? null : true"), 20, step=0.5)
    check(closed is True, "the dialog saves and closes", page.text('[role="dialog"] [role="alert"]'))


def block_and_add_other_table_rule(page):
    """The authored rule becomes blocking; a blocking rule on `iata`, which no column of this build
    has, joins the store."""
    stored = page.invoke("list_dq_rules", {"limit": 200})
    authored = next((r for r in stored.get("ok", []) if r.get("name") == RULE), None) if isinstance(stored, dict) else None
    check(authored is not None, "the authored rule is stored", stored)
    made_blocking = page.invoke("upsert_dq_rule", {"ruleId": authored["rule_id"], "name": RULE, "ruleJson": authored["rule_json"], "severity": "block"})
    check(isinstance(made_blocking, dict) and made_blocking.get("ok", {}).get("severity") == "block", "the authored rule now blocks", made_blocking)
    other = json.dumps({"scope": "airports", "expectations": [{"id": "e1", "expectation": "unique", "column": "iata"}]})
    added = page.invoke("upsert_dq_rule", {"ruleId": OTHER_RULE_ID, "name": OTHER_RULE, "ruleJson": other, "severity": "block"})
    check(isinstance(added, dict) and "ok" in added, "the other table's rule is stored", added)


def gate_run_shown(page, run_id):
    """Waits until Gate reports show the run `run_id` on the right side."""
    return wait_until(lambda: page.js("""return [...document.querySelectorAll('.gate-reports .mono')].some(e => e.textContent === 'run ' + arguments[0]) || null""",
                                      run_id), 30, step=0.5)


def road(driver, fixture):
    page = Page(driver)
    open_app(page)
    mount_fixture(page, fixture, register=True)
    author_rule(page)
    build_and_save(page)
    wizard_rule(page)

    full = run_from_header(page, "Run", "execute", "succeeded")
    check(not any("DQ evaluation failed" in line for line in full["logs"]), "the gate evaluates the rules", full["logs"])
    runs = page.invoke("list_recent_pipeline_runs", {"limit": 1})
    latest = runs["ok"][0] if isinstance(runs, dict) and runs.get("ok") else {}
    run_id = latest.get("id") or latest.get("run_id") or ""
    reports = page.invoke("list_dq_run_reports", {"runId": run_id})
    outcomes = {r["rule_id"]: r["passed"] for r in reports.get("ok", [])} if isinstance(reports, dict) else reports
    check(isinstance(outcomes, dict) and outcomes.get("salaries_are_known_and_below_58000") == 0,
          "the authored rule fails on the three salaries above 58000", reports)
    check(isinstance(outcomes, dict) and 1 in outcomes.values() and len(outcomes) == 2,
          "the wizard's unique id rule passes", reports)

    # A rule on another table's column ends only itself: the run's own block rule still blocks.
    block_and_add_other_table_rule(page)
    gated = run_from_header(page, "Run", "execute", "blocked")
    log_text = "\n".join(gated["logs"])
    check(log_text.count(REFUSED) == 1 and REFUSED + OTHER_RULE_ID + ": " in log_text,
          "one warning names the rule the gate could not test", gated["logs"])
    check("DQ gate blocked publish" in log_text and "salaries_are_known_and_below_58000" in log_text,
          "the authored rule blocks the run", gated["logs"])

    # The board and Gate reports show the outcome; the newest run comes first.
    page.rail("Quality", ".rules-board")
    failing = wait_until(lambda: (lambda c: c if c and c["status"] == "2 fail" else None)(card(page, RULE)), 30, step=0.5)
    check(failing is not None, "the board shows the rule failing in both runs", card(page, RULE))
    check(click_text(page, ".rules-board button", "Gate reports"), "the board offers Gate reports")
    # The list's first run is selected: the newest, also among runs of one second.
    check(gate_run_shown(page, gated["id"]) is True, "Gate reports open on the blocked run", page.text(".gate-reports"))
    shown = wait_until(lambda: (lambda t: t if t and RULE in t and "1 failing" in t else None)(page.text(".gate-reports") or page.text(".rules-board") or page.text(".quality-screen")), 30, step=0.5)
    check(shown is not None, "Gate reports show the run's failing rule", page.text(".quality-screen"))
    refused = wait_until(lambda: (lambda t: t if t and OTHER_RULE in t else None)(page.text('.gate-reports [aria-label="Not evaluated"]')), 30, step=0.5)
    check(refused is not None and "iata" in refused, "Gate reports list the other table's rule as not evaluated", page.text(".gate-reports"))

    # A test that ends on an engine error is no pass: the rule blocks, with the error in its report.
    added = page.invoke("upsert_dq_rule", {"ruleId": UNTESTED_RULE_ID, "name": UNTESTED_RULE, "severity": "block",
                                           "ruleJson": "SELECT * FROM {{data_sql}} d WHERE CAST(d.name AS INTEGER) < 0"})
    check(isinstance(added, dict) and "ok" in added, "the rule that casts names is stored", added)
    recent = page.invoke("list_recent_pipeline_runs", {"limit": 1})
    pipeline_id = (recent.get("ok") or [{}])[0].get("pipeline_id") if isinstance(recent, dict) else None
    check(bool(pipeline_id), "the blocked run names its build", recent)
    submitted = page.invoke("submit_pipeline_run", {"pipelineId": pipeline_id, "runTargetId": "rt_local_stub"})
    errored = submitted.get("ok", {}) if isinstance(submitted, dict) else {}
    check(errored.get("status") == "blocked", "the build's next run is blocked", submitted)
    logs = page.invoke("list_pipeline_run_logs", {"runId": errored.get("run_id", ""), "limit": 2000})
    blocked_line = next((line.get("message", "") for line in logs.get("ok", []) if "DQ gate blocked publish" in line.get("message", "")), "") if isinstance(logs, dict) else ""
    check(UNTESTED_RULE_ID in blocked_line, "the rule whose test could not run blocks the run", logs)
    page.rail("Pipelines", ".pipelines-screen .pipelines-tabs")  # the board reads its runs afresh
    page.rail("Quality", ".rules-board")
    check(click_text(page, ".rules-board button", "Gate reports"), "the board offers Gate reports again")
    picked = wait_until(lambda: page.js("""const b = [...document.querySelectorAll('.gate-reports .dataset-list button')]
        .find(b => b.querySelector('.mono') && arguments[0].startsWith(b.querySelector('.mono').textContent));
        if (!b) return null; b.click(); return true""", errored.get("run_id", "")), 30, step=0.5)
    check(picked is True, "Gate reports list the newest run", page.text(".gate-reports"))
    check(gate_run_shown(page, errored.get("run_id", "")) is True, "Gate reports open on the newest run", page.text(".gate-reports"))
    shown = wait_until(lambda: (lambda t: t if t and UNTESTED_RULE in t and "Conversion Error" in t else None)(page.text(".gate-reports")), 30, step=0.5)
    check(shown is not None, "Gate reports show the rule failing with the engine's error", page.text(".gate-reports"))

    monitors_road(page)


def monitors_road(page):
    for monitor_id, name, sql in (("mon_people", "People on the payroll", "SELECT count(*) FROM employees"),
                                  ("mon_broken", "Bonus total", "SELECT sum(bonus) FROM employees")):
        saved = page.invoke("upsert_monitor_spec", {"monitorId": monitor_id, "name": name, "datasetId": None, "querySql": sql,
                                                    "condition": "gt", "threshold": 0, "windowHours": 24, "enabled": True})
        check(isinstance(saved, dict) and "ok" in saved, f"the monitor {name} is stored", saved)
    page.rail("Monitor", ".monitor-screen")
    check(click_text(page, ".monitor-screen button, .monitor-screen [role=tab]", "Setup"), "Monitor offers Setup")
    listed = wait_until(lambda: (lambda t: t if t and "Bonus total" in t else None)(page.text(".monitors .monitor-table")), 30, step=0.5)
    check(listed is not None, "the panel lists both monitors", page.text(".monitors"))
    check(click_text(page, ".monitors button", "Run all monitors"), "the panel offers Run all monitors")
    said = wait_until(lambda: (lambda t: t if t and "check the alert feed" in t else None)(page.text(".monitors .toast")), 30, step=0.5)
    check(said == "1 monitor(s) fired, 1 monitor(s) could not be checked \u2014 check the alert feed.",
          "the run counts the monitor whose query failed apart from the one that fired", said)
    check(page.value("return document.querySelector('.monitors .toast').classList.contains('error')") is True,
          "a monitor not checked makes the line an error", said)
    feed = wait_until(lambda: (lambda t: t if t and "could not be checked" in t else None)(page.text('.monitors [aria-label="Active alerts"]')), 30, step=0.5)
    check(feed is not None and "Monitor 'Bonus total' could not be checked: " in feed and "bonus" in feed,
          "the alert feed says which monitor could not be checked and the engine's reason", feed)


if __name__ == "__main__":
    sys.exit(run_fixture_test("quality", road))

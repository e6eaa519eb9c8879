#!/usr/bin/python3
"""Dashboards in the real window, with real commands: a saved question over the fixture folder is
opened from Home and run in SQL Lab, its result goes onto a new dashboard, the dashboard runs and
is queued for approval, revised by another window after Decisions read it (approving what was
shown is refused and the page reads it again), "a" approves it in Decisions, and the saved
dashboard and its layout snapshot are listed; loading it again serves every widget from the cache (no new query job).

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, mount_fixture, open_app, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

SQL = "SELECT department, COUNT(*) AS employees FROM employees GROUP BY department ORDER BY department"
TITLE = "Employees per department"
NAME = "Smoke dashboard"


def job_count(page):
    jobs = page.invoke("list_query_execution_jobs", {"limit": 1000})
    return len(jobs["ok"]) if isinstance(jobs, dict) and isinstance(jobs.get("ok"), list) else None


def click_text(page, scope, text):
    return page.js("""const b = [...document.querySelectorAll(arguments[0])].find(e => e.textContent.trim() === arguments[1]);
                      if (b) b.click(); return !!b""", scope, text)


def dashboard_ready(page):
    """Every widget finished: its chart, grid or value drawn, or its error."""
    return page.js("""const cards = [...document.querySelectorAll('.widget-card')];
        if (!cards.length || cards.some(c => c.dataset.loading)) return null;
        const errors = cards.map(c => c.querySelector('.error-text')).filter(Boolean).map(e => e.textContent);
        return {count: cards.length, errors};""")


def road(driver, fixture):
    page = Page(driver)
    open_app(page)
    mount_fixture(page, fixture)

    seeded = page.invoke("upsert_saved_question", {"questionId": "q_smoke", "title": TITLE, "sqlText": SQL, "questionSpecJson": "{}"})
    check(isinstance(seeded, dict) and "ok" in seeded, "the saved question is stored", seeded)

    # Home lists it; opening it puts its SQL in SQL Lab, where it runs.
    page.rail("Home", ".card.resume")
    opened = wait_until(lambda: click_text(page, ".card.resume .card-title", TITLE) or None, 15, step=0.5)
    check(opened, "Home offers the saved question", opened)
    page.click(".sql-lab .row-actions button.primary")
    added = wait_until(lambda: click_text(page, ".sql-lab button", "Add to dashboard") or None, 30, step=0.5)
    check(added, "SQL Lab runs the question and offers Add to dashboard", added)

    # A new dashboard with that widget, run through query jobs.
    page.rail("Dashboards", ".dashboards-screen")
    named = page.fill(".dashboard-bar input", NAME)
    check(named, "the new dashboard takes its name")
    click_text(page, ".dashboard-bar button", "Refresh")
    summary = wait_until(lambda: page.text(".dashboards-screen .run-summary"), 60, step=0.5)
    check(isinstance(summary, str) and summary.endswith("0 from cache"), "the first run reads nothing from the cache", summary)
    ran = dashboard_ready(page)
    check(isinstance(ran, dict) and ran.get("count") == 1 and not ran.get("errors"), "the dashboard runs its widget", ran)
    jobs = job_count(page)
    check(jobs is not None and jobs >= 1, "the run submitted a query job", jobs)

    click_text(page, ".dashboard-bar button", "Queue for approval")
    queued = wait_until(lambda: (lambda t: t if t and "Queued" in t else None)(page.text(".dashboards-screen .notice")), 15)
    check(queued is not None, "the dashboard is queued for approval", queued)

    # Decisions: select it; once its revision shows, approve with the "a" key.
    page.rail("Decisions", ".proposal-list")
    title = f"Publish dashboard: {NAME}"
    selected = wait_until(lambda: click_text(page, ".proposal-list .proposal-title", title) or None, 15, step=0.5)
    check(selected, "Decisions lists the dashboard proposal", selected or page.js("return [...document.querySelectorAll('.proposal-list .proposal-title')].map(e => e.textContent)"))
    shows = lambda n: wait_until(lambda: page.js("return document.querySelector('.proposal-detail').textContent.includes(arguments[0]) || null", f"Revision {n}"), 15, step=0.5)
    check(shows(1), "the page shows revision 1")

    # Another window revises it after the page read it: the approval of revision 1 is refused,
    # the page reads the proposal again and says so, and approving what it then shows succeeds.
    def status():
        return page.js("""const b = [...document.querySelectorAll('.proposal-list button')].find(e => e.querySelector('.proposal-title').textContent === arguments[0]);
            return b ? b.querySelector('.status').textContent : null""", title)
    proposal_id = page.js("""return window.__bridge.invoke('list_unified_proposals', {filter: {limit: 200}})
        .then(l => l.find(p => p.title === arguments[0]).proposalId)""", title)
    latest = page.invoke("list_unified_proposal_revisions", {"proposalId": proposal_id})["ok"][-1]
    revised = page.invoke("revise_unified_proposal", {"input": {"proposalId": proposal_id, "beforeJson": latest["beforeJson"],
                                                                "proposedJson": latest["proposedJson"], "afterPreviewJson": latest["afterPreviewJson"],
                                                                "revisionIndex": latest["revisionIndex"]}})
    check(isinstance(revised, dict) and "ok" in revised, "another window revises the proposal", revised)
    press_a = "document.activeElement && document.activeElement.blur(); document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'a', bubbles: true})); return null"
    page.js(press_a)
    refused = wait_until(lambda: (lambda t: t if t and "revised since it was shown" in t else None)(page.text('.decisions-screen [role="alert"]')), 15, step=0.5)
    check(refused, "approving the revision shown before is refused, and said", refused or page.text('.decisions-screen [role="alert"]'))
    check(status() == "pending", "the refused approval changed nothing", status())
    check(shows(2), "the page reads the proposal again and shows revision 2")
    page.js(press_a)
    approved = wait_until(lambda: status() == "approved" or None, 20, step=0.5)
    check(approved, "the a key approves the revision shown", approved)

    # Dashboards: the saved dashboard and its snapshot; loading it again reads the cache only.
    page.rail("Dashboards", ".curated")
    listed = wait_until(lambda: page.js("return [...document.querySelectorAll('.curated .dashboard-card strong')].some(e => e.textContent === arguments[0]) || null", NAME), 15, step=0.5)
    check(listed, "Saved dashboards lists it", listed)
    click_text(page, '.curated [role="tab"]', "Layout snapshots")
    snapshots = wait_until(lambda: page.js("return document.querySelectorAll('.curated .dashboard-card').length || null"), 15, step=0.5)
    check(snapshots and snapshots >= 1, "Layout snapshots lists its snapshot", snapshots)
    click_text(page, '.curated [role="tab"]', "Saved dashboards")
    page.js("""const card = [...document.querySelectorAll('.curated .dashboard-card')].find(c => c.querySelector('strong').textContent === arguments[0]);
        const b = card && [...card.querySelectorAll('button')].find(b => b.textContent === 'Load view'); if (b) b.click(); return !!b""", NAME)
    hits = wait_until(lambda: page.text(".dashboards-screen .run-summary"), 60, step=0.5)
    check(isinstance(hits, str) and hits.endswith("1 from cache"), "its widget came from the cache", hits)
    again = dashboard_ready(page)
    check(isinstance(again, dict) and again.get("count") == 1 and not again.get("errors"), "the saved dashboard loads and runs", again)
    check(job_count(page) == jobs, "no new query job was submitted", {"before": jobs, "after": job_count(page)})


if __name__ == "__main__":
    sys.exit(run_fixture_test("dashboard", road))

#!/usr/bin/python3
"""Agent › Operator in the real window, with real commands: over the fixture folder, registered as
a bronze dataset, an operator session is started; approving one proposal links an agent run to it,
rejecting another stores only that one as rejected.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, mount_fixture, open_app, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

INTENT = "Profile the employees data and propose quality checks"


def activity(page):
    return page.js("return [...document.querySelectorAll('.operator .activity li')].map(l => l.textContent)") or []


def decide(page, title, button):
    """Clicks a card's decision button; false when the card or its button is not there."""
    return page.js("""const card = [...document.querySelectorAll('.operator-proposals li')].find(li => li.querySelector('strong').textContent === arguments[0]);
        const b = card && [...card.querySelectorAll('button')].find(b => b.textContent.includes(arguments[1]));
        if (b) b.click(); return !!b""", title, button)


def stored(page, session):
    listed = page.invoke("list_operator_plane_proposals", {"sessionId": session})
    return listed.get("ok") if isinstance(listed, dict) else None


def road(driver, fixture):
    page = Page(driver)
    open_app(page)
    mount_fixture(page, fixture, register=True)

    # The Agent phase is reached from the palette (as the corpus, "Unstructured"); Operator is its tab.
    page.js("document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'k', ctrlKey: true, bubbles: true})); return null")
    check(page.fill(".palette-input", "Unstructured") is not None, "the palette takes the phase's name")
    page.js("""const o = [...document.querySelectorAll('.palette [role="option"]')].find(o => o.textContent.includes('Unstructured'));
               o && o.click(); return null""")
    # The tab is clicked until its panel shows: the screen loads on demand.
    operator = wait_until(lambda: page.js("""if (document.querySelector('.operator textarea')) return true;
        const t = [...document.querySelectorAll('.agent-screen [role="tab"]')].find(t => t.textContent === 'Operator');
        t && t.click(); return null"""), 15, step=0.3)
    check(operator is True, "the Agents screen opens on Operator")
    check(page.fill(".operator textarea", INTENT), "Operator takes the intent")
    page.js("const b = [...document.querySelectorAll('.operator button')].find(b => b.textContent === 'Start autonomous session'); b && b.click(); return null")
    built = wait_until(lambda: next((l for l in activity(page) if "done (" in l), None), 30, step=0.5)
    check(built is not None, "the session builds its proposal queue", activity(page))
    started = next((re.match(r"Session (\S+) started\.", l) for l in activity(page) if l.startswith("Session ")), None)
    session = started.group(1) if started else None
    proposals = stored(page, session) if session else None
    check(isinstance(proposals, list) and len(proposals) >= 2, "the session has proposals to decide", proposals)
    if not isinstance(proposals, list) or len(proposals) < 2:
        return
    profile = next((p for p in proposals if p["kind"] == "profile"), proposals[0])
    other = next(p for p in proposals if p["id"] != profile["id"])

    # Approve: the bridge links a run to that proposal, and the page says which.
    check(decide(page, profile["title"], "Approve"), "the profile proposal offers Approve")
    line = wait_until(lambda: next((l for l in activity(page) if l.startswith(("Audit linkage", "Decision failed", "Proposal "))), None), 60, step=0.5)
    linked = re.match(rf"Audit linkage: proposal {profile['id']} -> run (oprun_{profile['id']}_\d+) \((\w+)\)$", line or "")
    check(linked is not None, "approving names the run linked to that proposal", line)
    if linked:
        run = page.invoke("get_agent_run", {"runId": linked.group(1)})
        check(isinstance(run, dict) and isinstance(run.get("ok"), dict), "the linked run exists", run)

    # Reject: only that proposal is stored as rejected.
    check(decide(page, other["title"], "Reject"), "another proposal offers Reject")
    said = wait_until(lambda: f"Proposal {other['id']} rejected." in activity(page) or None, 15, step=0.5)
    check(said, "rejecting says which proposal was rejected", activity(page))
    after = {p["id"]: p["approvalStatus"] for p in stored(page, session) or []}
    expected = {p["id"]: "pending" for p in proposals}
    expected.update({profile["id"]: "approved", other["id"]: "rejected"})
    check(after == expected, "only the rejected proposal is stored as rejected, the approved one as approved", after)
    cards = page.js("""return Object.fromEntries([...document.querySelectorAll('.operator-proposals li')].map(li =>
        [li.querySelector('strong').textContent, li.querySelector('.muted').textContent]))""")
    check(isinstance(cards, dict) and cards.get(profile["title"]) == "approved" and cards.get(other["title"]) == "rejected"
          and list(cards.values()).count("rejected") == 1, "the cards show each decision on its own proposal", cards)


if __name__ == "__main__":
    sys.exit(run_fixture_test("operator", road))

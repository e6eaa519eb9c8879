#!/usr/bin/python3
"""The Catalog's edits and Team sharing in the real window, with real commands: a dataset
registered from the fixture folder is pushed, renamed and given an owner in the Catalog's editor,
and the machine's own next pull leaves both edits; a document written as another machine would,
holding the same version under another name, is a conflict in the sync panel of a knowledge base
that keeps no base document (one from before bases were kept, so the version rule holds), which
Keep mine resolves with the answer's own words and then lists without buttons. A pipeline spec edited here
since a push and in the other machine's newer document is a conflict too, with Keep mine and Use
remote only; Use remote takes the other side's text. A stored base that does not read refuses the
next pull until the panel's Forget base forgets it.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import glob
import json
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, mount_fixture, open_app, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

SYNC = '[aria-label="Workspace sync"]'


def sync_panel(page):
    """Govern › Team sharing, reached through the command palette as the rail has no entry for it."""
    page.click(".palette-button")
    check(page.fill(".palette-input", "Govern"), "the command palette takes the search")
    page.js("const b = [...document.querySelectorAll('.palette-list [role=option]')].find(b => b.textContent.includes('Govern')); b && b.click(); return null")
    check(wait_until(lambda: page.find(".govern-cards"), 15), "the palette opens Govern")
    card(page, "Team sharing")
    check(wait_until(lambda: page.find(SYNC), 15), "Govern opens Team sharing")


def card(page, title):
    page.js("const b = [...document.querySelectorAll('.govern-card')].find(b => b.textContent.startsWith(arguments[0])); b && b.click(); return null", title)


def sync_button(page, label, said, before=lambda: None, begins=False):
    """Clicks a button of the sync panel, opened afresh so that no earlier status line shows (after
    `before` fills its form), and waits for its status line to read `said` (or begin with it)."""
    card(page, "Private data")
    check(wait_until(lambda: page.find(SYNC) is None or None, 15), "Team sharing closes")
    card(page, "Team sharing")
    check(wait_until(lambda: page.js("return document.querySelectorAll(arguments[0] + ' button').length >= 3 || null", SYNC), 15), "Team sharing opens again")
    before()
    # A conflict's buttons come with the panel's first read, after its own buttons.
    clicked = wait_until(lambda: page.js("const b = [...document.querySelectorAll(arguments[0] + ' button')].find(b => b.textContent === arguments[1]); b && b.click(); return !!b || null", SYNC, label), 15, step=0.3)
    check(clicked, f"the panel shows {label}")
    status = wait_until(lambda: page.text(f"{SYNC} [role=\"status\"]"), 20, step=0.3)
    check(status.startswith(said) if begins and status else status == said, f"{label} says: {said}", status)


def sync_status(page, want):
    """Waits for the panel's status to read `want`, as it is read again after each button; the last one shown."""
    def shown():
        try:
            return json.loads(page.text(f"{SYNC} pre.json-block") or "").get("status")
        except (TypeError, ValueError, AttributeError):
            return None
    return wait_until(lambda: shown() == want or None, 15, step=0.3) and want or shown()


def edit_dataset(page, name, label, value):
    """Catalog: opens the dataset shown as `name`, sets one field in its editor and saves."""
    page.rail("Catalog", ".catalog-screen")
    opened = wait_until(lambda: page.js("""const b = [...document.querySelectorAll('.dataset-list button')].find(e => e.querySelector('strong').textContent === arguments[0]);
        if (b) b.click(); return !!b || null""", name), 20, step=0.5)
    check(opened, f"the Catalog lists {name}", opened)
    wait_until(lambda: page.text('[aria-label="Dataset detail"] h3') == name or None, 20, step=0.3)
    page.js("const b = [...document.querySelectorAll('[aria-label=\"Dataset detail\"] button')].find(b => b.textContent === 'Edit'); b && b.click(); return null")
    field = wait_until(lambda: page.js("""const l = [...document.querySelectorAll('[aria-label="Dataset editor"] label')].find(l => l.textContent.startsWith(arguments[0]));
        if (!l) return null; l.querySelector('input').setAttribute('data-editing', '1'); return true""", label), 15, step=0.3)
    check(field, f"the editor shows {label}")
    check(page.fill('[aria-label="Dataset editor"] input[data-editing="1"]', value), f"the editor takes the {label.lower()}")
    page.js("const b = [...document.querySelectorAll('[aria-label=\"Dataset editor\"] button')].find(b => b.textContent === 'Save'); b && b.click(); return null")
    closed = wait_until(lambda: page.js("return document.querySelector('[aria-label=\"Dataset editor\"]') ? (document.querySelector('[aria-label=\"Dataset editor\"] [role=alert]')?.textContent || null) : 'saved'"), 20, step=0.3)
    check(closed == "saved", f"the editor saves the {label.lower()}", closed)


def stored_dataset(page):
    listed = page.invoke("list_catalog_datasets", {})
    rows = listed.get("ok") if isinstance(listed, dict) else None
    return rows[0] if isinstance(rows, list) and len(rows) == 1 else listed


def road(driver, fixture):
    page = Page(driver)
    open_app(page)
    mount_fixture(page, fixture, register=True)

    sync_panel(page)
    url = lambda: check(page.fill(f'{SYNC} input[aria-label="Remote URL"]', "https://git.example/team/workspace.git"), "the panel takes the remote URL")  # noqa: E731
    sync_button(page, "Save remote", "Remote saved.", url)
    sync_button(page, "Push", "Pushed local metadata to remote")
    status = sync_status(page, "synced")
    check(status == "synced", "a push leaves the workspace synced", status)

    # Two edits in a row: the second starts from the version the first stored.
    edit_dataset(page, "employees", "Name", "staff")
    edit_dataset(page, "staff", "Owner", "ana")
    row = stored_dataset(page)
    check(isinstance(row, dict) and row.get("version") == 3, "each edit moves the dataset one version on", row)

    # The machine's own document, pushed before the edits, leaves them.
    sync_panel(page)
    sync_button(page, "Pull", "Pulled remote metadata to local")
    status = sync_status(page, "ahead")
    check(status == "ahead", "the edits are ahead of the remote after the pull", status)
    row = stored_dataset(page)
    check(isinstance(row, dict) and (row.get("name"), row.get("owner")) == ("staff", "ana"), "the pull leaves the rename and the owner", row)

    # Another machine's document at the same version under another name, in a knowledge base that
    # keeps no base document: the version rule meets it.
    sync_button(page, "Push", "Pushed local metadata to remote")
    databases = glob.glob(os.path.join(os.path.dirname(fixture), "**", "knowledge.db"), recursive=True)
    check(len(databases) == 1, "the app keeps one knowledge base", databases)
    with sqlite3.connect(databases[0], timeout=10) as kb:
        doc = json.loads(kb.execute("SELECT remote_snapshot_json FROM sync_remote_origin").fetchone()[0])
        doc["datasets"][0]["name"] = "personnel"
        kb.execute("UPDATE sync_remote_origin SET remote_snapshot_json = ?, remote_version = remote_version + 1", (json.dumps(doc),))
        kb.execute("DELETE FROM sync_base_document")
    sync_button(page, "Pull", "Pulled remote metadata to local; 1 open conflict holds rows back until resolved")
    status = sync_status(page, "conflict")
    check(status == "conflict", "the other machine's name at the same version is a conflict", status)
    buttons = wait_until(lambda: page.js("return [...document.querySelectorAll('[aria-label=\"Open conflicts\"] li.conflict button')].map(b => b.textContent)") or None, 15, step=0.3)
    check(buttons == ["Keep mine", "Use remote", "Merge"], "the open conflict offers its three resolutions", buttons)
    sync_button(page, "Keep mine", "Resolved with keep_mine: dataset ds_employees stored at version 4.")
    settled = wait_until(lambda: page.js("""const open = document.querySelectorAll('[aria-label="Open conflicts"] li.conflict').length;
        const done = [...document.querySelectorAll('[aria-label="Resolved conflicts"] li')];
        return open === 0 && done.length === 1 ? {text: done[0].textContent, buttons: done[0].querySelectorAll('button').length} : null"""), 15, step=0.3)
    check(isinstance(settled, dict) and settled["text"].startswith("dataset:ds_employees keep_mine") and settled["buttons"] == 0,
          "the resolved conflict is listed without buttons", settled)
    row = stored_dataset(page)
    check(isinstance(row, dict) and (row.get("name"), row.get("version")) == ("staff", 4), "Keep mine keeps the local name one version on", row)

    # A pipeline spec edited here since the push meets another machine's newer document as a
    # conflict of its own kind, held here until Use remote takes the other side's text.
    spec = lambda sql: json.dumps({"version": 2, "nodes": [{"id": "a", "kind": "sql", "sql": sql}]})  # noqa: E731
    saved = page.invoke("upsert_pipeline_spec", {"pipelineId": "p_sync", "name": "Sync", "specJson": spec("select 'base'")})
    check(isinstance(saved, dict) and "ok" in saved, "the pipeline spec saves", saved)
    sync_button(page, "Push", "Pushed local metadata to remote")
    edited = page.invoke("upsert_pipeline_spec", {"pipelineId": "p_sync", "name": "Sync", "specJson": spec("select 'mine'")})
    check(isinstance(edited, dict) and "ok" in edited, "the pipeline spec is edited here", edited)
    with sqlite3.connect(databases[0], timeout=10) as kb:
        doc = json.loads(kb.execute("SELECT remote_snapshot_json FROM sync_remote_origin").fetchone()[0])
        (entry,) = [p for p in doc["pipeline_specs"] if p["pipeline_id"] == "p_sync"]
        entry["spec_json"] = entry["spec_json"].replace("select 'base'", "select 'theirs'")
        kb.execute("UPDATE sync_remote_origin SET remote_snapshot_json = ?, remote_version = remote_version + 1", (json.dumps(doc),))
    sync_button(page, "Pull", "Pulled remote metadata to local; 1 open conflict holds rows back until resolved")
    status = sync_status(page, "conflict")
    check(status == "conflict", "the spec edited on both sides is a conflict", status)
    shown = wait_until(lambda: page.js("""const li = document.querySelector('[aria-label="Open conflicts"] li.conflict');
        return li ? {name: li.querySelector('.mono').textContent, buttons: [...li.querySelectorAll('button')].map(b => b.textContent)} : null"""), 15, step=0.3)
    check(shown == {"name": "pipeline_spec:p_sync", "buttons": ["Keep mine", "Use remote"]}, "the spec conflict offers Keep mine and Use remote", shown)
    stored = page.invoke("list_pipeline_specs", {"limit": 10}).get("ok") or []
    check([p.get("spec_json", "").count("select 'mine'") for p in stored if p.get("pipeline_id") == "p_sync"] == [1], "the pull keeps the spec edited here", stored)
    sync_button(page, "Use remote", "Resolved with use_remote: pipeline_spec p_sync stored as the remote holds it.")
    stored = page.invoke("list_pipeline_specs", {"limit": 10}).get("ok") or []
    check([p.get("spec_json", "").count("select 'theirs'") for p in stored if p.get("pipeline_id") == "p_sync"] == [1], "Use remote takes the other side's spec", stored)

    # A base that does not read refuses the next pull, changing nothing; the panel then offers
    # Forget base, and the pull after it goes by versions alone.
    with sqlite3.connect(databases[0], timeout=10) as kb:
        kb.execute("UPDATE sync_base_document SET snapshot_json = '{'")
        kb.execute("UPDATE sync_remote_origin SET remote_version = remote_version + 1")
    sync_button(page, "Pull", "Sync pull failed: sync_base_unreadable: the base document", begins=True)
    with sqlite3.connect(databases[0], timeout=10) as kb:
        base = kb.execute("SELECT snapshot_json FROM sync_base_document").fetchall()
    check(base == [("{",)], "the refused pull leaves the base as it was", base)
    forget = wait_until(lambda: page.js("const b = [...document.querySelectorAll(arguments[0] + ' button')].find(b => b.textContent === 'Forget base'); b && b.click(); return !!b || null", SYNC), 15, step=0.3)
    check(forget, "the panel offers Forget base after the refusal")
    said = wait_until(lambda: page.text(f"{SYNC} [role=\"status\"]") == "Base forgotten: the next pull goes by versions alone." or None, 20, step=0.3)
    check(said, "Forget base says so", page.text(f"{SYNC} [role=\"status\"]"))
    sync_button(page, "Pull", "Pulled remote metadata to local")
    with sqlite3.connect(databases[0], timeout=10) as kb:
        base = kb.execute("SELECT snapshot_json FROM sync_base_document").fetchall()
    check(len(base) == 1 and base[0][0].startswith("{\""), "the pull after it stores a base that reads", base)


if __name__ == "__main__":
    sys.exit(run_fixture_test("sync", road))

import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { mount, type Mounted } from "../testing/mount";
import { McpTab } from "./McpTab";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const status = (running: boolean, stopped_after_start = false) => ({ running, url: "http://127.0.0.1:53180/mcp", port: 53180, claude_desktop_config_snippet: "{}", stopped_after_start });

describe("the MCP tab", () => {
  it.each([
    [true, false, "Listening on port 53180", "Not running."],
    [false, false, "Not running. The MCP server could not start on port 53180", "and then stopped"],
    [false, true, "Not running. The MCP server started on port 53180 and then stopped.", "could not start"],
  ])("with running %s and stopped after start %s says %s", async (running, stopped, shown, absent) => {
    installFakeShell({ mcp_server_status: status(running, stopped) });
    page = await mount(<McpTab />);
    expect(page.host.textContent).toContain(shown);
    expect(page.host.textContent).not.toContain(absent);
    // The port, the URL and the snippet each have their copy control.
    expect([...page.host.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Copy", "Copy", "Copy"]);
  });

  it.each([
    [true, "Access token kept for this process only. No keychain was available to hold it, so a restart of Varnoth makes a new one"],
    [false, null],
  ])("with the token kept for the process %s says so beside the configuration that carries it", async (kept, note) => {
    installFakeShell({ mcp_server_status: { ...status(true), claude_desktop_config_snippet: '{"headers":{"Authorization":"Bearer t0k"}}', token_kept_for_process: kept } });
    page = await mount(<McpTab />);
    expect(page.host.querySelector('[role="note"]')?.textContent?.slice(0, note?.length ?? 0) ?? null).toBe(note);
    expect(page.host.querySelector("pre")?.textContent).toContain("Bearer t0k");
  });
});

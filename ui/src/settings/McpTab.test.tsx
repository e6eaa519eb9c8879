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
});

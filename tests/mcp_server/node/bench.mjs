// The endpoint's cost as an assistant sees it: list_datasets over 100 catalogue rows through the
// official SDK client, against the protocol ping through the same client and transport.
import { performance } from 'node:perf_hooks';
import { connect, startHarness } from './harness.mjs';

const WARM_UP = 100;
const CALLS = 1000;

async function p50(call) {
  for (let i = 0; i < WARM_UP; i++) await call();
  const times = [];
  for (let i = 0; i < CALLS; i++) {
    const start = performance.now();
    await call();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return (times[CALLS / 2 - 1] + times[CALLS / 2]) / 2;
}

const server = await startHarness(['100']);
const { client } = await connect(server);
try {
  const rows = JSON.parse(
    (await client.callTool({ name: 'list_datasets', arguments: { limit: 100 } })).content[0].text,
  ).length;
  if (rows !== 100) throw new Error(`list_datasets gave ${rows} rows, not 100`);
  const tool = await p50(() => client.callTool({ name: 'list_datasets', arguments: { limit: 100 } }));
  const ping = await p50(() => client.ping());
  console.log(`RESULT mcp_tool_call_p50_ms ${tool.toFixed(3)} ms`);
  console.log(`RESULT mcp_ping_p50_ms ${ping.toFixed(3)} ms`);
  console.log(`RESULT mcp_tool_call_ratio ${(tool / ping).toFixed(2)} x`);
} finally {
  await client.close();
  await server.stop();
}

// Drives quorvane-mcp (argument 1) with the official MCP TypeScript SDK over stdio: initialize,
// list the tools, call a forwarded tool, see a refused call and an answer too large for it, ping.
// Exits 0 only when every check holds.
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const bridge = process.argv[2];
assert.ok(bridge, "give the path of quorvane-mcp");

const transport = new StdioClientTransport({
  command: bridge,
  args: [],
  env: { ...process.env },
  stderr: "inherit",
});
const client = new Client({ name: "quorvane-sdk-test", version: "1.0.0" });

await client.connect(transport);
const server = client.getServerVersion();
assert.equal(server.name, "quorvane");
assert.equal(server.version, "2.0-alpha.9");
assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
assert.match(client.getInstructions() ?? "", /^Quorvane runs live events:/);

const { tools } = await client.listTools();
assert.equal(tools.length, 44);
assert.equal(tools[0].name, "get_show");
assert.equal(tools[19].name, "launch_app");
assert.equal(tools[43].name, "redo");
const addCue = tools.find((tool) => tool.name === "add_cue");
assert.equal(Object.keys(addCue.inputSchema.properties).length, 49);
assert.deepEqual(addCue.inputSchema.required, ["type"]);

const forwarded = await client.callTool({ name: "set_title", arguments: { title: "Gala / 2026" } });
assert.equal(forwarded.isError, false);
assert.equal(forwarded.content.length, 1);
assert.equal(forwarded.content[0].type, "text");
assert.deepEqual(JSON.parse(forwarded.content[0].text), {
  arguments: { title: "Gala / 2026" },
  tool: "set_title",
});

const refused = await client.callTool({ name: "fire_cue", arguments: {} }).then(
  (result) => ({ result }),
  (error) => ({ error }),
);
assert.ok(refused.error, "a call without its required argument is a protocol error");
assert.equal(refused.error.code, -32602);
assert.match(refused.error.message, /Give cue for fire_cue\./);

const failed = await client.callTool({ name: "restart_app", arguments: {} });
assert.equal(failed.isError, true);
assert.equal(failed.content[0].text, "Cues are playing. Give force true to restart anyway.");

// An answer larger than the client takes would make it drop the connection; it hears a tool error
// with the answer's size instead, and the bridge stays.
const large = await client.callTool({ name: "get_show", arguments: {} });
assert.equal(large.isError, true);
assert.equal(
  large.content[0].text,
  "get_show ran, but its answer was too large to send: it would have been 11.9 MiB, more than the 10 MiB an MCP client takes.",
);

assert.deepEqual(await client.ping(), {});
await client.close();
console.log("mcp-client: every check passed");

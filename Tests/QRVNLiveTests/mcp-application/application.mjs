// Runs a show in the built Quorvane through quorvane-mcp, as an MCP client does: the official MCP
// TypeScript SDK over stdio. Arguments: quorvane-mcp, quorvane, a clip made by ffmpeg, a folder
// to save shows in, a second show to hand over, a short PDF deck and a long one. Exits 0 only when
// every check holds.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [bridge, application, clip, folder, otherShow, handout, longDeck] = process.argv.slice(2);
assert.ok(bridge && application && clip && folder && otherShow && handout && longDeck,
  "give quorvane-mcp, quorvane, a clip, a folder, a show and two decks");

const client = new Client({ name: "quorvane-application-test", version: "1.0.0" });
await client.connect(new StdioClientTransport({ command: bridge, args: [], env: { ...process.env }, stderr: "inherit" }));

async function call(name, args = {}) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 90_000 });
  const text = result.content?.[0]?.text ?? "";
  return { failed: result.isError === true, text, value: result.isError ? undefined : JSON.parse(text) };
}
async function succeeds(name, args = {}) {
  const answer = await call(name, args);
  assert.equal(answer.failed, false, `${name} failed: ${answer.text}`);
  return answer.value;
}
function cueNamed(show, name) {
  return show.sections.flatMap((section) => section.cues).find((cue) => cue.name === name);
}

try {
  assert.deepEqual(await succeeds("launch_app"), { running: true, launched: true });
  assert.deepEqual(await succeeds("launch_app"), { running: true, launched: false }, "a running Quorvane is not started twice");

  await succeeds("new_show", { title: "Gala" });
  const imported = await succeeds("import_media", { paths: [clip] });
  assert.equal(imported.failed.length, 0, JSON.stringify(imported));
  assert.equal(imported.imported.length, 1);
  const item = imported.imported[0];

  // It loops, so it still plays when the restart asks whether cues are playing.
  const added = await succeeds("add_cue", { type: "video", media: item.id, name: "Opener", loops: true });
  let show = await succeeds("get_show");
  assert.equal(show.title, "Gala");
  const opener = cueNamed(show, "Opener");
  assert.ok(opener, JSON.stringify(show));
  assert.equal(opener.id, added.id);
  assert.ok(show.library.some((entry) => entry.id === item.id), "the imported clip is in the library");

  // A deck's import reports its pages as the model imports it, and answers with what it made.
  const reports = [];
  const deck = await client.callTool({ name: "import_media", arguments: { paths: [handout] } }, undefined, {
    timeout: 90_000,
    onprogress: (progress) => reports.push(progress),
  });
  assert.equal(deck.isError, false, deck.content?.[0]?.text);
  assert.deepEqual(JSON.parse(deck.content[0].text).imported.map((entry) => entry.name), ["Handout"]);
  assert.ok(reports.length >= 1, "progress came while the deck was imported");
  reports.forEach((report, index) => {
    assert.equal(report.total, 1, JSON.stringify(report));
    assert.ok(index === 0 || report.progress > reports[index - 1].progress, JSON.stringify(reports));
  });
  assert.ok(reports.some((report) => /^Importing Handout\.pdf · \d+ of 40 pages$/.test(report.message)), JSON.stringify(reports));

  // The client's cancel is the operator's Cancel: the long deck stops and leaves nothing behind.
  const controller = new AbortController();
  let canceledAt;
  const canceled = await client
    .callTool({ name: "import_media", arguments: { paths: [longDeck] } }, undefined, {
      timeout: 90_000,
      signal: controller.signal,
      onprogress: (progress) => {
        if (canceledAt === undefined && progress.progress > 0) {
          canceledAt = progress;
          controller.abort("enough");
        }
      },
    })
    .then(() => "answered", (error) => error);
  assert.ok(canceledAt, "the long deck reported its pages");
  assert.notEqual(canceled, "answered", "a canceled call gets no answer");
  // The bridge serves the next call once the import has ended.
  show = await succeeds("get_show");
  assert.ok(!show.library.some((entry) => entry.name === "Long talk"), `canceled at ${JSON.stringify(canceledAt)}`);
  assert.ok(show.library.some((entry) => entry.name === "Handout"));

  // The engine plays the clip itself, its sound on the test sound server: the run's time moves.
  await succeeds("fire_cue", { cue: opener.id });
  let playing;
  const playDeadline = Date.now() + 30_000;
  while (!playing && Date.now() < playDeadline) {
    const state = await succeeds("get_state");
    const run = state.running.find((entry) => entry.cue?.id === opener.id);
    assert.ok(run, `the cue stopped: ${JSON.stringify(state)}`);
    if (run.elapsed >= 2) {
      playing = run;
    } else {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  assert.ok(playing, "the clip's time moved on");

  const saved = `${folder}/Gala.quorvane`;
  assert.deepEqual(await succeeds("save_show", { path: saved }), { saved: true, file: saved });

  // A live edit of the playing cue reaches the engine and leaves the run going.
  const updated = await succeeds("update_cue", { cue: opener.id, notes: "Projector warm" });
  assert.deepEqual(updated.accepted_changes, { notes: "Projector warm" });
  assert.ok((await succeeds("get_state")).running.some((entry) => entry.cue?.id === opener.id), "the edit restarted nothing");

  // A song's slides are drawn into the saved package.
  const song = await succeeds("add_song", { lyrics: "Verse 1\nThe lights come up\nWe sing along\n\nChorus\nLa la la\nOne more time" });
  assert.ok(song.cue.id, JSON.stringify(song));
  const pages = readdirSync(`${saved}/Media`, { recursive: true }).filter((name) => String(name).endsWith(".png"));
  assert.ok(pages.length >= 2, `slide pages in the package: ${pages}`);

  const sources = await succeeds("list_ndi_sources", { wait_seconds: 0.3 });
  assert.ok(Array.isArray(sources.sources), JSON.stringify(sources));

  await succeeds("set_title", { title: "Gala night" });
  await succeeds("undo");
  assert.equal((await succeeds("get_show")).title, "Gala");

  const refused = await call("restart_app");
  assert.equal(refused.failed, true, "a restart while the clip plays needs force");
  assert.deepEqual(await succeeds("restart_app", { force: true }), { restarted: true });
  show = await succeeds("get_show");
  assert.equal(show.title, "Gala");
  assert.ok(cueNamed(show, "Opener"), "the restarted Quorvane opened the same show");

  // A second start hands its show over to the running one and ends at once.
  const second = spawnSync(application, [otherShow], { env: { ...process.env }, stdio: "ignore", timeout: 60_000 });
  assert.equal(second.status, 0);
  let opened = false;
  const deadline = Date.now() + 30_000;
  while (!opened && Date.now() < deadline) {
    opened = (await succeeds("get_show")).title === "Other";
    if (!opened) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  assert.ok(opened, "the handed-over show is open");

  assert.deepEqual(await succeeds("quit_app", { force: true }), { quitting: true });
} finally {
  await client.close();
}
console.log("application: every check passed");

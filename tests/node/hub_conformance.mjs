// Conformance of the reference service's hub with the official SignalR JavaScript client:
// negotiate, handshake, invocations and their completions, a ReceiveMessage after a REST send,
// the simulated agent's reply road, a meeting round over the room's group, and automatic reconnection
// after injected drops.
//
// Run by CTest with LUMENVALE_BUILD_DIR set; the service's certificate is self-signed, so the
// test runs with NODE_TLS_REJECT_UNAUTHORIZED=0 against 127.0.0.1 only.

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import * as signalR from "@microsoft/signalr";

const buildDir = process.env.LUMENVALE_BUILD_DIR;
if (!buildDir) {
  console.error("LUMENVALE_BUILD_DIR is not set");
  process.exit(2);
}

let failures = 0;
function check(condition, what) {
  if (condition) {
    console.log(`PASS ${what}`);
  } else {
    failures += 1;
    console.log(`FAIL ${what}`);
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// Resolves with the first value that satisfies the predicate among those pushed to the queue.
class Waiter {
  constructor() {
    this.items = [];
    this.pending = [];
  }
  push(item) {
    this.items.push(item);
    this.pending = this.pending.filter(({ predicate, resolve }) => {
      if (predicate(item)) {
        resolve(item);
        return false;
      }
      return true;
    });
  }
  wait(predicate, what, ms = 10000) {
    const found = this.items.find(predicate);
    if (found) return Promise.resolve(found);
    return withTimeout(new Promise((resolve) => this.pending.push({ predicate, resolve })), ms, what);
  }
}

const dataDir = mkdtempSync(join(tmpdir(), "lv-node-conformance-"));
const server = spawn(join(buildDir, "server", "lumenvale-server"),
  ["--port", "0", "--data", dataDir, "--agent-step-ms", "20", "--keep-alive-ms", "1000", "--pbkdf2-iterations", "1000",
    "--exit-with-stdin"],
  { stdio: ["pipe", "pipe", "inherit"] });

const origin = await withTimeout(new Promise((resolve, reject) => {
  let output = "";
  server.stdout.on("data", (chunk) => {
    output += chunk.toString();
    const m = output.match(/listening on (https:\/\/[^\s]+)/);
    if (m) resolve(m[1]);
  });
  server.on("exit", (code) => reject(new Error(`service exited with ${code}`)));
}), 30000, "service start");
// Keep the service's own diagnostics (hub and admin lines) in the test output.
server.stdout.on("data", (chunk) => {
  for (const line of chunk.toString().split("\n")) {
    if (/^\[(Hub|Admin)\]/.test(line)) console.log(`  service: ${line}`);
  }
});
const adminSecret = readFileSync(join(dataDir, "admin-secret"), "utf8").trim();

async function call(method, path, body, headers = {}) {
  const res = await fetch(origin + path, {
    method,
    headers: { "Content-Type": "application/json", ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}
const admin = (method, path, body) => call(method, path, body, { "X-Admin-Secret": adminSecret });

let exitCode = 1;
try {
  const user = await admin("POST", "/admin/users", { username: "conformance", password: "secret-123" });
  const token = user.body.token;
  const agent = (await admin("POST", "/admin/agents", { username: "conformance", name: "Conformance Agent" })).body;
  const rest = (method, path, body) => call(method, path, body, { Authorization: `Bearer ${token}` });

  // A bad token fails the start at negotiate.
  const refused = new signalR.HubConnectionBuilder()
    .withUrl(`${origin}/hubs/chat`, { accessTokenFactory: () => "not-a-token" })
    .configureLogging(signalR.LogLevel.None)
    .build();
  let refusedError = null;
  try {
    await refused.start();
  } catch (e) {
    refusedError = e;
  }
  check(refusedError !== null && /401/.test(String(refusedError)), "start with a bad token fails with 401");

  const events = new Waiter();
  const connection = new signalR.HubConnectionBuilder()
    .withUrl(`${origin}/hubs/chat`, { accessTokenFactory: () => token, transport: signalR.HttpTransportType.WebSockets })
    .withAutomaticReconnect([0, 200, 500, 1000, 2000])
    .configureLogging(signalR.LogLevel.Warning)
    .build();
  for (const name of ["ReceiveMessage", "MessageDelivered", "MessageRead", "ChatRead", "AgentTyping",
    "ReceiveAgentStatus", "UnreadCountChanged", "MessageEdited", "MessageRecalled", "AgentStatusChanged",
    "AgentGracePeriodStarted", "AgentAvatarUpdated", "MeetingMessageReceived", "MeetingStatusChanged", "MeetingError",
    "ParticipantStatusChanged", "TodoChanged"]) {
    connection.on(name, (...args) => events.push({ name, args }));
  }
  const lifecycle = new Waiter();
  connection.onreconnecting((e) => lifecycle.push({ kind: "reconnecting", error: e }));
  connection.onreconnected((id) => lifecycle.push({ kind: "reconnected", id }));
  connection.onclose((e) => lifecycle.push({ kind: "closed", error: e }));

  await withTimeout(connection.start(), 10000, "start");
  check(connection.state === signalR.HubConnectionState.Connected, "negotiate, WebSocket and handshake: connected");
  const firstId = connection.connectionId;
  check(typeof firstId === "string" && firstId.length > 0, "the connection has a connection id");

  check(await connection.invoke("GetCurrentAgentStatus", "__heartbeat_probe__") === null,
    "GetCurrentAgentStatus(\"__heartbeat_probe__\") completes with null");
  let invalid = null;
  try {
    await connection.invoke("GetCurrentAgentStatus", 42);
  } catch (e) {
    invalid = e;
  }
  check(invalid !== null, "an invocation with a wrong argument type completes with an error");
  let unknown = null;
  try {
    await connection.invoke("NoSuchMethod");
  } catch (e) {
    unknown = e;
  }
  check(unknown !== null && /NoSuchMethod/.test(String(unknown)), "an unknown hub method completes with an error");

  // REST send -> ReceiveMessage with the thirteen positions, then the agent's reply road.
  const sent = await rest("POST", `/api/agents/${agent.id}/messages`, { content: "hello hub", contentType: 0 });
  check(sent.status === 200 && typeof sent.body.id === "string", "REST send answers the stored message");
  const echo = await events.wait((e) => e.name === "ReceiveMessage" && e.args[0] === sent.body.id, "ReceiveMessage echo");
  check(echo.args.length === 13 && echo.args[1] === agent.id && echo.args[2] === 0 && echo.args[3] === "hello hub"
    && echo.args[4] === sent.body.sentAt && echo.args[5] === 0, "ReceiveMessage carries positions 0 to 12");
  await events.wait((e) => e.name === "MessageDelivered" && e.args[0] === sent.body.id, "MessageDelivered");
  await events.wait((e) => e.name === "MessageRead" && e.args[0] === sent.body.id, "MessageRead");
  await events.wait((e) => e.name === "ReceiveAgentStatus" && e.args[0].status === "thinking", "thinking");
  const tool = await events.wait((e) => e.name === "ReceiveMessage" && e.args[5] === 5, "tool call");
  check(tool.args[3] === "web_search", "the tool call event names its tool");
  await events.wait((e) => e.name === "ReceiveAgentStatus" && e.args[0].status === "done", "done");
  const reply = await events.wait((e) => e.name === "ReceiveMessage" && e.args[2] === 1 && e.args[5] === 1, "reply");
  check(reply.args[1] === agent.id && reply.args[3].includes("hello hub"), "the agent replies in Markdown");
  await events.wait((e) => e.name === "UnreadCountChanged" && e.args[0] === agent.id && e.args[1] === 1, "unread 1");

  await connection.invoke("MarkChatAsRead", agent.id);
  await events.wait((e) => e.name === "UnreadCountChanged" && e.args[0] === agent.id && e.args[1] === 0, "unread 0");
  check(true, "MarkChatAsRead completes and the unread count drops to 0");

  // A meeting round: create over REST, join the room's group, preparing -> active, a topic with the
  // eight arguments, a nomination answered by that agent, "/stop", the end for the whole group.
  const peer = (await admin("POST", "/admin/agents", { username: "conformance", name: "Second Agent" })).body;
  const room = await rest("POST", "/api/meetings", { topic: "conformance topic", agentIds: [agent.id, peer.id], mode: 0 });
  check(room.status === 200 && room.body.status === 0 && room.body.participants.length === 2, "a new meeting is preparing");
  const roomId = room.body.id;
  await connection.invoke("JoinMeetingGroup", roomId);
  await events.wait((e) => e.name === "MeetingStatusChanged" && e.args[0] === roomId && e.args[1] === 1, "meeting active");
  const batch = events.items.find((e) => e.name === "ParticipantStatusChanged" && e.args[0] === roomId);
  check(batch && Array.isArray(batch.args[1]) && batch.args[1][0].AgentId !== undefined && batch.args[1][0].Status === 1,
    "participant batches arrive in Pascal case");
  await connection.invoke("SendMeetingMessage", roomId, "what now?", 0, 0, "", 0, "", "");
  const topic = await events.wait((e) => e.name === "MeetingMessageReceived" && e.args[1] === roomId && e.args[6] === 0, "topic echo");
  check(topic.args.length === 12 && topic.args[4] === "what now?", "MeetingMessageReceived carries twelve positions");
  await connection.invoke("NominateAgent", roomId, peer.id, "请回答当前议题。");
  const answer = await events.wait((e) => e.name === "MeetingMessageReceived" && e.args[2] === peer.id && e.args[6] === 1, "answer");
  check(answer.args[3] === "Second Agent" && answer.args[5] === 1, "the nominated agent answers in Markdown");
  await connection.invoke("SendMeetingCommand", roomId, "/stop");
  await events.wait((e) => e.name === "MeetingMessageReceived" && e.args[1] === roomId && e.args[6] === 3 && e.args[2] === null, "stop notice");
  await connection.invoke("EndMeeting", roomId);
  await events.wait((e) => e.name === "MeetingStatusChanged" && e.args[0] === roomId && e.args[1] === 2, "meeting ended");
  let endedError = null;
  try {
    await connection.invoke("SendMeetingMessage", roomId, "late", 0, 2, "", 0, "", "");
  } catch (e) {
    endedError = e;
  }
  check(endedError !== null, "an ended meeting refuses messages with an error completion");

  // Drop with a Close record that allows reconnecting.
  await admin("POST", "/admin/hub/drop", { close: true, allowReconnect: true });
  await lifecycle.wait((e) => e.kind === "reconnecting", "reconnecting after a Close record");
  const back = await lifecycle.wait((e) => e.kind === "reconnected", "reconnected after a Close record");
  check(back.id && back.id !== firstId, "reconnects with a new connection id after a Close record");
  const second = await rest("POST", `/api/agents/${agent.id}/messages`, { content: "after reconnect" });
  await events.wait((e) => e.name === "ReceiveMessage" && e.args[0] === second.body.id, "ReceiveMessage after reconnect");
  check(true, "ReceiveMessage arrives on the new connection");

  // Abrupt drop (no Close record, no WebSocket close frame).
  lifecycle.items = [];
  await admin("POST", "/admin/hub/drop", { close: false });
  await lifecycle.wait((e) => e.kind === "reconnecting", "reconnecting after an abrupt drop");
  await lifecycle.wait((e) => e.kind === "reconnected", "reconnected after an abrupt drop");
  check(await connection.invoke("GetCurrentAgentStatus", "__heartbeat_probe__") === null, "invocations work after an abrupt drop");

  // A Close record without allowReconnect ends the connection for good.
  lifecycle.items = [];
  await admin("POST", "/admin/hub/drop", { close: true, allowReconnect: false, error: "bye" });
  const closed = await lifecycle.wait((e) => e.kind === "closed", "closed for good");
  check(!lifecycle.items.some((e) => e.kind === "reconnecting") && /bye/.test(String(closed.error)),
    "a Close record without allowReconnect closes the connection with its error");

  exitCode = failures === 0 ? 0 : 1;
} catch (e) {
  failures += 1;
  console.log(`FAIL ${e.stack || e}`);
  exitCode = 1;
} finally {
  server.kill("SIGTERM");
  rmSync(dataDir, { recursive: true, force: true });
}
console.log(exitCode === 0 ? "hub conformance: all checks passed" : `hub conformance: ${failures} check(s) failed`);
process.exit(exitCode);

// A minimal SignalR hub on plain HTTP for bench_signalr_flood: negotiate (version 1), the
// WebSocket upgrade and the JSON handshake, then COUNT ReceiveMessage records to every client,
// PER_MESSAGE records in each WebSocket message, all written at once. The records are built
// before any client connects, so the server costs both clients the same.
//   node flood_server.cjs NODE_PACKAGES_DIR COUNT PER_MESSAGE
// Prints {"port": N} once listening.
const { createRequire } = require("node:module");
const http = require("node:http");
const path = require("node:path");

const [packagesDir, countText, perMessageText] = process.argv.slice(2);
const WebSocketServer = createRequire(path.join(packagesDir, "package.json"))("ws").Server;
const count = Number(countText);
const perMessage = Math.max(1, Number(perMessageText));

const content =
  "这是一条回复。Here is **Markdown** with a [link](https://example.org/x) and some text to make it a typical length.";
const messages = [];
let batch = "";
for (let i = 0; i < count; i++) {
  const args = [`m-${i}`, "agent-7", 1, content, "2026-01-02T03:04:05.123Z", 1];
  batch += JSON.stringify({ type: 1, target: "ReceiveMessage", arguments: args }) + "\x1e";
  if ((i + 1) % perMessage === 0 || i + 1 === count) {
    messages.push(Buffer.from(batch, "utf8"));
    batch = "";
  }
}

let next = 1;
const server = http.createServer((req, res) => {
  if (req.method === "POST" && req.url.includes("/negotiate")) {
    const n = next++;
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(
      JSON.stringify({
        connectionId: `conn-${n}`,
        connectionToken: `token-${n}`,
        negotiateVersion: 1,
        availableTransports: [{ transport: "WebSockets", transferFormats: ["Text", "Binary"] }],
      })
    );
    return;
  }
  res.writeHead(404);
  res.end();
});
const wss = new WebSocketServer({ server, perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
wss.on("connection", (ws) => {
  let handshaken = false;
  ws.on("message", (data) => {
    if (handshaken) return;
    handshaken = true;
    ws.send("{}\x1e");
    for (const m of messages) ws.send(m, { binary: false });
  });
});
server.listen(0, "127.0.0.1", () => console.log(JSON.stringify({ port: server.address().port })));

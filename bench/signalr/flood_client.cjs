// The official SignalR JavaScript client receiving a ReceiveMessage flood, for bench_signalr_flood.
//   node flood_client.cjs NODE_PACKAGES_DIR HUB_URL TOKEN COUNT
// Prints "ready" once connected, then one JSON line {received, seconds, rssKb} after COUNT events.
// The reference service's certificate is self-signed: run with NODE_TLS_REJECT_UNAUTHORIZED=0
// against the loopback host only.
const { createRequire } = require("node:module");
const path = require("node:path");

const [packagesDir, hubUrl, token, countText] = process.argv.slice(2);
const signalR = createRequire(path.join(packagesDir, "package.json"))("@microsoft/signalr");
const count = Number(countText);

const connection = new signalR.HubConnectionBuilder()
  .withUrl(hubUrl, { accessTokenFactory: () => token, transport: signalR.HttpTransportType.WebSockets })
  .configureLogging(signalR.LogLevel.Warning)
  .build();

let received = 0;
let first = 0n;
let checksum = 0;
connection.on("ReceiveMessage", (id, agentId, senderType, content, sentAt, contentType) => {
  if (received === 0) first = process.hrtime.bigint();
  // Touch the values the way a consumer would build its record.
  checksum += content.length + (contentType | 0) + new Date(sentAt).getTime() % 7;
  received += 1;
  if (received === count) {
    const seconds = Number(process.hrtime.bigint() - first) / 1e9;
    const rssKb = Math.round(process.memoryUsage().rss / 1024);
    console.log(JSON.stringify({ received, seconds, rssKb, checksum }));
    connection.stop().then(() => process.exit(0));
  }
});

connection.start().then(
  () => console.log("ready"),
  (e) => {
    console.error(`start failed: ${e}`);
    process.exit(1);
  }
);

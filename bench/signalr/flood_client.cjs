// The official SignalR JavaScript client receiving a ReceiveMessage flood, for bench_signalr_flood.
//   node flood_client.cjs NODE_PACKAGES_DIR HUB_URL COUNT
// Prints one JSON line {received, seconds, cpuMicros, maxRssKb} after COUNT events: wall and CPU
// time (user + system) from the first event to the last, and the peak resident memory.
const { createRequire } = require("node:module");
const path = require("node:path");

const [packagesDir, hubUrl, countText] = process.argv.slice(2);
const signalR = createRequire(path.join(packagesDir, "package.json"))("@microsoft/signalr");
const count = Number(countText);

const connection = new signalR.HubConnectionBuilder()
  .withUrl(hubUrl, { transport: signalR.HttpTransportType.WebSockets, skipNegotiation: false })
  .configureLogging(signalR.LogLevel.Warning)
  .build();

let received = 0;
let first = 0n;
let firstCpu = null;
let checksum = 0;
connection.on("ReceiveMessage", (id, agentId, senderType, content, sentAt, contentType) => {
  if (received === 0) {
    first = process.hrtime.bigint();
    firstCpu = process.cpuUsage();
  }
  // Touch the values the way a consumer would build its record.
  checksum += content.length + id.length + agentId.length + (senderType | 0) + (contentType | 0) + (new Date(sentAt).getTime() % 7);
  received += 1;
  if (received === count) {
    const seconds = Number(process.hrtime.bigint() - first) / 1e9;
    const cpu = process.cpuUsage(firstCpu);
    const maxRssKb = process.resourceUsage().maxRSS;
    console.log(JSON.stringify({ received, seconds, cpuMicros: cpu.user + cpu.system, maxRssKb, checksum }));
    connection.stop().then(() => process.exit(0));
  }
});

connection.start().catch((e) => {
  console.error(`start failed: ${e}`);
  process.exit(1);
});

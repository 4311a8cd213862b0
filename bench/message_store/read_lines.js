// Reads a messages.msg file line by line with JSON.parse, as a yardstick for the C++ reader.
// Prints JSON: {"count":..,"parseMs":..,"parseCpuMs":..,"parseDateSortMs":..} (best of the runs)
'use strict';
const fs = require('fs');
const file = process.argv[2];
const runs = Number(process.argv[3] || 5);
let best = Infinity, bestSort = Infinity, bestCpu = Infinity, count = 0;
for (let r = 0; r < runs; r++) {
  const t0 = process.hrtime.bigint();
  const c0 = process.cpuUsage();
  const text = fs.readFileSync(file, 'utf8');
  const out = [];
  for (const raw of text.split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (!line) continue;
    try {
      const o = JSON.parse(line);
      if (o && typeof o === 'object' && !Array.isArray(o) && o.contentType !== 5) out.push(o);
    } catch (e) { /* skipped like a corrupt line */ }
  }
  const t1 = process.hrtime.bigint();
  const c1 = process.cpuUsage(c0);
  bestCpu = Math.min(bestCpu, (c1.user + c1.system) / 1000);
  for (const o of out) o._t = Date.parse(o.sentAt);
  out.sort((a, b) => (a._t - b._t) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const t2 = process.hrtime.bigint();
  count = out.length;
  best = Math.min(best, Number(t1 - t0) / 1e6);
  bestSort = Math.min(bestSort, Number(t2 - t0) / 1e6);
}
console.log(JSON.stringify({ count, parseMs: best, parseCpuMs: bestCpu, parseDateSortMs: bestSort }));

// A JavaScript URL parser on the cases listed in a JSON file ([[input, base|null], ...]): prints the
// best time per case in nanoseconds over several rounds, after a warm-up. The parser is Node's own, or
// with NODE_MODULES the URL standard's reference implementation (whatwg-url) installed there.
//   node node_baseline.js CASES.json [NODE_MODULES]
'use strict';
const fs = require('fs');
const path = require('path');

const URL = process.argv[3] ? require(path.resolve(process.argv[3], 'whatwg-url')).URL : globalThis.URL;
const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const rounds = 30;
let sink = 0;
function round() {
  const start = process.hrtime.bigint();
  for (const [input, base] of cases) {
    try {
      const url = base === null ? new URL(input) : new URL(input, base);
      sink += url.href.length;
    } catch (e) {
      sink += 1;
    }
  }
  return Number(process.hrtime.bigint() - start);
}
for (let i = 0; i < 5; i++) round();
let best = Infinity;
for (let i = 0; i < rounds; i++) best = Math.min(best, round());
process.stdout.write(`${best / cases.length} ${sink}\n`);

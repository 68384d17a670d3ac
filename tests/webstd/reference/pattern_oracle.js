// Reads a JSON array of URL pattern cases and writes, for each, the result of urlpattern-polyfill
// running on the URL standard's reference implementation (whatwg-url) in place of Node's own URL:
// the normalised component patterns, or {error: message}, and for each input the exec() result
// (component inputs and groups, an unset group as null), null for no match, or {error: message}.
//   node pattern_oracle.js NODE_MODULES CASES.json RESULTS.json
// A case is {pattern: [string | record, base?], ignoreCase, inputs: [[string | record, base?], ...]}.
'use strict';
const fs = require('fs');
const path = require('path');
// The polyfill reaches URL through the global scope at each call.
globalThis.URL = require(path.resolve(process.argv[2], 'whatwg-url')).URL;
const { URLPattern } = require(path.resolve(process.argv[2], 'urlpattern-polyfill'));

const components = ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash'];

function run({ pattern, ignoreCase, inputs }) {
  let compiled;
  try {
    const args = [...pattern];
    if (ignoreCase) args.push({ ignoreCase: true });
    compiled = new URLPattern(...args);
  } catch (e) {
    return { error: String(e.message) };
  }
  const result = { patterns: {}, matches: [] };
  for (const name of components) result.patterns[name] = compiled[name];
  for (const input of inputs) {
    try {
      const match = compiled.exec(...input);
      if (match === null) {
        result.matches.push(null);
        continue;
      }
      const out = {};
      for (const name of components) {
        const groups = {};
        for (const [key, value] of Object.entries(match[name].groups)) groups[key] = value === undefined ? null : value;
        out[name] = { input: match[name].input, groups };
      }
      result.matches.push(out);
    } catch (e) {
      result.matches.push({ error: String(e.message) });
    }
  }
  return result;
}

const cases = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
fs.writeFileSync(process.argv[4], JSON.stringify(cases.map(run)));

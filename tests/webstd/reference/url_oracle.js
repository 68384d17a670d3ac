// Reads a JSON array of {input, base} cases and writes, for each, the result of the URL standard's
// reference implementation (whatwg-url): the components of the parsed address, or {failure: true}.
//   node url_oracle.js NODE_MODULES CASES.json RESULTS.json
'use strict';
const fs = require('fs');
const path = require('path');
const { URL } = require(path.resolve(process.argv[2], 'whatwg-url'));

const cases = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const results = cases.map(({ input, base }) => {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    return {
      href: url.href, origin: url.origin, protocol: url.protocol, username: url.username,
      password: url.password, host: url.host, hostname: url.hostname, port: url.port,
      pathname: url.pathname, search: url.search, hash: url.hash,
    };
  } catch (e) {
    return { failure: true };
  }
});
fs.writeFileSync(process.argv[4], JSON.stringify(results));

// Reads a JSON array of {input, base} cases and writes, for each, Node's WHATWG URL result:
// the components of the parsed address, or {failure: true}.
'use strict';
const fs = require('fs');

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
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
fs.writeFileSync(process.argv[3], JSON.stringify(results));

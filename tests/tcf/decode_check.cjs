// Reads TC strings with the IAB's own decoder (@iabtcf/core) and checks each against what
// the answer should have given. Input: a JSON file of
//   {"cmp_id": N, "cmp_version": N, "vendor_list_version": N, "vendors": [ids],
//    "cases": [{"answer": "accept" | "deny" | "granular", "purposes": [ids], "tc": "..."}]}
// where "purposes" is what a granular answer chose. Prints one line per case and exits 1
// when any field differs.
'use strict';
const fs = require('fs');

let TCString;
try {
  ({ TCString } = require('@iabtcf/core'));
} catch (e) {
  console.error('the IAB decoder @iabtcf/core is not installed (NODE_PATH=' + (process.env.NODE_PATH || '') +
                '); scripts/bootstrap --test installs it');
  process.exit(2);
}

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const range = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const setOf = (vector) => {
  const out = [];
  vector.forEach((on, id) => { if (on) out.push(id); });
  return out.sort((a, b) => a - b);
};
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

let failures = 0;
for (const c of input.cases) {
  const tc = TCString.decode(c.tc);
  const vendors = [...input.vendors].sort((a, b) => a - b);
  let purposes, li, vendorConsents;
  if (c.answer === 'accept') {
    purposes = range(1, 11); li = [2, 7, 8, 9, 10, 11]; vendorConsents = vendors;
  } else if (c.answer === 'deny') {
    purposes = []; li = []; vendorConsents = [];
  } else {
    purposes = [...c.purposes].sort((a, b) => a - b); li = []; vendorConsents = purposes.length ? vendors : [];
  }
  const checks = [
    ['version', tc.version, 2],
    ['policy version', tc.policyVersion, 4],
    ['CMP id', tc.cmpId, input.cmp_id],
    ['CMP version', tc.cmpVersion, input.cmp_version],
    ['vendor list version', tc.vendorListVersion, input.vendor_list_version],
    ['consent language', tc.consentLanguage, 'EN'],
    ['publisher country', tc.publisherCountryCode, 'GB'],
    ['purpose consents', setOf(tc.purposeConsents), purposes],
    ['purpose legitimate interests', setOf(tc.purposeLegitimateInterests), li],
    ['vendor consents', setOf(tc.vendorConsents), vendorConsents],
    ['disclosed vendors', setOf(tc.vendorsDisclosed), vendors],
  ];
  const wrong = checks.filter(([, got, want]) => !same(got, want));
  for (const [what, got, want] of wrong) {
    console.log(`${c.answer}: ${what} is ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
  }
  if (wrong.length === 0) console.log(`${c.answer}: ${c.tc} decodes as expected`);
  failures += wrong.length;
}
process.exit(failures === 0 ? 0 : 1);

// End-to-end test of the Tarvo board in a real browser: each scenario starts
// its own tarvo-board (which starts the real brain) and its own headless
// chromium, drives the page through playwright-core, and checks what the page
// shows against the server's own state. Screenshots land in the output folder.
//
//   node board.e2e.js --board PATH/tarvo-board --fake-brain PATH/tarvo_fake_brain
//                     --out DIR [--chromium PATH] [--page DIR] [--url URL]
//                     [--shots DIR] [--scenario ID]... | --list
//
// --list prints the scenarios' ids, one a line (CTest makes an entry of each);
// --scenario ID runs that one only (repeatable; all of them by default);
// --url tests a board already running there, a plain one with the real brain
// (play, undo, save, load-back and review: scripts/windows.sh runs these
// against the Windows board under wine; scenarios that start boards of their
// own still need --board); --page serves another folder as the page;
// --shots DIR writes the docs' screenshots.
'use strict';

const { test } = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const H = require('./harness.js');

const dir = path.join(__dirname, 'scenarios');
for (const file of fs.readdirSync(dir).sort()) if (file.endsWith('.js')) require(path.join(dir, file));

if (process.argv.includes('--list')) {
  for (const s of H.scenarios) console.log(s.id);
  process.exit(0);
}

const wanted = process.argv.flatMap((a, i) => (process.argv[i - 1] === '--scenario' ? [a] : []));
const unknown = wanted.filter((id) => !H.scenarios.some((s) => s.id === id));
if (unknown.length) {
  console.error(`board.e2e.js: no scenario ${unknown.join(', ')} (--list names them)`);
  process.exit(2);
}

for (const s of H.scenarios) {
  if (wanted.length && !wanted.includes(s.id)) continue;
  test(`${s.id}: ${s.name}`, async () => {
    try {
      await s.fn(await H.setUp(s.id));
      H.checkPagesBehaved();
    } finally {
      await H.tearDown();
    }
  });
}

// Writes random judgement sequences and what ts-fsrs schedules for them, for
// the C++ scheduler to compare with. Used only by the oracle test.
//
//   node fsrs_oracle.mjs NODE_MODULES_DIR COUNT SEED OUT_FILE
//
// Output: a header line "ts-fsrs VERSION", then per sequence "S n" followed by
// n lines "time_ms rating due_ms stability difficulty".
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

const [modulesDir, countArg, seedArg, outFile] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modulesDir), 'x.js'));
const tsfsrs = require('ts-fsrs');
const { fsrs, createEmptyCard, FSRSVersion } = tsfsrs;
if (!/FSRS-6/.test(FSRSVersion)) {
    console.error(`ts-fsrs reports "${FSRSVersion}", not FSRS-6`);
    process.exit(2);
}

// The configuration of the program's scheduler (src/history/Fsrs.h).
const f = fsrs({ enable_short_term: false, enable_fuzz: false });

// mulberry32: a small seeded generator, so every run writes the same cases.
let state = Number(seedArg) >>> 0;
function rand() {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const randInt = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
const DAY = 86400000;

function gap() {
    const k = rand();
    if (k < 0.25) return randInt(0, 6 * 3600 * 1000);      // the same sitting or day
    if (k < 0.45) return randInt(DAY / 2, 3 * DAY);          // around a day
    if (k < 0.8) return randInt(2 * DAY, 40 * DAY);
    return randInt(30 * DAY, 800 * DAY);                      // long breaks
}

const lines = [`ts-fsrs ${FSRSVersion}`];
const count = Number(countArg);
for (let i = 0; i < count; ++i) {
    const n = randInt(1, 30);
    // OK and Not mostly; one sequence in five also has Hard and Easy.
    const allGrades = rand() < 0.2;
    const okShare = rand();
    let t = Date.UTC(2020, 0, 1) + randInt(0, 10 * 365) * DAY + randInt(0, DAY - 1);
    let card = createEmptyCard(new Date(t));
    lines.push(`S ${n}`);
    for (let j = 0; j < n; ++j) {
        if (j > 0) t += gap();
        const rating = allGrades ? randInt(1, 4) : (rand() < okShare ? 3 : 1);
        card = f.next(card, new Date(t), rating).card;
        lines.push(`${t} ${rating} ${card.due.getTime()} ${card.stability} ${card.difficulty}`);
    }
}
writeFileSync(outFile, lines.join('\n') + '\n');

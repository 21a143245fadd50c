// The Node side of `url_parse_bench --vs-node`: times `new URL(input, base).href`
// over the corpus file it is given (JSON lines {"name", "inputs": [[input,
// base or null], ...]}) the way the C++ side times its parser, and prints
// [{"name", "ns", "cpu_ns"}] (wall-clock and processor nanoseconds per input,
// the median of three batches of about 50 ms, after a warm-up and the
// calibration of every case).
//
//   node url_parse_node.mjs <corpus.jsonl>
import { readFileSync } from 'node:fs';

const [corpusFile] = process.argv.slice(2);
if (!corpusFile) {
  console.error('usage: url_parse_node.mjs <corpus.jsonl>');
  process.exit(2);
}

const cases = readFileSync(corpusFile, 'utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l));

function parseCaseOnce(c) {
  let bytes = 0;
  for (const [input, base] of c.inputs) bytes += new URL(input, base ?? undefined).href.length;
  return bytes;
}

// Iterations per batch of about 50 ms; finding them warms the compiler up.
function calibrate(c) {
  let start = process.hrtime.bigint();
  let sink = parseCaseOnce(c);
  let once = Math.max(Number(process.hrtime.bigint() - start), 1);
  const warm = Math.max(1, Math.floor(50e6 / once));
  start = process.hrtime.bigint();
  for (let i = 0; i < warm; ++i) sink += parseCaseOnce(c);
  once = Math.max(Number(process.hrtime.bigint() - start) / warm, 1);
  if (sink === 0) throw new Error('nothing parsed');
  return Math.max(1, Math.floor(50e6 / once));
}

// Processor time of the process (all its threads), in nanoseconds.
function cpuNs() {
  const { user, system } = process.cpuUsage();
  return (user + system) * 1000;
}

function median(values) {
  values.sort((a, b) => a - b);
  return values[Math.floor(values.length / 2)];
}

function timeCase(c, n) {
  let sink = 0;
  const wall = [];
  const cpu = [];
  for (let b = 0; b < 3; ++b) {
    const start = process.hrtime.bigint();
    const cpuStart = cpuNs();
    for (let i = 0; i < n; ++i) sink += parseCaseOnce(c);
    cpu.push((cpuNs() - cpuStart) / (n * c.inputs.length));
    wall.push(Number(process.hrtime.bigint() - start) / (n * c.inputs.length));
  }
  if (sink === 0) throw new Error('nothing parsed');
  return { ns: median(wall), cpu_ns: median(cpu) };
}

// Half a second of the short cases lets the compiler settle; then every case
// is calibrated before any is timed.
const short = cases.filter((c) => c.inputs.every(([input]) => input.length < 2000));
for (const start = process.hrtime.bigint(); process.hrtime.bigint() - start < 500_000_000n;) short.forEach(parseCaseOnce);
const counts = cases.map(calibrate);
console.log(JSON.stringify(cases.map((c, i) => ({ name: c.name, ...timeCase(c, counts[i]) }))));

// Draws the launcher's logo and hero banners with ImageMagick.
// Run once with `node make-artwork.mjs`; the images are kept beside this file
// so that the page build does not need ImageMagick.
import { execFileSync } from 'node:child_process';

const W = 1983;
const H = 793;

// A small deterministic generator so that reruns give the same pictures.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// A blocky ridge: a polygon made of flat steps, one block wide each.
function ridge(rand, base, amplitude, block) {
  const pts = [[0, H]];
  let y = base;
  for (let x = 0; x <= W + block; x += block) {
    y += Math.round((rand() - 0.5) * 2) * block * 0.5;
    y = Math.max(base - amplitude, Math.min(base + amplitude * 0.4, y));
    const yy = Math.round(y / (block / 2)) * (block / 2);
    pts.push([x, yy], [x + block, yy]);
  }
  pts.push([W, H]);
  return pts.map(([x, yy]) => `${x},${yy}`).join(' ');
}

function banner(file, theme) {
  const dark = theme === 'dark';
  const rand = rng(dark ? 7 : 11);
  const args = ['-size', `${W}x${H}`];
  args.push(dark ? 'gradient:#140f24-#3b1f78' : 'gradient:#c9b8ff-#fbf8ff');
  const draw = [];
  if (dark) {
    for (let i = 0; i < 140; i++) {
      const x = Math.round(rand() * W);
      const y = Math.round(rand() * H * 0.55);
      const r = rand() < 0.15 ? 3 : 2;
      draw.push(`fill rgba(235,228,255,${(0.35 + rand() * 0.6).toFixed(2)}) rectangle ${x},${y} ${x + r},${y + r}`);
    }
    draw.push('fill #e9e2ff rectangle 1480,110 1570,200');
    draw.push('fill rgba(233,226,255,0.18) rectangle 1455,85 1595,225');
  } else {
    draw.push('fill #fff4d6 rectangle 1470,90 1580,200');
    draw.push('fill rgba(255,244,214,0.35) rectangle 1440,60 1610,230');
    for (let i = 0; i < 6; i++) {
      const x = Math.round(rand() * W);
      const y = Math.round(60 + rand() * 220);
      draw.push(`fill rgba(255,255,255,0.8) rectangle ${x},${y} ${x + 180},${y + 28}`);
      draw.push(`fill rgba(255,255,255,0.8) rectangle ${x + 40},${y - 24} ${x + 130},${y}`);
    }
  }
  const layers = dark
    ? [['#2a1a57', 430, 90, 48], ['#231548', 520, 80, 40], ['#1b1138', 610, 60, 32], ['#120b26', 700, 40, 28]]
    : [['#b49cf5', 430, 90, 48], ['#9c7fe9', 520, 80, 40], ['#7c5cd6', 610, 60, 32], ['#5e3fb8', 700, 40, 28]];
  for (const [color, base, amp, block] of layers) {
    draw.push(`fill ${color} polygon ${ridge(rand, base, amp, block)}`);
  }
  // A few glowing blocks on the nearest ridge.
  for (let i = 0; i < 9; i++) {
    const x = 900 + Math.round(rand() * 1000 / 28) * 28;
    const y = 720 + Math.round(rand() * 2) * 28;
    draw.push(`fill ${dark ? '#9b76ff' : '#ffffff'} rectangle ${x},${y} ${x + 26},${y + 26}`);
  }
  for (const d of draw) args.push('-draw', d);
  args.push('-strip', `PNG24:${file}.png`);
  execFileSync('convert', args);
  execFileSync('convert', [`${file}.png`, '-quality', '82', `${file}.webp`]);
}

function logo() {
  const args = ['-size', '512x512', 'xc:none'];
  const draw = [
    'fill #5b21b6 roundrectangle 24,24 488,488 96,96',
    'fill #7c3aed roundrectangle 24,24 488,456 96,96',
    // A "V" built from blocks.
    'fill #f4efff polygon 120,130 196,130 256,330 316,130 392,130 292,400 220,400',
    'fill #bca6ff polygon 256,330 316,130 392,130 292,400',
    'fill #9b76ff rectangle 232,404 280,428',
  ];
  for (const d of draw) args.push('-draw', d);
  args.push('-strip', 'PNG32:logo.png');
  execFileSync('convert', args);
}

banner('banner-dark', 'dark');
banner('banner-light', 'light');
logo();

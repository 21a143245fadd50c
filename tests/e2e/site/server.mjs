// The stand-in site of the desktop e2e tests: an HTTPS server on loopback
// whose pages use the desktop bridge and report what they saw.
//
//   node server.mjs --host 127.x.y.z --port 443 --cert site-cert.pem --key site-key.pem
//
// It talks with the test over its standard streams, one JSON object a line.
// Out: {"type":"listening"} once it listens, {"type":"request",method,url}
// for every request, {"type":"report",...} for every report of a page.
// In: {"op":"hold"} keeps page requests waiting until {"op":"release"};
// anything else with an "id" is a command for the newest site page (or the
// newest one at the path in "page"), which takes it by polling
// /__standin/next?page=<its path> (site.js).
import { readFileSync } from "node:fs";
import https from "node:https";
import { createInterface } from "node:readline";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const args = new Map();
for (let i = 2; i + 1 < process.argv.length; i += 2) args.set(process.argv[i], process.argv[i + 1]);
const host = args.get("--host");
const port = Number(args.get("--port"));
const here = dirname(fileURLToPath(import.meta.url));
const siteScript = readFileSync(join(here, "site.js"));

// What a client file of the site looks like when it comes from the network
// instead of the application's store: it records its own address. The
// store's copies record their chunk names in self.__standInChunks instead.
const NETWORK_CLIENT_FILE = "(self.__networkFiles = self.__networkFiles || []).push(document.currentScript.src);\n";

const POLL_MS = 15000;

function emit(record) {
  process.stdout.write(JSON.stringify(record) + "\n");
}

const commands = [];
const pollers = [];
let holding = false;
const held = [];

// The newest poller that may take `command`, or -1.
function pollerFor(command) {
  for (let i = pollers.length - 1; i >= 0; i--) if (!command.page || pollers[i].page === command.page) return i;
  return -1;
}

function deliver() {
  for (let i = 0; i < commands.length; ) {
    const at = pollerFor(commands[i]);
    if (at < 0) {
      i++;
      continue;
    }
    const [res] = pollers.splice(at, 1);
    clearTimeout(res.pollTimer);
    res.writeHead(200, { "Content-Type": "application/json", "Cache-Control": "no-store" });
    res.end(JSON.stringify(commands.splice(i, 1)[0]));
  }
}

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
}

function page(url) {
  const path = new URL(url, "https://site.invalid").pathname;
  return `<!doctype html>
<html lang="es">
<head>
<meta charset="utf-8">
<title>Stand-in site ${escapeHtml(path)}</title>
<style>html, body { margin: 0; height: 100%; background: #2e8b57; color: #fff; font: 20px sans-serif; }</style>
<script src="/_next/static/chunks/webpack-4f1c2a9e7b3d.js?dpl=7"></script>
<script src="/_next/static/chunks/main-app-8e0d51c3aa27.js"></script>
<script src="/_next/static/chunks/page-02b7f6d94c18.js#x"></script>
<script src="/_next/static/chunks/missing-0000.js"></script>
</head>
<body>
<h1>Stand-in site</h1>
<p id="path">${escapeHtml(path)}</p>
<script src="/assets/site.js"></script>
</body>
</html>
`;
}

function answer(req, res) {
  const url = req.url;
  const target = new URL(url, "https://site.invalid");
  if (target.pathname === "/__standin/next") {
    res.page = target.searchParams.get("page");
    res.pollTimer = setTimeout(() => {
      const at = pollers.indexOf(res);
      if (at >= 0) pollers.splice(at, 1);
      res.writeHead(204, { "Cache-Control": "no-store" });
      res.end();
    }, POLL_MS);
    res.on("close", () => {
      clearTimeout(res.pollTimer);
      const at = pollers.indexOf(res);
      if (at >= 0) pollers.splice(at, 1);
    });
    pollers.push(res);
    deliver();
    return;
  }
  if (url === "/__standin/report" && req.method === "POST") {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      try {
        emit({ type: "report", ...JSON.parse(body) });
      } catch {
        emit({ type: "report", kind: "unreadable", body });
      }
      res.writeHead(204, { "Cache-Control": "no-store" });
      res.end();
    });
    return;
  }
  // A site page that sends the browser on to `to`.
  if (target.pathname === "/__standin/redirect") {
    res.writeHead(302, { Location: target.searchParams.get("to") || "/", "Cache-Control": "no-store" });
    res.end();
    return;
  }
  if (url === "/assets/site.js") {
    res.writeHead(200, { "Content-Type": "text/javascript", "Cache-Control": "no-store" });
    res.end(siteScript);
    return;
  }
  if (url.startsWith("/_next/static/")) {
    const type = url.includes(".js") ? "text/javascript" : "application/octet-stream";
    res.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
    res.end(NETWORK_CLIENT_FILE);
    return;
  }
  if (url === "/favicon.ico") {
    res.writeHead(404, { "Cache-Control": "no-store" });
    res.end();
    return;
  }
  const send = () => {
    // Pages under /cacheable/ may be kept by the browser (its back/forward
    // cache among others); every other page is never stored.
    const cacheable = target.pathname.startsWith("/cacheable/");
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": cacheable ? "private" : "no-store" });
    res.end(page(url));
  };
  if (holding) held.push(send);
  else send();
}

const server = https.createServer(
  { cert: readFileSync(args.get("--cert")), key: readFileSync(args.get("--key")) },
  (req, res) => {
    emit({ type: "request", method: req.method, url: req.url });
    answer(req, res);
  },
);

// Another origin on the site's address (the same certificate, another port):
// a page of it for child frames of the site's pages, its requests recorded
// with the port.
const OTHER_PORT = 8443;
const other = https.createServer(
  { cert: readFileSync(args.get("--cert")), key: readFileSync(args.get("--key")) },
  (req, res) => {
    emit({ type: "request", method: req.method, url: req.url, port: OTHER_PORT });
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    res.end("<!doctype html><title>other origin</title><p>other origin</p>");
  },
);
other.on("error", (error) => emit({ type: "other-origin-error", message: String(error) }));
other.listen(OTHER_PORT, host);

createInterface({ input: process.stdin }).on("line", (line) => {
  if (line.trim() === "") return;
  const message = JSON.parse(line);
  if (message.op === "hold") {
    holding = true;
  } else if (message.op === "release") {
    holding = false;
    for (const send of held.splice(0)) send();
  } else {
    commands.push(message);
    deliver();
  }
});
process.stdin.on("end", () => process.exit(0));

// A test of this build tree that has just ended may still hold the port for
// a moment: try again for a while before giving up.
let tries = 0;
server.on("error", (error) => {
  if (error.code === "EADDRINUSE" && tries++ < 80) {
    setTimeout(() => server.listen(port, host), 250);
    return;
  }
  emit({ type: "error", message: String(error) });
  process.exit(1);
});
server.listen(port, host, () => emit({ type: "listening", host, port }));

// What any channel that carries JSON text costs inside the page, next to what
// the bare echo's message costs there: for the values of the round-trip
// benchmark, the page's JavaScript times the structured clone that a message
// handler's value goes through (both ways), and the four passes over the text
// of a call and of its reply: JSON.stringify of the call, its UTF-8 writing
// into a reused buffer (TextEncoder.encodeInto), the reply's decoding
// (TextDecoder) and JSON.parse of it. Prints
//   pagetext <size> <clone> <stringify> <encode> <decode> <parse>
// in milliseconds per value (the median of five batches).
#include <cstdio>
#include <string>

#include "floor_page.h"

namespace {

int exit_code = 1;

const std::string kPage = std::string("<!DOCTYPE html><title>page text</title><script>'use strict';\n") +
                          vessmark::bench::kRoundTripText + R"JS(
// [size, values per batch]: batches long enough for the clock's coarse steps.
const plan = [[100, 20000], [10000, 2000], [100000, 200], [1000000, 20], [10000000, 3]];
const encoder = new TextEncoder(), decoder = new TextDecoder();
let sink = 0;
function time(count, step) {
  const batches = [];
  for (let b = 0; b < 5; b++) {
    const t = performance.now();
    for (let i = 0; i < count; i++) step();
    batches.push((performance.now() - t) / count);
  }
  batches.sort((a, b) => a - b);
  return batches[2];
}
const lines = [];
for (const [size, count] of plan) {
  const value = { data: roundTripText(size) };
  const call = JSON.stringify({ id: 1, cmd: 'bench_echo', args: value });
  const reply = '{"id":1,"ok":true,"value":' + JSON.stringify(value) + '}';
  const buffer = new Uint8Array(3 * Math.max(call.length, reply.length) + 64);
  const replyBytes = buffer.slice(0, encoder.encodeInto(reply, buffer).written);
  const clone = time(count, () => { sink += structuredClone(value).data.length; });
  const stringify = time(count, () => {
    sink += JSON.stringify({ id: 1, cmd: 'bench_echo', args: value }).length;
  });
  const encode = time(count, () => { sink += encoder.encodeInto(call, buffer).written; });
  const decode = time(count, () => { sink += decoder.decode(replyBytes).length; });
  const parse = time(count, () => { sink += JSON.parse(reply).value.data.length; });
  lines.push(['pagetext', size, clone, stringify, encode, decode, parse]
               .map((v) => (typeof v === 'number' && !Number.isInteger(v) ? v.toFixed(4) : v)).join(' '));
}
window.webkit.messageHandlers.report.postMessage(sink > 0 ? lines.join('\n') : 'error: nothing measured');
</script>)JS";

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string report = text != nullptr ? text : "";
  g_free(text);
  if (report.rfind("pagetext ", 0) == 0) {
    std::printf("%s\n", report.c_str());
    exit_code = 0;
  } else {
    std::fprintf(stderr, "page text timings failed: %s\n", report.c_str());
  }
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "report");
  g_signal_connect(ucm, "script-message-received::report", G_CALLBACK(on_report), nullptr);
  vessmark::bench::open_floor_page(kPage, ucm);
  gtk_main();
  return exit_code;
}

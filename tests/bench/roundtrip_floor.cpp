// The platform's floor for the round-trip benchmark: a bare WebKitGTK echo.
// A page of a custom scheme posts each value to a script-message handler
// that returns the very value at once (built in the message's own context).
// Prints "roundtrip <size> <ms>" lines and ends.
#include <string>

#include "floor_page.h"

namespace {

// Stays 1 unless on_report receives a report that print_round_trips accepts; main returns it once
// gtk_main ends.
int exit_code = 1;
// Set by main before the page opens, so on_mark always finds the meter that main owns.
vessmark::bench::UiThreadMeter* meter = nullptr;

// Built once and kept for the process. The driver gets three functions that post to the handlers
// main registers; mark posts the pair as an array [size, calls].
const std::string& page() {
  static const std::string html = std::string("<!DOCTYPE html><title>floor</title><script>") +
                                  vessmark::bench::kRoundTripText + vessmark::bench::kRoundTripDriver +
                                  "((v) => window.webkit.messageHandlers.echo.postMessage(v),"
                                  " (t) => window.webkit.messageHandlers.report.postMessage(t),"
                                  " (size, calls) => window.webkit.messageHandlers.mark.postMessage([size, calls]));"
                                  "</script>";
  return html;
}

// The reply is the received value itself, so the page's promise resolves with what it sent, with
// no native work between.
gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

gboolean on_mark(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // Indices 0 and 1 are the [size, calls] array from the page; JS numbers come out as doubles and
  // are cut to long.
  JSCValue* size = jsc_value_object_get_property_at_index(value, 0);
  JSCValue* calls = jsc_value_object_get_property_at_index(value, 1);
  meter->mark(static_cast<long>(jsc_value_to_double(size)), static_cast<long>(jsc_value_to_double(calls)));
  g_object_unref(size);
  g_object_unref(calls);
  // A reply is needed so that the page's `await mark(...)` goes on to the next step.
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

gboolean on_report(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  exit_code = vessmark::bench::print_round_trips(text) ? 0 : 1;
  g_free(text);
  webkit_script_message_reply_return_value(reply, value);
  // Ends gtk_main in main after the reply is queued, so main returns the exit code just set.
  gtk_main_quit();
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "echo", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "report", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "mark", nullptr);
  // The detail after "::" matches the name registered above, so each handler gets only its own
  // messages.
  g_signal_connect(ucm, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::report", G_CALLBACK(on_report), nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::mark", G_CALLBACK(on_mark), nullptr);
  // Its constructor adds a 1 ms timeout to the default main context, which ticks only while
  // gtk_main runs.
  vessmark::bench::UiThreadMeter ui_thread;
  meter = &ui_thread;
  vessmark::bench::open_floor_page(page(), ucm);
  gtk_main();
  return exit_code;
}

// The web-process side of the command channel and of the page scripts' sets
// (see webext_protocol.h): the relay's post function in the isolated world of
// every page's main frame, and the main world's script-set number.
#include "webext/page_channel.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "webext_protocol.h"

namespace vessmark::platform::gtk::webext {
namespace {

constexpr const char* kPageStateKey = "vessmark-page-state";

// What the extension knows about one page.
struct PageState {
  // The script set the main process told this page of; until it does, the
  // page is taken for one created on its own (kOwnScriptSet) unless its
  // document has an opener.
  bool told = false;
  unsigned script_set = kOwnScriptSet;
  // Counts the relays of the main frame's documents: a reply meant for an
  // earlier one is dropped instead of reaching into a document that is gone.
  std::uint64_t relay = 0;
  // The main frame, known from its main world's window object;
  // scripts of the main process run in its current document.
  GWeakRef main_frame;
  PageState() { g_weak_ref_init(&main_frame, nullptr); }
  ~PageState() { g_weak_ref_clear(&main_frame); }
  PageState(const PageState&) = delete;
  PageState& operator=(const PageState&) = delete;
};

PageState& state_of(WebKitWebPage* page) {
  auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), kPageStateKey));
  if (state == nullptr) {
    state = new PageState();
    g_object_set_data_full(G_OBJECT(page), kPageStateKey, state, [](gpointer p) { delete static_cast<PageState*>(p); });
  }
  return *state;
}

// One document's relay: its number, and its calls that wait for an answer.
struct Document {
  std::uint64_t relay = 0;
  std::size_t in_flight = 0;
};

// The post function of one document's relay.
struct Sender {
  GWeakRef page;
  std::shared_ptr<Document> document;
};

// One message on its way; holds the relay's two callbacks. The page is the
// source object of the reply's task, which holds it while the message is
// out: a message costs no weak reference of its own, whose release would
// search all the others.
struct Pending {
  std::shared_ptr<Document> document;
  JSCValue* buffer = nullptr;  // the Uint8Array the message was written from
  JSCValue* answered = nullptr;
  JSCValue* failed = nullptr;
  ~Pending() {
    --document->in_flight;
    g_clear_object(&buffer);
    g_clear_object(&answered);
    g_clear_object(&failed);
  }
};

void call_with(JSCValue* function, JSCValue* argument) {
  if (!jsc_value_is_function(function)) return;
  JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
  g_clear_object(&result);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  auto* page = WEBKIT_WEB_PAGE(source);
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, &error);
  // Called straight from here (no promise): the relay hands the reply to the
  // page in a DOM event, inside this call.
  const bool current = page != nullptr && state_of(page).relay == pending->document->relay;
  if (current && reply != nullptr) {
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
      // Into the buffer the message was written from when the reply fits
      // (the script is done with it by now), else into a new one.
      gsize size = 0;
      const void* bytes = g_variant_get_fixed_array(params, &size, 1);
      JSCValue* target = size <= jsc_value_typed_array_get_length(pending->buffer)
                             ? JSC_VALUE(g_object_ref(pending->buffer))
                             : jsc_value_new_typed_array(jsc_value_get_context(pending->answered),
                                                         JSC_TYPED_ARRAY_UINT8, size);
      gsize room = 0;
      void* into = jsc_value_typed_array_get_data(target, &room);
      if (room >= size && jsc_value_is_function(pending->answered)) {
        if (size > 0) std::memcpy(into, bytes, size);
        JSCValue* result = jsc_value_function_call(pending->answered, JSC_TYPE_VALUE, target, G_TYPE_DOUBLE,
                                                   static_cast<double>(size), G_TYPE_NONE);
        g_clear_object(&result);
      }
      g_object_unref(target);
    }
  } else if (current && error != nullptr &&
             !g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE)) {
    // (A message the main process let go of unanswered comes back
    // "unhandled": that is no answer, and the page hears nothing.)
    JSCValue* text = jsc_value_new_string(jsc_value_get_context(pending->failed), error->message);
    call_with(pending->failed, text);
    g_object_unref(text);
  }
  if (reply != nullptr) g_object_unref(reply);
  if (error != nullptr) g_error_free(error);
  delete pending;
}

// post(bytes, length, answered, failed) in the relay's world: sends the
// first `length` bytes of the Uint8Array `bytes`.
void post(JSCValue* bytes, JSCValue* length, JSCValue* answered, JSCValue* failed, gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8 ||
      !jsc_value_is_number(length))
    return;
  gsize count = 0;
  const void* start = jsc_value_typed_array_get_data(bytes, &count);
  const double wanted = jsc_value_to_double(length);
  if (!(wanted >= 0 && wanted <= static_cast<double>(count))) return;
  const auto size = static_cast<gsize>(wanted);
  if (sender->document->in_flight >= kMaxCallsInFlight) {
    // Answered at once, never dropped: the page hears why.
    JSCValue* text = jsc_value_new_string(jsc_value_get_context(failed), kTooManyCallsText);
    call_with(failed, text);
    g_object_unref(text);
    return;
  }
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&sender->page));
  if (page == nullptr) return;
  // A copy: the script writes its next message into the same buffer.
  GVariant* params = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size > 0 ? start : "", size, 1);
  auto* pending = new Pending();
  pending->document = sender->document;
  ++pending->document->in_flight;
  pending->buffer = JSC_VALUE(g_object_ref(bytes));
  pending->answered = JSC_VALUE(g_object_ref(answered));
  pending->failed = JSC_VALUE(g_object_ref(failed));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kIpcMessage, params), nullptr, on_reply,
                                       pending);
  g_object_unref(page);
}

void on_ipc_world_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  auto* sender = new Sender();
  g_weak_ref_init(&sender->page, page);
  sender->document = std::make_shared<Document>();
  sender->document->relay = ++state_of(page).relay;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(
      context, kIpcPostGlobal, G_CALLBACK(post), sender,
      [](gpointer p) {
        auto* s = static_cast<Sender*>(p);
        g_weak_ref_clear(&s->page);
        delete s;
      },
      G_TYPE_NONE, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kIpcPostGlobal, function);
  g_object_unref(function);
  g_object_unref(context);
}

// Before any script of the new document: its script set, read-only; and
// the frame is noted as the one that the main process's scripts run in.
void on_main_world_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  PageState& state = state_of(page);
  g_weak_ref_set(&state.main_frame, frame);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  double set = state.script_set;
  if (!state.told) {
    // A page opened by another one runs none of its opener's scripts.
    JSCValue* opener = jsc_context_get_value(context, "opener");
    if (opener != nullptr && !jsc_value_is_null(opener) && !jsc_value_is_undefined(opener)) set = kNoScriptSet;
    g_clear_object(&opener);
  }
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* number = jsc_value_new_number(context, set);
  jsc_value_object_define_property_data(global, kScriptSetGlobal, JSC_VALUE_PROPERTY_CONFIGURABLE, number);
  g_object_unref(number);
  g_object_unref(global);
  g_object_unref(context);
}

// Runs the script of a kEvaluateMessage in the main world of the page's
// main frame, then answers.
gboolean evaluate(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) return FALSE;
  gsize size = 0;
  const auto* script = static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1));
  // (A page with no document yet has nothing to run it in.)
  if (auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&state_of(page).main_frame))) {
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* result = jsc_context_evaluate(context, size > 0 ? script : "", static_cast<gssize>(size));
    g_clear_object(&result);
    // A script that throws is done as well; its exception stays in it.
    jsc_context_clear_exception(context);
    g_object_unref(context);
    g_object_unref(frame);
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kEvaluateMessage, nullptr));
  return TRUE;
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEvaluateMessage) == 0) return evaluate(page, message);
  if (g_strcmp0(webkit_user_message_get_name(message), kScriptSetMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE_UINT32)) return FALSE;
  PageState& state = state_of(page);
  state.told = true;
  state.script_set = g_variant_get_uint32(params);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

void start_page_channel(WebKitWebExtension* extension) {
  // Both worlds live as long as the process.
  WebKitScriptWorld* ipc_world = webkit_script_world_new_with_name(kIpcWorld);
  g_signal_connect(ipc_world, "window-object-cleared", G_CALLBACK(on_ipc_world_cleared), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_main_world_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

}  // namespace vessmark::platform::gtk::webext

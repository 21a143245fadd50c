#pragma once
// What the GTK backend and its web-process extension say to each other about
// the command channel and the page scripts. Plain C strings: the extension
// links nothing of the framework.
//
// The channel: the relay runs in the isolated script world kIpcWorld of a
// top-level document. In the main frame of every page the extension gives that
// world the function kIpcPostGlobal(bytes, length, answered, failed), which
// sends the first `length` bytes of the Uint8Array `bytes` as kIpcMessage to
// the page's own webview (so the webview that receives it is the one that
// sent it, whatever the page claims) and calls answered(reply, size) with the
// reply's bytes in the first `size` bytes of the Uint8Array `reply`: `bytes`
// itself when they fit (the message has been sent by then), else a new one.
// A document has at most kMaxCallsInFlight messages out at once. The message's parameters ("ay") are the
// relay's line, and when the relay passes a text a line feed and the text,
// as UTF-8 (the backend's post function writes them); so are the reply's.
//
// Page scripts: webviews opened by another one share its script list (the
// engine hands them the opener's user content). Each webview's main-world
// scripts are therefore wrapped by the backend to run only where
// kScriptSetGlobal, a read-only global of the main world that the extension
// defines before any script of a new document runs, equals the number of the
// webview's script set. A webview created on its own has set 0; a webview
// opened by another is told its own number with kScriptSetMessage ("u").
// Until it is told, a document that has an opener gets kNoScriptSet.
//
// Scripts that the backend runs in a page: kEvaluateMessage ("ay", the
// script's UTF-8 bytes) runs them in the main world of the page's main frame
// and is answered (no parameters) once they have run, whether they threw or
// not. Evaluated here rather than through the engine's own evaluation, whose
// answer brings a JavaScript engine of its own into the main process.
namespace vessmark::platform::gtk::webext {

inline constexpr const char* kIpcWorld = "vessmark-ipc";
inline constexpr const char* kIpcPostGlobal = "__vessmark_post__";
inline constexpr const char* kIpcMessage = "vessmark.ipc";
// Messages of one document that may wait for their answers at once; a
// message past it is answered at once with failed(kTooManyCallsText).
inline constexpr unsigned kMaxCallsInFlight = 1024;
inline constexpr const char* kTooManyCallsText = "Too many desktop calls are waiting for an answer";

inline constexpr const char* kScriptSetGlobal = "__vessmark_script_set__";
inline constexpr const char* kScriptSetMessage = "vessmark.script-set";
inline constexpr unsigned kOwnScriptSet = 0;
inline constexpr long kNoScriptSet = -1;

inline constexpr const char* kEvaluateMessage = "vessmark.evaluate";

}  // namespace vessmark::platform::gtk::webext

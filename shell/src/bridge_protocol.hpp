#pragma once
// The messages the two halves of the command bridge exchange: the UI process (wkg.bridge.cpp) and
// the web extension in each web process (shell/webext). Both include this one header, so a change
// of shape is made once. Bodies are GVariants of the types named beside each message.
namespace shell::bridge_protocol {

// web process -> UI process, one call, answered by `reply` (reply_type):
// (ay address, ay origin, ay command, t document, b bytes?, ay payload)
inline constexpr const char* invoke_message = "shell-bridge:invoke";
inline constexpr const char* invoke_type = "(ayayaytbay)";
// web process -> UI process, calls started together, each with the token a late answer names;
// answered by `reply` (batch_reply_type): one (b answered, b ok, ay json) per call, in order.
inline constexpr const char* batch_message = "shell-bridge:invoke-batch";
inline constexpr const char* batch_type = "a(ayayaytbayt)";
inline constexpr const char* reply_message = "shell-bridge:reply";
inline constexpr const char* reply_type = "(bay)";
inline constexpr const char* batch_reply_type = "a(bbay)";
// UI process -> every web process: the answer to a call of a batch that settled after the batch's
// reply: (t token, t document, b ok, ay json).
inline constexpr const char* late_reply_message = "shell-bridge:late-reply";
inline constexpr const char* late_reply_type = "(ttbay)";
// UI process -> web page: an event for a listener of a document: (t document, t callback, ay json).
inline constexpr const char* event_message = "shell-bridge:event";
inline constexpr const char* event_type = "(ttay)";
// web process -> UI process: a document is gone for good: (t document).
inline constexpr const char* gone_message = "shell-bridge:gone";
inline constexpr const char* gone_type = "(t)";

}  // namespace shell::bridge_protocol

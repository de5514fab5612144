#pragma once

// The start-up scripts of a web view, injected at document start in every frame, in order.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::webview {

// "Object.freeze(Object.prototype);"
std::string_view freeze_prototype_script();

// Defines window.vorlanBridge with invoke(cmd, args), which POSTs to the bridge (protocol.h) with
// the invocation key and returns a promise of the reply value, rejected with the rejection value.
// `args` that is an ArrayBuffer or a typed array goes as raw bytes, anything else as JSON (an
// absent `args` as {}); when members of the arguments object are byte arrays of kFrameMinBytes
// elements or more, the body is framed (frame.h) with those arrays as bytes. A typed array inside
// the arguments, which no command takes, is written as the object of its first element alone, so
// that its size costs nothing before the command refuses it. A framed reply is
// turned back into the value its JSON would have given. The key is held in a closure that page
// script cannot read.
std::string bridge_script(std::string_view invoke_key);

// The scripts in the order they run: the freeze script when `freeze_prototype` (an empty text in
// its place otherwise), the bridge script, the global API scripts, then the plugin scripts.
std::vector<std::string> compose_init_scripts(bool freeze_prototype, std::string_view invoke_key,
                                              std::span<const std::string> global_api_scripts,
                                              std::span<const std::string> plugin_scripts);

}  // namespace vorlan::webview

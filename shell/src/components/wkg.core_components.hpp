#pragma once
// The core components that read the engine's web views and their windows.
#include "../wkg.bridge.hpp"
#include "core_components_internal.hpp"

namespace shell::detail {

Component webview_component(GtkBridge& bridge);
Component window_component(GtkBridge& bridge);

}  // namespace shell::detail

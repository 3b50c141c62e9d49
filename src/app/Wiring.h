#pragma once

namespace qjhs {
class Session;
}

namespace app {

// The one place that knows which window opens which: every window is made with the session it
// needs, and what it asks for (the splash's main window, the lock's password change, ...) is
// answered here.
void wireWindows(qjhs::Session& session);

} // namespace app

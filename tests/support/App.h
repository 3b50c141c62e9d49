#pragma once

#include "ScriptedUi.h"
#include "account/qjhs.h"
#include "app/Wiring.h"

namespace testing {

struct SessionHolder {
    qjhs::Session session;
};

// The program as a test runs it: one session, message boxes and dialogs answered from a script,
// and the windows made and wired as the program makes them. The windows go before the session.
struct App : SessionHolder, ScriptedUi {
    App() { app::wireWindows(session); }
    // Every window goes; the next ones are made afresh, as at a new start in the same session.
    void restart()
    {
        toolkit::Windows::instance().reset();
        app::wireWindows(session);
    }
};

} // namespace testing

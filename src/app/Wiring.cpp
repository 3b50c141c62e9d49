/*
 * Registers a factory for each window type with the window registry. Each factory makes its window
 * with the session and connects the window's request signals to showing or unloading other windows
 * through the registry. The lambdas hold the session and the registry by reference, so the session
 * must outlive every window made, as main arranges by resetting the windows before the session
 * ends.
 */
#include "Wiring.h"

#include "account/Fordl.h"
#include "account/Forgl.h"
#include "account/Forxg.h"
#include "account/frmSplash.h"
#include "lock/forlock.h"
#include "main/Formwl.h"
#include "update/FrmUpDate.h"

namespace app {

using toolkit::Windows;

void wireWindows(qjhs::Session& session)
{
    Windows& windows = Windows::instance();
    windows.setFactory<Fordl>([&session, &windows] {
        auto* login = new Fordl(session);
        // A successful sign-in leads to the splash, and the splash in turn leads to the main
        // window.
        QObject::connect(login, &Fordl::signedIn, &windows, [&windows] { windows.show<frmSplash>(); });
        QObject::connect(login, &Fordl::registrationWanted, &windows, [&windows] { windows.show<Forgl>(); });
        return login;
    });
    windows.setFactory<frmSplash>([&session, &windows] {
        auto* splash = new frmSplash(session);
        QObject::connect(splash, &frmSplash::mainWindowWanted, &windows, [&windows] { windows.show<Formwl>(); });
        return splash;
    });
    windows.setFactory<Forgl>([&session, &windows] {
        auto* registration = new Forgl(session);
        // The folder lock goes with a completed registration (it is not open then).
        QObject::connect(registration, &Forgl::registered, &windows, [&windows] { windows.unload<forlock>(); });
        return registration;
    });
    windows.setFactory<Formwl>([&session, &windows] {
        auto* main = new Formwl(session);
        QObject::connect(main, &Formwl::folderLockWanted, &windows, [&windows] { windows.show<forlock>(); });
        QObject::connect(main, &Formwl::updateWanted, &windows, [&windows] { windows.show<FrmUpDate>(); });
        return main;
    });
    // The folder lock is made without the session; it only asks for the password change.
    windows.setFactory<forlock>([&windows] {
        auto* lock = new forlock();
        QObject::connect(lock, &forlock::passwordChangeWanted, &windows, [&windows] { windows.show<Forxg>(); });
        return lock;
    });
    // The password change window asks for nothing further, so no signal is connected.
    windows.setFactory<Forxg>([&session] { return new Forxg(session); });
}

} // namespace app

/*
 * Supports tests that drive the toolkit's message boxes and dialogs. ScriptedUi switches both to
 * scripted answers for its lifetime and resets the window registry at both ends. ok() and yesNo()
 * build the records that tests compare with shown(), and toString lets QTest print a ShownMessage
 * readably when a comparison fails.
 */
#pragma once

#include "toolkit/Dialogs.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Windows.h"

#include <QTest>

namespace testing {

// While it lives, message boxes and dialogs are answered from a script and recorded, and the
// window registry starts empty.
struct ScriptedUi {
    ScriptedUi()
    {
        // The registry is reset on entry and again on exit, so windows of an earlier test or of
        // this one do not carry over.
        toolkit::Windows::instance().reset();
        toolkit::MessageBox::startScript();
        toolkit::Dialogs::startScript();
    }
    ~ScriptedUi()
    {
        toolkit::Windows::instance().reset();
        toolkit::MessageBox::stopScript();
        toolkit::Dialogs::stopScript();
    }
    // A copy's destructor would stop the scripts while the original still expects them.
    ScriptedUi(const ScriptedUi&) = delete;
    ScriptedUi& operator=(const ScriptedUi&) = delete;

    void answer(toolkit::Answer a) { toolkit::MessageBox::queueAnswer(a); }
    void pick(const std::optional<QString>& path) { toolkit::Dialogs::queueAnswer(path); }
    QList<toolkit::ShownMessage> shown() { return toolkit::MessageBox::takeShown(); }
};

inline toolkit::ShownMessage ok(
    const QString& text, toolkit::Icon icon = toolkit::Icon::None, const QString& title = toolkit::kApplicationTitle)
{
    return {text, toolkit::Buttons::Ok, icon, title};
}

inline toolkit::ShownMessage yesNo(const QString& text, toolkit::Icon icon, const QString& title)
{
    return {text, toolkit::Buttons::YesNo, icon, title};
}

} // namespace testing

namespace toolkit {
inline char* toString(const ShownMessage& m)
{
    // The list is indexed by the icon's integer value, so its order follows toolkit::Icon.
    const char* icons[] = {"none", "stop", "warning", "information", "question"};
    return QTest::toString(
        QStringLiteral("[%1] %2 (%3, %4)")
            .arg(m.title, m.text, m.buttons == Buttons::Ok ? QStringLiteral("OK") : QStringLiteral("Yes/No"),
                QString::fromLatin1(icons[int(m.icon)])));
}
} // namespace toolkit

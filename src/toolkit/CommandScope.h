#pragma once

#include "Windows.h"

#include <QObject>
#include <QStringList>

namespace toolkit {

// While a command runs it is the program's one conversation. No window takes input from the
// user but the command's own (of the named classes) and its boxes and dialogs: clicks, keys,
// wheel turns and menus elsewhere are swallowed, while every window still paints, moves and
// resizes. A window unload or the end of the program asked for meanwhile happens once the
// command has ended, so that nothing its waits run destroys what it still uses.
class CommandScope : public QObject {
public:
    explicit CommandScope(const QStringList& ownWindows);
    ~CommandScope() override;
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Holds every window but the command's own: those take input, the held ones do not.
    UnloadHold m_hold;
};

} // namespace toolkit

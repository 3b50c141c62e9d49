// The toolbar and the file menu of the main window: both start the same commands.
#include "main/Formwl.h"

#include "lock/forlock.h"
#include "platform/Clock.h"

void Formwl::Toolbar1_ButtonClick(int index)
{
    StartTime = platform::Clock::timeOfDay();
    // Let the window repaint before a command that may block it.
    toolkit::doEvents();
    switch (index) {
    case 1:
        storeFile();
        break;
    case 2:
        downloadFile(Entry::Toolbar);
        break;
    case 3:
        toolbarSearch();
        break;
    case 4:
        sharePublicly();
        break;
    case 5:
        shareWithUser();
        break;
    case 6:
        toolkit::Windows::instance().show<forlock>();
        break;
    case 7:
        deleteFile(Entry::Toolbar);
        break;
    default:
        break;
    }
}

void Formwl::a1_Click()
{
    StartTime = platform::Clock::timeOfDay();
    storeFile();
}

void Formwl::a2_Click()
{
    downloadFile(Entry::Menu);
}

void Formwl::a3_Click()
{
    deleteFile(Entry::Menu);
}

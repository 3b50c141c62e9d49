#include "mconn.h"

#include "toolkit/MessageBox.h"
#include "toolkit/Windows.h"

namespace mconn {

// The catalogue is tried first; only when that fails is the message shown and the program ended
// through the window registry.
bool OpenCatalogue(QWidget* owner, qjhs::Session& session)
{
    if (session.openCatalogue())
        return true;
    toolkit::MessageBox::show(owner, kUnreachableMessage, toolkit::Buttons::Ok, toolkit::Icon::Information);
    toolkit::Windows::instance().end();
    return false;
}

} // namespace mconn

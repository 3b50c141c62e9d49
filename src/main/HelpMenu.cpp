// The menu commands that lead out of the file store: update, feedback mail, home page.
#include "Formwl.h"

#include "platform/Configuration.h"
#include "platform/Shell.h"
#include "update/FrmUpDate.h"

using namespace Qt::StringLiterals;
using platform::Configuration;

void Formwl::sj_Click()
{
    toolkit::Windows::instance().show<FrmUpDate>();
}

void Formwl::em_Click()
{
    toolkit::openThroughDesktop(QUrl(u"mailto:"_s + Configuration::value(Configuration::Key::SupportMailbox)));
}

void Formwl::gy_Click()
{
    toolkit::openThroughDesktop(QUrl(Configuration::value(Configuration::Key::HomePage)));
}

// The menu commands that lead out of the file store: update, feedback mail, home page.
#include "Formwl.h"

#include "platform/Configuration.h"
#include "toolkit/Shell.h"

using namespace Qt::StringLiterals;
using platform::Configuration;

void Formwl::sj_Click()
{
    Q_EMIT updateWanted();
}

void Formwl::em_Click()
{
    toolkit::openThroughDesktop(QUrl(u"mailto:"_s + Configuration::value(Configuration::Key::SupportMailbox)));
}

void Formwl::gy_Click()
{
    toolkit::openThroughDesktop(QUrl(Configuration::value(Configuration::Key::HomePage)));
}

// The menu commands that lead out of the file store: update, feedback mail, home page.
#include "Formwl.h"

#include "platform/Configuration.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Shell.h"

using namespace Qt::StringLiterals;
using platform::Configuration;

void Formwl::sj_Click()
{
    // Only emits the signal; whatever connects to it opens the update window.
    Q_EMIT updateWanted();
}

void Formwl::em_Click()
{
    const QString mailbox = Configuration::value(Configuration::Key::SupportMailbox);
    // If no mail program opens, the message shows the configured address so the user can write to
    // it directly.
    if (!toolkit::openThroughDesktop(QUrl(u"mailto:"_s + mailbox)))
        toolkit::MessageBox::show(this, u"无法打开邮件程序，请直接写信到 %1"_s.arg(mailbox), toolkit::Buttons::Ok,
            toolkit::Icon::Warning, toolkit::kSystemTitle);
}

void Formwl::gy_Click()
{
    const QString homePage = Configuration::value(Configuration::Key::HomePage);
    // If the desktop cannot open the configured home page, the message names that address.
    if (!toolkit::openThroughDesktop(QUrl(homePage)))
        toolkit::MessageBox::show(this, u"无法打开网页 %1：桌面没有可以打开它的程序"_s.arg(homePage),
            toolkit::Buttons::Ok, toolkit::Icon::Warning, toolkit::kSystemTitle);
}

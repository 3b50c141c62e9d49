/*
 * Holds what the file commands share: a channel made on first use for the session's account and
 * kept while this object lives, boxes titled with the system's name, and the wiring of progress to
 * the bar. transferring() connects one TransferProgress to the channel and to the bar for the span
 * of a single transfer. followOnBar() makes the bar follow several sessions and returns the poll a
 * batch waits with. abandon() cancels whichever single transfer is running.
 */
#include "FileCommands.h"

#include "ForBar.h"
#include "FtpChannel.h"
#include "TransferProgress.h"
#include "TransferRules.h"
#include "platform/Clock.h"
#include "platform/Configuration.h"
#include "toolkit/MessageBox.h"

#include <QCoreApplication>
#include <QPointer>

namespace transfer {

using namespace Qt::StringLiterals;

FileCommands::FileCommands(qjhs::Session& session, FileView& view)
    : m_session(session)
    , m_view(view)
{
}

FileCommands::~FileCommands() = default;

wl::FtpChannel& FileCommands::channel()
{
    if (!m_channel)
        m_channel = std::make_unique<wl::FtpChannel>(wl::FtpAccount::forSession(m_session));
    return *m_channel;
}

bool FileCommands::nameTravels(const QString& name)
{
    const std::optional<QString> refused = channel().nameRefusal(name);
    if (refused)
        tell(toolkit::Icon::Stop, *refused);
    // True when the channel does not refuse the name; a refusal is shown before false is returned.
    return !refused;
}

bool FileCommands::severalSelected()
{
    if (m_view.selectedFileNames().size() < 2)
        return false;
    tell(toolkit::Icon::Information, u"请只选择一个文件。"_s);
    // True means the user has been told, and the caller should stop.
    return true;
}

void FileCommands::tell(toolkit::Icon icon, const QString& text)
{
    toolkit::MessageBox::show(owner(), text, toolkit::Buttons::Ok, icon, toolkit::kSystemTitle);
}

void FileCommands::tellDuration(const QString& message)
{
    toolkit::MessageBox::show(owner(), message.arg(elapsedSeconds(StartTime, platform::Clock::timeOfDay())));
}

void FileCommands::abandon()
{
    m_abandoned = true;
    // m_progress is set only inside transferring. Between transfers, abandon only sets the flag
    // that later checks read.
    if (m_progress)
        m_progress->cancel();
}

ForBar* FileCommands::showProgressWindow()
{
    // The bar is loaded first, so its window exists to be kept above the owner before it shows.
    toolkit::keepAbove(toolkit::Windows::instance().load<ForBar>(), owner());
    return toolkit::Windows::instance().show<ForBar>();
}

bool FileCommands::transferring(qint64 total, const std::function<void()>& steps)
{
    TransferProgress progress;
    // The progress lives on this stack frame. Both m_progress and the channel's pointer are
    // cleared before returning, so neither refers to it afterwards.
    m_progress = &progress;
    channel().setProgress(&progress);
    const QPointer<ForBar> bar = showProgressWindow();
    if (bar) {
        bar->beginTransfer(total, [&progress] { progress.cancel(); });
        QObject::connect(&progress, &TransferProgress::progressed, bar, &ForBar::showProgress);
        QObject::connect(&progress, &TransferProgress::retrying, bar, &ForBar::showRetry);
    }
    steps();
    if (bar)
        bar->endTransfer();
    channel().setProgress(nullptr);
    m_progress = nullptr;
    // The result is true when the bar's cancel or abandon() cancelled the progress.
    return progress.cancelled();
}

int FileCommands::sessionsForSeveral()
{
    return qMax(1, platform::Configuration::intValue(platform::Configuration::Key::FtpTransfers));
}

std::function<bool()> FileCommands::followOnBar(
    const std::vector<const TransferProgress*>& sessions, qint64 total, bool& stopped)
{
    if (ForBar* bar = showProgressWindow()) {
        bar->setLinePrefix({});
        // The bar's cancel sets the caller's stopped flag, which the returned poll also reads, so
        // that flag must outlive the batch.
        bar->beginTransfer(total, [&stopped] { stopped = true; });
        bar->followSessions(sessions);
    }
    return [this, &stopped] {
        // Each poll runs events for up to 10 ms, then says whether the batch should stop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return stopped || m_abandoned;
    };
}

} // namespace transfer

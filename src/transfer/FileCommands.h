#pragma once

#include "FileView.h"
#include "ForBar.h"
#include "account/qjhs.h"
#include "toolkit/CommandScope.h"
#include "toolkit/MessageBox.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <vector>

namespace wl {
class FtpChannel;
}

namespace transfer {

class TransferProgress;

// The file commands of the main window: store, download, delete, search and the two shares.
// The toolbar and the file menu call them; they reach the window through its FileView.
class FileCommands {
public:
    FileCommands(qjhs::Session& session, FileView& view);
    ~FileCommands();

    // The command's entry: the toolbar and the file menu differ in a text or a test.
    enum class Entry { Toolbar, Menu };

    void store();
    // Files dropped on the list: stored as if chosen in the store's dialog; folders are refused.
    void storeDropped(const QStringList& paths);
    void download(Entry entry);
    void remove(Entry entry);
    void search(const QString& emptyKeywordMessage, const SearchLayout& layout);
    void sharePublicly();
    void shareWithUser();

    // Whether a command is running: its window starts no other one meanwhile.
    bool busy() const { return m_running; }
    // The window is going: a running transfer stops at once, and its command ends without a word.
    void abandon();

    // When the command started, as a time of day.
    QTime StartTime;
    // The file confirmed in the last store dialog of this window.
    QString StoreFileName;
    // The seconds that prefix the last stored name.
    QString StoredNamePrefix;

    // The FTP channel, created on first use and shared by all transfer commands.
    wl::FtpChannel& channel();

private:
    QWidget* owner() { return m_view.ownerWindow(); }
    // The progress window, shown above the window it belongs to.
    ForBar* showProgressWindow();
    // Marks a command as running for as long as it lives.
    class Running;
    // A name that has no form in the server's encoding is refused before connecting. True when
    // it fits; otherwise the user has been told.
    bool nameTravels(const QString& name);
    // The store's remark and folder are there, and the folder takes files; else the user is told.
    bool storePlaceChosen();
    // The file in StoreFileName, with its boxes.
    void storeOne();
    // Several files, one after the other in one session, with a box before and one after.
    void storeSeveral(const QStringList& paths);
    static QString storeFailureText(const files::StoreFailure& failure);
    void downloadSeveral(const QStringList& names);
    void removeSeveral(const QStringList& names, Entry entry);
    // The shares take one file: several selected are refused with a word. True when refused.
    bool severalSelected();
    // A box with the system's own title, OK and that icon.
    void tell(toolkit::Icon icon, const QString& text);
    // The message with its %1 the seconds since StartTime ("此次存储耗时%1秒！").
    void tellDuration(const QString& message);
    // Runs the transfer steps of a command on the channel: the progress window follows them and
    // can cancel them. True when they were cancelled.
    bool transferring(qint64 total, const std::function<void()>& steps);
    // The FTP sessions that several files move on at once (ftp/transfers).
    static int sessionsForSeveral();
    // The progress window over the bytes of files moving on several sessions at once; its cancel
    // sets `stopped`. What a wait for those sessions asks every few milliseconds comes back: the
    // window's events run, and a cancel or a window that goes ends the wait.
    std::function<bool()> followOnBar(
        const std::vector<const TransferProgress*>& sessions, qint64 total, bool& stopped);

    qjhs::Session& m_session;
    FileView& m_view;
    std::unique_ptr<wl::FtpChannel> m_channel;
    bool m_running = false;
    bool m_abandoned = false;
    TransferProgress* m_progress = nullptr;
};

// While a command runs, no window but its progress window and its boxes takes input: nothing
// else starts while it waits for a transfer, windows still paint, and a window that would go
// meanwhile (the main window with this object among them) goes once the command has ended.
class FileCommands::Running {
public:
    explicit Running(FileCommands& commands)
        : m_commands(commands)
        , m_scope({QString::fromLatin1(ForBar::staticMetaObject.className())})
    {
        m_commands.m_running = true;
        m_commands.m_abandoned = false;
    }
    ~Running() { m_commands.m_running = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    FileCommands& m_commands;
    toolkit::CommandScope m_scope;
};

} // namespace transfer

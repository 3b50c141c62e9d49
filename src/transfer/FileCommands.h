#pragma once

#include "FileView.h"
#include "account/qjhs.h"

#include <QString>
#include <QTime>

#include <memory>

namespace wl {
class FtpChannel;
}

namespace transfer {

// The file commands of the main window: store, download, delete, search and the two shares.
// The toolbar and the file menu call them; they reach the window through its FileView.
class FileCommands {
public:
    FileCommands(qjhs::Session& session, FileView& view);
    ~FileCommands();

    // The command's entry: the toolbar and the file menu differ in a text or a test.
    enum class Entry { Toolbar, Menu };

    void store();
    void download(Entry entry);
    void remove(Entry entry);
    void search(const QString& emptyKeywordMessage, const SearchLayout& layout);
    void sharePublicly();
    void shareWithUser();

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

    qjhs::Session& m_session;
    FileView& m_view;
    std::unique_ptr<wl::FtpChannel> m_channel;
};

} // namespace transfer

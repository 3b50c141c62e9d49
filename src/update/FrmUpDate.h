#pragma once

#include "toolkit/Windows.h"

#include <memory>

class HttpTransfer;
class QLabel;
class QProgressBar;
namespace platform {
class ReplacingFile;
}

// Downloads the current release archive into the program's folder, showing the progress.
class FrmUpDate : public toolkit::Form {
    Q_OBJECT
public:
    FrmUpDate();
    ~FrmUpDate() override;

    void Form_Load() override;
    void Inet1_StateChanged(int state);

    QProgressBar* ProgressBar1;
    QLabel* Label1;
    HttpTransfer* Inet1;
    qint32 ExpectedLength = 0;

    // The archive's URL on the configured web host, and where it is saved.
    static QString archiveUrl();
    static QString archivePath();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void saveArchive();
    void showChunk(qint32 chunks);
    // True when no key is configured, or when the archive's signature verifies with it.
    bool signatureHolds();
    void warn(const QString& text);
    // The disk, not the server, refused the archive.
    void saveFailed(const QString& reason);

    // The archive as it arrives, under a temporary name beside its place.
    std::unique_ptr<platform::ReplacingFile> m_archive;
    // The archive's detached signature, fetched once the archive is in.
    HttpTransfer* m_signature = nullptr;
    bool m_closing = false;
    bool m_saving = false;
    // The archive is kept: the closing connection's states, which may come while the completion
    // message shows, leave the last chunk's text on screen.
    bool m_kept = false;
};

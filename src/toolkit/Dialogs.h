#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace toolkit {

// The platform's file and folder pickers. A test queues the answers (a path, or nothing for a
// cancel) and no dialog opens.
class Dialogs {
public:
    static std::optional<QString> openFile(QWidget* parent, const QString& filter);
    // Several files at once; empty for a cancel. A scripted answer is a list of paths.
    static QStringList openFiles(QWidget* parent, const QString& filter);
    static std::optional<QString> browseForFolder(QWidget* parent, const QString& title);

    static void startScript();
    static void queueAnswer(const std::optional<QString>& answer);
    static void queueFiles(const QStringList& answer);
    static void stopScript();
};

} // namespace toolkit

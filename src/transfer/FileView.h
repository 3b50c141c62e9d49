#pragma once

#include "Files.h"

#include <QString>

#include <optional>

class QWidget;

namespace transfer {

// How a search lays out its results: column widths in twips, header pictures, and whether the
// status bar reports the count.
struct SearchLayout {
    int widths[4];
    bool headerImages;
    bool reportsCount;
};

// What the file commands need of the window they run in: what is selected and typed, and the
// places where they show results.
class FileView {
public:
    virtual ~FileView() = default;

    // The window that owns the commands' boxes and dialogs.
    virtual QWidget* ownerWindow() = 0;
    // Text of the folder tree's selected node; nothing when no node is selected.
    virtual std::optional<QString> selectedFolder() const = 0;
    // The folder the last tree click recorded, and its full path.
    virtual QString currentFolderName() const = 0;
    virtual QString currentFolderPath() const = 0;
    // Text of the file list's selected item, empty when none is selected.
    virtual QString selectedFileName() const = 0;
    // Texts of every selected item, in the list's order.
    virtual QStringList selectedFileNames() const = 0;
    // The input box below the folder buttons: remark or recipient.
    virtual QString remark() const = 0;
    virtual void clearRemark() = 0;
    // The keyword box of the search.
    virtual QString keyword() const = 0;
    // Whether the file list shows search results (public files), not a folder's files.
    virtual bool showsSearchResults() const = 0;

    // Shows the file list in place of the picture.
    virtual void showFileList() = 0;
    // Fills the file list with search results; a failed search leaves it empty.
    virtual void showSearchResults(const Result<QList<files::Entry>>& found, const SearchLayout& layout) = 0;
    virtual void setStatusText(const QString& text) = 0;
    // After a command changed the catalogue: the selected folder is listed again, as a click does.
    virtual void relistCurrentFolder() = 0;
    // After a delete: the folder is listed again, or the file leaves the search results.
    virtual void forgetDeletedFile() = 0;
    // The same after several deletes.
    virtual void forgetDeletedFiles(const QStringList& names) = 0;
};

} // namespace transfer

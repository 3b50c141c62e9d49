#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn in code so that they scale and need no image files; the program's
// icon is the one the desktop entry installs.
namespace artwork {

QIcon programIcon();
QPixmap splashBackground(QSize size);
QPixmap splashEmblem();
QPixmap mainBackground();

// Toolbar pictures 1 to 7: store, download, search, public share, share with a user, lock, delete.
QPixmap toolbarPicture(int index);
// Tree pictures 1 to 5: new folder, folder, sub-folder, account, open folder.
QPixmap treePicture(int index);
// List item pictures 1 and 2.
QPixmap listPicture(int index);
// Column header pictures 1 to 4: file, size, date, remark.
QPixmap headerPicture(int index);

} // namespace artwork

#pragma once

#include "ResizeRule.h"
#include "platform/Catalogue.h"
#include "platform/Windows.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QTime>

#include <memory>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
namespace wl {
class FtpChannel;
}

// The main window: folder tree, file list, folder commands and the file commands.
class Formwl : public toolkit::Form {
    Q_OBJECT
public:
    Formwl();
    ~Formwl() override;

    void Form_Load() override;
    void Form_Unload() override;
    void Form_Resize();

    // Folder tree and browsing
    void AddRootNode(const QString& parentKey, const QString& folderNumber, const QString& text);
    void AddChildNode(const QString& parentKey, const QString& key, const QString& text);
    void TV_Click();
    void TV_NodeClick(QTreeWidgetItem* node);
    void TV_MouseUp(int button, const QPoint& globalPosition);
    void listrec(catalogue::Recordset& rs, QTreeWidget* lv);
    // After a command changed the catalogue: the selected folder is listed again, as a click does.
    void relistCurrentFolder();

    // Folder commands
    void Command1_Click();
    void Command3_Click();
    void Command4_Click();
    void dkd_Click();
    void xkd_Click();

    // Help menu
    void sj_Click();
    void em_Click();
    void gy_Click();

    // File commands
    void Toolbar1_ButtonClick(int index);
    void a1_Click();
    void a2_Click();
    void a3_Click();
    void Command2_Click();

    // Entry points of the commands that the toolbar and the file menu share.
    enum class Entry { Toolbar, Menu };
    void storeFile();
    void downloadFile(Entry entry);
    void deleteFile(Entry entry);
    void forgetDeletedFile();
    void toolbarSearch();
    void sharePublicly();
    void shareWithUser();
    // How the two search entries lay out their results.
    struct SearchLayout {
        int widths[4];
        bool headerImages;
        bool reportsCount;
    };
    void searchPublicFiles(const QString& emptyKeywordMessage, const SearchLayout& layout);
    // The FTP channel, created on first use and shared by all transfer commands.
    wl::FtpChannel& channel();

    // Tree node helpers
    QTreeWidgetItem* selectedNode() const;
    QString nodeKey(const QTreeWidgetItem* node) const;
    QString nodeFullPath(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* nodeByKey(const QString& key) const;
    int nodeIndex(const QTreeWidgetItem* node) const;
    // Text of the file list's selected item, empty when none is selected.
    QString selectedFileName() const;

    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);
    const MainLayout& layoutTwips() const { return m_layout; }
    // Lets the user set the left pane's width by dragging the divider.
    void setLeftPaneWidth(int twips);

    // Controls
    QMenuBar* menuBar;
    QMenu* mnuPopUp;
    QAction* a1;
    QAction* a2;
    QAction* a3;
    QMenu* gl;
    QAction* dkd;
    QAction* xkd;
    QAction* sj;
    QAction* em;
    QAction* gy;
    QWidget* clientArea;
    QFrame* CoolBar1;
    QFrame* Picture2;
    QFrame* Line6;
    QFrame* Line4;
    QToolBar* Toolbar1;
    QFrame* Picture1;
    QLineEdit* Text2;
    QPushButton* Command2;
    QTreeWidget* TV;
    QPushButton* Command3;
    QPushButton* Command4;
    QPushButton* Command1;
    QLineEdit* Text1;
    QFrame* Picture5;
    QFrame* Picture3;
    QTreeWidget* LV;
    QLabel* Image2;
    QFrame* StatusBar1;
    QLabel* StatusPanels[2];
    QList<QPixmap> ImageList1;
    QList<QPixmap> ImageList3;
    QList<QPixmap> ImageList4;
    QList<QPixmap> ImageList5;

    // State
    QString CurrentFolderName;
    qint16 SelectedNodeIndex = 0;
    QTime StartTime;
    QString StoreFileName;
    QString StoredNamePrefix;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildControls();
    void applyLayout();
    void addFolderNode(QTreeWidgetItem* parent, const QString& key, const QString& text, int image, int selectedImage);
    void createTopLevelFolder(const QString& emptyNameMessage, const QString& successMessage);
    void createSubFolder(const QString& emptyNameMessage, const QString& successMessage);
    void showSearchResults(catalogue::Recordset& rs, const int widths[4], bool headerImages);
    // The four columns of the file list: 文件, 大小, 存储时间, 备注, widths in twips.
    void setFileListHeaders(QTreeWidget* lv, const int widths[4], bool headerImages);

    MainLayout m_layout;
    QHash<QString, QTreeWidgetItem*> m_nodesByKey;
    QList<QTreeWidgetItem*> m_nodes;
    std::unique_ptr<wl::FtpChannel> m_channel;
    int m_dragStartX = -1;
};

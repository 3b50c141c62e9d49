#pragma once

#include "ResizeRule.h"
#include "account/qjhs.h"
#include "toolkit/Windows.h"
#include "transfer/FileCommands.h"
#include "transfer/FileView.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QUrl>

#include <functional>
#include <optional>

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
// The main window: folder tree, file list and folder commands; its toolbar and file menu start the
// file commands.
class Formwl : public toolkit::Form, private transfer::FileView {
    Q_OBJECT
public:
    explicit Formwl(qjhs::Session& session);
    ~Formwl() override;

    void Form_Load() override;
    // The signed-in user's folder tree and level, built from the catalogue (the load does it once).
    void loadFolderTree();
    // F5: the tree and the selected folder's list read again from the catalogue, so that folders
    // and files another client made appear; the selected folder stays selected while it stands.
    void reloadFromCatalogue();
    void Form_Unload() override;
    void Form_Resize();

    // Folder tree and browsing
    void AddRootNode(const QString& parentKey, const QString& folderNumber, const QString& text);
    void AddChildNode(const QString& parentKey, const QString& key, const QString& text);
    void TV_Click();
    void TV_NodeClick(QTreeWidgetItem* node);
    void TV_MouseUp(int button, const QPoint& globalPosition);
    void listrec(const QList<files::Entry>& rows, QTreeWidget* lv);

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
    // Files dropped on the file list: stored into the selected folder as if chosen to store.
    void LV_Drop(const QList<QUrl>& urls);

    // The file commands that the toolbar and the file menu start.
    transfer::FileCommands& files() { return m_files; }

    // Tree node helpers
    QTreeWidgetItem* selectedNode() const;
    QString nodeKey(const QTreeWidgetItem* node) const;
    QString nodeFullPath(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* nodeByKey(const QString& key) const;
    int nodeIndex(const QTreeWidgetItem* node) const;
    // Text of the file list's selected item, empty when none is selected.
    QString selectedFileName() const override;
    QStringList selectedFileNames() const override;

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

Q_SIGNALS:
    // Toolbar button 6 and the menu command "升级" ask for windows of their own.
    void folderLockWanted();
    void updateWanted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the file commands see of this window.
    QWidget* ownerWindow() override { return this; }
    std::optional<QString> selectedFolder() const override;
    QString currentFolderName() const override { return CurrentFolderName; }
    QString currentFolderPath() const override { return m_session.CurrentFolderPath; }
    QString remark() const override;
    void clearRemark() override;
    QString keyword() const override;
    bool showsSearchResults() const override { return m_showsSearchResults; }
    void showFileList() override;
    void showSearchResults(const Result<QList<files::Entry>>& found, const transfer::SearchLayout& layout) override;
    void setStatusText(const QString& text) override { setPanelText(2, text); }
    void relistCurrentFolder() override;
    void forgetDeletedFile() override;
    void forgetDeletedFiles(const QStringList& names) override;

    void runFileCommand(const std::function<void()>& command);
    void buildMenus();
    void buildControls();
    void applyLayout();
    void addFolderNode(QTreeWidgetItem* parent, const QString& key, const QString& text, int image, int selectedImage);
    void createTopLevelFolder(const QString& emptyNameMessage, const QString& successMessage);
    void createSubFolder(const QString& emptyNameMessage, const QString& successMessage);
    void addFileItems(QTreeWidget* lv, const QList<files::Entry>& rows);
    // The four columns of the file list: 文件, 大小, 存储时间, 备注, widths in twips.
    void setFileListHeaders(QTreeWidget* lv, const int widths[4], bool headerImages);

    qjhs::Session& m_session;
    transfer::FileCommands m_files;
    MainLayout m_layout;
    QHash<QString, QTreeWidgetItem*> m_nodesByKey;
    QList<QTreeWidgetItem*> m_nodes;
    int m_dragStartX = -1;
    bool m_closeWhenIdle = false;
    bool m_showsSearchResults = false;
};

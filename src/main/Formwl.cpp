/*
 * Builds and lays out the main window. The constructor loads the picture lists, builds the menus
 * and controls, and sizes the window from design dimensions in twips. On each resize or show,
 * Form_Resize puts the menu bar on top, has applyResizeRule compute twip rectangles into m_layout
 * for the client area, and applyLayout places every control from them. One event filter on the
 * tree viewport, the file list viewport and the divider turns drops, clicks and drags into the
 * window's handlers. The selection readers at the end serve the file commands.
 */
#include "Formwl.h"

#include "toolkit/Artwork.h"
#include "toolkit/Twips.h"
#include "transfer/ForBar.h"

#include <QAction>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>

using namespace Qt::StringLiterals;
using toolkit::twipsToPixels;

Formwl::Formwl(qjhs::Session& session)
    : m_session(session)
    , m_files(session, *this)
{
    setWindowTitle(u"QuilloryBOX"_s);
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, &Formwl::reloadFromCatalogue);
    setWindowIcon(artwork::programIcon());
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // The lists are filled before buildControls because it reads ImageList3 with at(), one picture
    // per toolbar button. ImageList1 holds tree pictures 1 to 5 at indexes 0 to 4.
    for (int i = 1; i <= 5; ++i)
        ImageList1.append(artwork::treePicture(i));
    for (int i = 1; i <= 7; ++i)
        ImageList3.append(artwork::toolbarPicture(i));
    for (int i = 1; i <= 2; ++i)
        ImageList4.append(artwork::listPicture(i));
    for (int i = 1; i <= 4; ++i)
        ImageList5.append(artwork::headerPicture(i));

    buildMenus();
    buildControls();
    // The menu bar's height is added because Form_Resize takes it back off to get the client area,
    // which the design size describes.
    resize(twipsToPixels(kDesignWidth), twipsToPixels(kDesignHeight) + menuBar->sizeHint().height());
}

Formwl::~Formwl() = default;

void Formwl::Form_Unload()
{
    // The progress window belongs to this window's commands.
    toolkit::Windows::instance().unload<ForBar>();
}

void Formwl::buildMenus()
{
    menuBar = new QMenuBar(this);
    // This "文件" menu is also the menu that a right click on the tree pops up, through TV_MouseUp.
    mnuPopUp = menuBar->addMenu(u"文件"_s);
    a1 = mnuPopUp->addAction(u"存储"_s, this, &Formwl::a1_Click);
    a2 = mnuPopUp->addAction(u"下载"_s, this, &Formwl::a2_Click);
    a3 = mnuPopUp->addAction(u"删除"_s, this, &Formwl::a3_Click);
    gl = menuBar->addMenu(u"管理"_s);
    dkd = gl->addAction(u"设置父目录"_s, this, &Formwl::dkd_Click);
    xkd = gl->addAction(u"设置子目录"_s, this, &Formwl::xkd_Click);
    sj = gl->addAction(u"升级"_s, this, &Formwl::sj_Click);
    em = gl->addAction(u"反映问题或提出建议"_s, this, &Formwl::em_Click);
    gy = menuBar->addAction(u"关于"_s, this, &Formwl::gy_Click);
}

void Formwl::buildControls()
{
    clientArea = new QWidget(this);

    CoolBar1 = new QFrame(clientArea);
    CoolBar1->setFrameShape(QFrame::StyledPanel);
    Picture2 = new QFrame(CoolBar1);
    Line6 = new QFrame(Picture2);
    Line6->setStyleSheet(u"background: white;"_s);
    Line6->setGeometry(twipsToPixels(100), twipsToPixels(30), 2, twipsToPixels(660));
    Line4 = new QFrame(Picture2);
    Line4->setStyleSheet(u"background: palette(light);"_s);
    Line4->setGeometry(twipsToPixels(150), twipsToPixels(30), 2, twipsToPixels(660));
    Toolbar1 = new QToolBar(Picture2);
    Toolbar1->setIconSize(QSize(40, 40));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The commands' names, which the icons alone do not tell.
    static const QString kButtonNames[7]
        = {u"存储"_s, u"下载"_s, u"搜索"_s, u"共享"_s, u"分享"_s, u"加锁"_s, u"删除"_s};
    // Index is 1-based and captured by value, so the third button calls Toolbar1_ButtonClick(3),
    // with tooltip "搜索".
    for (int index = 1; index <= 7; ++index) {
        QAction* button = Toolbar1->addAction(QIcon(ImageList3.at(index - 1)), QString());
        button->setToolTip(kButtonNames[index - 1]);
        connect(button, &QAction::triggered, this, [this, index] { Toolbar1_ButtonClick(index); });
    }

    Picture1 = new QFrame(clientArea);
    Text2 = new QLineEdit(Picture1);
    Text2->setStyleSheet(u"QLineEdit { background: rgb(192, 192, 255); }"_s);
    Command2 = new QPushButton(u"搜"_s, Picture1);
    TV = new QTreeWidget(Picture1);
    TV->setHeaderHidden(true);
    TV->setRootIsDecorated(true);
    TV->setIconSize(QSize(16, 16));
    // Mouse events reach the filter through the viewport, where the tree's items are drawn.
    TV->viewport()->installEventFilter(this);
    Command3 = new QPushButton(u"父目录"_s, Picture1);
    Command4 = new QPushButton(u"子目录"_s, Picture1);
    Command1 = new QPushButton(u"删目录"_s, Picture1);
    Text1 = new QLineEdit(Picture1);
    Text1->setStyleSheet(u"QLineEdit { background: white; }"_s);

    Picture5 = new QFrame(clientArea);
    Picture5->setToolTip(u"单击调整宽度"_s);
    Picture5->setCursor(Qt::SplitHCursor);
    Picture5->setStyleSheet(u"background: palette(mid);"_s);
    // Presses, moves and releases on this divider strip are handled in eventFilter to resize the
    // left pane.
    Picture5->installEventFilter(this);

    Picture3 = new QFrame(clientArea);
    LV = new QTreeWidget(Picture3);
    LV->setRootIsDecorated(false);
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->setFont(QFont(u"新宋体"_s, 12, QFont::Bold));
    LV->setIconSize(QSize(16, 16));
    // Ctrl, Shift and Ctrl+A select several files; files dropped from a file manager are stored.
    LV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LV->setAcceptDrops(true);
    LV->viewport()->setAcceptDrops(true);
    // Drag and drop on the list are handled in eventFilter, which accepts only local files.
    LV->viewport()->installEventFilter(this);
    Image2 = new QLabel(Picture3);
    Image2->setScaledContents(true);
    Image2->setPixmap(artwork::mainBackground());

    StatusBar1 = new QFrame(clientArea);
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    // Two panels; setPanelText numbers them 1 and 2, which map to indexes 0 and 1.
    for (int i = 0; i < 2; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setFrameShape(QFrame::Panel);
        StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        StatusPanels[i]->setIndent(4);
    }

    connect(Command1, &QPushButton::clicked, this, &Formwl::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Formwl::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Formwl::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Formwl::Command4_Click);
    // A plain item click only records the folder path; the listing comes from the left release in
    // eventFilter.
    connect(TV, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { TV_NodeClick(node); });
    // UserRole + 1 and + 2 hold the normal and selected picture numbers; picture n is ImageList1[n
    // - 1]. An item no longer in a tree, as during a clear, is not touched.
    connect(TV, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        // Selected picture for the current node, the usual one for the node it leaves.
        if (before && before->treeWidget())
            before->setIcon(0, ImageList1.value(before->data(0, Qt::UserRole + 1).toInt() - 1));
        if (now)
            now->setIcon(0, ImageList1.value(now->data(0, Qt::UserRole + 2).toInt() - 1));
    });
}

void Formwl::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first, then the layout is recomputed for the new size.
    toolkit::Form::resizeEvent(event);
    Form_Resize();
}

void Formwl::showEvent(QShowEvent* event)
{
    toolkit::Form::showEvent(event);
    Form_Resize();
}

void Formwl::Form_Resize()
{
    const int menuHeight = menuBar->sizeHint().height();
    menuBar->setGeometry(0, 0, width(), menuHeight);
    // The height is clamped at 0, so a window shorter than the menu bar gives an empty client
    // area, not a negative one.
    clientArea->setGeometry(0, menuHeight, width(), qMax(0, height() - menuHeight));
    // The rule works in twips, so the client area's pixel size is converted before the call.
    applyResizeRule(
        m_layout, toolkit::pixelsToTwips(clientArea->width()), toolkit::pixelsToTwips(clientArea->height()));
    applyLayout();
}

void Formwl::applyLayout()
{
    // Each rectangle in m_layout is in twips and is converted to pixels as it is applied.
    const auto put = [](QWidget* control, const TwipRect& r) {
        control->setGeometry(toolkit::twipsRect(r.left, r.top, r.width, r.height));
    };
    put(CoolBar1, m_layout.CoolBar1);
    put(Picture2, m_layout.Picture2);
    put(Toolbar1, m_layout.Toolbar1);
    put(Picture1, m_layout.Picture1);
    put(Text2, m_layout.Text2);
    put(Command2, m_layout.Command2);
    put(TV, m_layout.TV);
    put(Command3, m_layout.Command3);
    put(Command4, m_layout.Command4);
    put(Command1, m_layout.Command1);
    put(Text1, m_layout.Text1);
    put(Picture5, m_layout.Picture5);
    put(Picture3, m_layout.Picture3);
    put(LV, m_layout.LV);
    put(Image2, m_layout.Image2);
    put(StatusBar1, m_layout.StatusBar1);
    // The first panel takes a third of the bar and the second the rest: a width of 900 pixels
    // gives 300 and 600.
    const int half = StatusBar1->width() / 3;
    StatusPanels[0]->setGeometry(0, 0, half, StatusBar1->height());
    StatusPanels[1]->setGeometry(half, 0, StatusBar1->width() - half, StatusBar1->height());
}

void Formwl::setLeftPaneWidth(int twips)
{
    // At least 600 twips must remain for the right pane.
    const int limit = toolkit::pixelsToTwips(clientArea->width()) - m_layout.Picture5.width - 600;
    // The width stays at 600 twips or more. With a client area of 9000 twips and a 100-twip
    // divider, the limit is 8300: a request of 9000 becomes 8300 and one of 200 becomes 600.
    m_layout.Picture1.width = qBound(600, twips, qMax(600, limit));
    Form_Resize();
}

bool Formwl::eventFilter(QObject* watched, QEvent* event)
{
    // Enter, move and drop are accepted only when every URL is a local file. Anything else returns
    // false and goes on to the viewport unhandled. Only the drop itself stores files.
    if (watched == LV->viewport()
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        const bool files = !urls.isEmpty()
            && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
        if (!files)
            return false;
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop)
            LV_Drop(urls);
        return true;
    }
    if (watched == TV->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // A right click only opens the menu: the tree must not move its selection, or the
        // commands would act on a folder the list does not show.
        return true;
    }
    // Releases are not consumed. A left release lists the folder selected by the preceding press.
    // A middle release maps to button 1 and so does nothing, and only a right release opens the
    // menu.
    if (watched == TV->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            TV_Click();
        TV_MouseUp(mouse->button() == Qt::RightButton ? 2 : 1, mouse->globalPosition().toPoint());
    } else if (watched == Picture5
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
            || event->type() == QEvent::MouseButtonRelease)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Global x is used because the divider itself moves as the pane resizes, so a local x
        // would shift under the cursor.
        const int x = int(mouse->globalPosition().x());
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragStartX = x;
        } else if (event->type() == QEvent::MouseMove && m_dragStartX >= 0) {
            setLeftPaneWidth(m_layout.Picture1.width + toolkit::pixelsToTwips(x - m_dragStartX));
            m_dragStartX = x;
        } else {
            m_dragStartX = -1;
        }
    }
    // Every event not consumed above, releases included, still reaches the base filter.
    return toolkit::Form::eventFilter(watched, event);
}

QString Formwl::panelText(int panel) const
{
    // The panel is 1-based: only 1 and 2 are valid.
    return StatusPanels[panel - 1]->text();
}

void Formwl::setPanelText(int panel, const QString& text)
{
    StatusPanels[panel - 1]->setText(text);
}

QString Formwl::selectedFileName() const
{
    const QList<QTreeWidgetItem*> selected = LV->selectedItems();
    // When several items are selected, this is the first one in selectedItems().
    return selected.isEmpty() ? QString() : selected.first()->text(0);
}

QStringList Formwl::selectedFileNames() const
{
    QStringList names;
    // Names come in list order and only top-level items are checked, since the list holds no
    // children.
    for (int i = 0; i < LV->topLevelItemCount(); ++i) {
        if (LV->topLevelItem(i)->isSelected())
            names.append(LV->topLevelItem(i)->text(0));
    }
    return names;
}

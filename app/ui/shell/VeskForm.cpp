#include "app/ui/shell/VeskForm.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/ui/lists/GuiListViews.h"
#include "app/ui/lists/ListActions.h"
#include "app/ui/lists/ListPanels.h"
#include "app/ui/shell/DevicePane.h"
#include "app/ui/shell/FramePiece.h"
#include "app/ui/shell/Pictures.h"
#include "app/ui/shell/TrayIcon.h"
#include "app/ui/shell/VeskStyle.h"

namespace tavrin::ui {
namespace {

constexpr int kTitleHeight = 60;
constexpr int kBorder = 8;
constexpr int kToolbarHeight = 40;
constexpr int kHintHeight = 20;
constexpr int kColumnWide = 220;
constexpr int kColumnNarrow = 8;
constexpr int kMinClientWidth = 900;
constexpr int kMinClientHeight = 600;
// The corners of the window's shape are quarters of 12 x 12 ellipses.
constexpr qreal kCornerRadius = 6;

// A Wayland compositor decides a maximised or full-screen window's size and
// ends the connection of a program whose window then has another one: there
// the window sets no size limits (which Qt would hold it to) and leaves every
// change of state to the compositor's answer.
bool CompositorSizesWindows() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QToolButton* TitleButton(const char* name, const QString& icon, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(SvgIcon(icon));
    b->setIconSize(QSize(15, 15));
    b->setFixedSize(15, 15);
    b->setToolTip(tip);
    b->setAccessibleName(tip);  // a picture-only button reads as its hint
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

struct TVeskForm::Impl {
    Impl(model::TFileLists& l, model::TSettings& s, std::string folder, IMainWindowHost& h)
        : lists(l), settings(s), programFolder(std::move(folder)), host(h) {}

    model::TFileLists& lists;
    model::TSettings& settings;
    std::string programFolder;
    IMainWindowHost& host;
    std::function<bool()> trayProbe = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    // Chrome.
    QWidget* titleStrip = nullptr;  // Panel1
    TFramePiece* image6 = nullptr;  // title background, holds the buttons
    TFramePiece* image12 = nullptr; // logo
    QToolButton* btnMenu = nullptr;
    QToolButton* btnMin = nullptr;
    QToolButton* btnMax = nullptr;
    // The size and place btn_max gives back (the designed size until the
    // window was ever shown at another).
    QRect normalRect;
    QToolButton* btnExit = nullptr;
    QList<TFramePiece*> pieces;

    // Body.
    QWidget* column = nullptr;  // the list column
    QWidget* columnContent = nullptr;  // all of it but its background
    QWidget* toolbar = nullptr;
    QWidget* hint = nullptr;  // pnl_hint
    QLabel* hintLabel = nullptr;
    QString hintText;  // the whole caption; the label shows what fits
    TListPanels* panels = nullptr;
    TDevicePane* devPane = nullptr;
    QWidget* slideStrip = nullptr;
    QToolButton* btnSlide = nullptr;
    QWidget* right = nullptr;

    TGuiListViews* views = nullptr;
    TListActions* actions = nullptr;
    TTrayIcon* tray = nullptr;
    QTimer* timer12 = nullptr;
};

TVeskForm::TVeskForm(model::TFileLists& lists, model::TSettings& settings, std::string programFolder,
                     IMainWindowHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      d_(std::make_unique<Impl>(lists, settings, std::move(programFolder), host)) {
    setObjectName("VeskForm");
    setWindowTitle("Tavrin手机平台");
    setWindowIcon(SvgIcon("app"));
    setAcceptDrops(true);
    setStyleSheet(VeskStyleSheet());
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!CompositorSizesWindows()) {
        setMinimumSize(kMinClientWidth, kMinClientHeight);
        // The window never grows under a bottom task bar; the minimum size
        // still wins on a screen smaller than it. (A compositor keeps its
        // panels free itself.)
        if (screen != nullptr) setMaximumHeight(std::max(screen->geometry().height() - 30, kMinClientHeight));
    }

    BuildChrome();
    BuildBody();
    // Nor does the layout hold it to a minimum there: resizeEvent keeps
    // the normal size's minimum.
    if (CompositorSizesWindows()) layout()->setSizeConstraint(QLayout::SetNoConstraint);

    d_->views = new TGuiListViews(*d_->panels);
    d_->actions = new TListActions(d_->lists, *d_->panels, d_->host, *this, d_->programFolder);
    d_->actions->SetHintSink([this](const QString& text) { ShowHint(text); });
    connect(d_->actions, &TListActions::DropTaken, this, &TVeskForm::ShowFromTray);

    d_->tray = new TTrayIcon(d_->host, *this);
    connect(d_->tray, &TTrayIcon::ShowRequested, this, &TVeskForm::ShowFromTray);
    connect(d_->tray, &TTrayIcon::ToggleRequested, this, [this] {
        if (isVisible() && !isMinimized()) HideToTray();
        else ShowFromTray();
    });
    d_->tray->Show();

    d_->timer12 = new QTimer(this);
    d_->timer12->setObjectName("Timer12");
    d_->timer12->setInterval(30000);
    d_->timer12->setSingleShot(true);
    connect(d_->timer12, &QTimer::timeout, this, &TVeskForm::HideHint);

    // Toolbar buttons serve the same actions as the menus.
    const struct {
        const char* name;
        const char* icon;
        const char* tip;
        QAction* action;
    } tools[] = {
        {"RzBmpButton3", "tb_new", "新建任务", d_->actions->act_newdown},
        {"RzBmpButton4", "tb_delete", "删除文件", d_->actions->act_delfile},
        {"RzBmpButton5", "tb_run", "在电脑上试玩", d_->actions->Act_openfile},
        {"RzBmpButton6", "tb_folder", "打开文件所在目录", d_->actions->Act_openfolder},
        {"RzBmpButton7", "tb_properties", "文件属性", d_->actions->Act_openprop},
    };
    auto* tl = static_cast<QHBoxLayout*>(d_->toolbar->layout());
    for (const auto& t : tools) {
        auto* b = new QToolButton(d_->toolbar);
        b->setObjectName(t.name);
        b->setIcon(SvgIcon(t.icon));
        b->setIconSize(QSize(24, 24));
        b->setFixedSize(35, 40);
        b->setToolTip(QString::fromUtf8(t.tip));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        QAction* action = t.action;
        // A picture-only tool button reads as its action's caption.
        b->setAccessibleName(action->text().remove(QLatin1Char('&')));
        connect(b, &QToolButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
        tl->addWidget(b);
    }
    tl->addStretch(1);

    resize(1000 + 2 * kBorder, 600 + kTitleHeight + kBorder);
    d_->normalRect = QRect(QPoint(0, 0), size());
    if (screen != nullptr) d_->normalRect.moveCenter(screen->availableGeometry().center());
    setWindowState(Qt::WindowMaximized);
    // Start-up shows the Bluetooth page and the current list.
    ShowDevicePage(TDevicePane::kBluetooth);
    ShowListPanel(1);
}

TVeskForm::~TVeskForm() = default;

void TVeskForm::BuildChrome() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto piece = [this](FrameEdge edge, int press, int cursor, const char* name) {
        auto* p = new TFramePiece(edge, press, cursor, this);
        p->setObjectName(name);
        d_->pieces << p;
        return p;
    };
    auto sideColumn = [&](FrameEdge corner, const char* cornerName, FrameEdge side,
                          const char* sideName) {
        auto* w = new QWidget(this);
        w->setFixedSize(kBorder, kTitleHeight);
        auto* v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        TFramePiece* c = piece(corner, kBorder, kBorder, cornerName);
        c->setParent(w);
        c->setFixedSize(kBorder, kBorder);
        TFramePiece* s = piece(side, kBorder, kBorder, sideName);
        s->setParent(w);
        v->addWidget(c);
        v->addWidget(s, 1);
        return w;
    };
    grid->addWidget(sideColumn(FrameEdge::TopLeft, "Image1", FrameEdge::Left, "Image4"), 0, 0);
    grid->addWidget(sideColumn(FrameEdge::TopRight, "Image3", FrameEdge::Right, "Image2"), 0, 2);

    d_->titleStrip = new QWidget(this);
    d_->titleStrip->setObjectName("Panel1");
    d_->titleStrip->setFixedHeight(kTitleHeight);
    auto* tl = new QHBoxLayout(d_->titleStrip);
    tl->setContentsMargins(0, 0, 0, 0);
    d_->image6 = piece(FrameEdge::Top, kBorder, kBorder, "Image6");
    d_->image6->setParent(d_->titleStrip);
    tl->addWidget(d_->image6);
    d_->image12 = piece(FrameEdge::Top, kBorder, kBorder, "Image12");
    d_->image12->setParent(d_->image6);
    d_->image12->setToolTip("Tavrin，乐趣多多");
    d_->image12->setGeometry(0, 0, 230, kTitleHeight);
    for (TFramePiece* p : {d_->image6, d_->image12})
        connect(p, &TFramePiece::DoubleClicked, this, &TVeskForm::ToggleMaximized);
    d_->image6->installEventFilter(this);
    grid->addWidget(d_->titleStrip, 0, 1);

    d_->btnMenu = TitleButton("btn_menu", "btn_menu", "主菜单", d_->image6);
    d_->btnMin = TitleButton("btn_min", "btn_min", "最小化", d_->image6);
    d_->btnMax = TitleButton("btn_max", "btn_max", "最大化", d_->image6);
    d_->btnExit = TitleButton("btn_exit", "btn_close", "关闭", d_->image6);
    connect(d_->btnMenu, &QToolButton::clicked, this,
            [this] { d_->tray->Menu().popup(QCursor::pos() + QPoint(0, 3)); });
    connect(d_->btnMin, &QToolButton::clicked, this, &TVeskForm::HideToTray);
    connect(d_->btnMax, &QToolButton::clicked, this, &TVeskForm::ToggleMaximized);
    connect(d_->btnExit, &QToolButton::clicked, this, &TVeskForm::CloseButton);

    grid->addWidget(piece(FrameEdge::Left, kBorder, kBorder, "Image5"), 1, 0);
    grid->addWidget(piece(FrameEdge::Right, kBorder, kBorder, "Image8"), 1, 2);
    // The bottom corners show their cursor only within 4 pixels but react
    // to a press within 8; the bottom edge's zone is 4 pixels.
    grid->addWidget(piece(FrameEdge::BottomLeft, kBorder, 4, "Image9"), 2, 0);
    grid->addWidget(piece(FrameEdge::Bottom, 4, 4, "Image11"), 2, 1);
    grid->addWidget(piece(FrameEdge::BottomRight, kBorder, 4, "Image10"), 2, 2);
    for (TFramePiece* p : d_->pieces) {
        if (p->Edge() == FrameEdge::Left || p->Edge() == FrameEdge::Right) p->setFixedWidth(kBorder);
        if (p->Edge() == FrameEdge::Bottom) p->setFixedHeight(kBorder);
        if (p->Edge() == FrameEdge::BottomLeft || p->Edge() == FrameEdge::BottomRight)
            p->setFixedSize(kBorder, kBorder);
    }
}

void TVeskForm::BuildBody() {
    auto* body = new QWidget(this);
    body->setObjectName("pnl_body");
    auto* h = new QHBoxLayout(body);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    d_->column = new QWidget(body);
    d_->column->setObjectName("pnl_left");
    d_->column->setAttribute(Qt::WA_StyledBackground);
    d_->column->setFixedWidth(kColumnWide);
    // Folded to a thin strip, the column shows its background only, not
    // slivers of squeezed controls.
    auto* holder = new QVBoxLayout(d_->column);
    holder->setContentsMargins(0, 0, 0, 0);
    d_->columnContent = new QWidget(d_->column);
    d_->columnContent->setObjectName("pnl_leftContent");
    holder->addWidget(d_->columnContent);
    QWidget* content = d_->columnContent;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    d_->toolbar = new QWidget(content);
    d_->toolbar->setObjectName("pnl_toolbar");
    d_->toolbar->setAttribute(Qt::WA_StyledBackground);
    d_->toolbar->setFixedHeight(kToolbarHeight);
    auto* tl = new QHBoxLayout(d_->toolbar);
    tl->setContentsMargins(4, 0, 0, 0);
    tl->setSpacing(0);
    v->addWidget(d_->toolbar);

    d_->hint = new QWidget(content);
    d_->hint->setObjectName("pnl_hint");
    d_->hint->setAttribute(Qt::WA_StyledBackground);
    d_->hint->setFixedHeight(kHintHeight);
    auto* hl = new QHBoxLayout(d_->hint);
    hl->setContentsMargins(6, 0, 2, 0);
    hl->setSpacing(2);
    d_->hintLabel = new QLabel("欢迎使用Tavrin，享受手机之趣", d_->hint);
    d_->hintLabel->setObjectName("lbl_hint");
    d_->hintLabel->setMinimumWidth(1);  // a long caption is shortened, never widens the column
    d_->hintLabel->installEventFilter(this);
    d_->hintText = d_->hintLabel->text();
    hl->addWidget(d_->hintLabel, 1);
    auto* close = new QToolButton(d_->hint);
    close->setObjectName("RzBmpButton1");
    close->setIcon(SvgIcon("hint_close"));
    close->setIconSize(QSize(12, 12));
    close->setFixedSize(16, 16);
    close->setAutoRaise(true);
    close->setToolTip("关闭提示");
    close->setAccessibleName("关闭提示");
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, &TVeskForm::HideHint);
    hl->addWidget(close);
    d_->hint->hide();
    v->addWidget(d_->hint);

    d_->panels = new TListPanels(content);
    v->addWidget(d_->panels, 1);
    connect(d_->panels, &TListPanels::HeaderClicked, this, &TVeskForm::ShowListPanel);

    d_->devPane = new TDevicePane(content);
    v->addWidget(d_->devPane);
    connect(d_->devPane, &TDevicePane::ModeClicked, this, &TVeskForm::ShowDevicePage);

    d_->slideStrip = new QWidget(body);
    d_->slideStrip->setObjectName("pnl_slide");
    d_->slideStrip->setAttribute(Qt::WA_StyledBackground);
    d_->slideStrip->setFixedWidth(kBorder);
    d_->btnSlide = new QToolButton(d_->slideStrip);
    d_->btnSlide->setObjectName("btn_slide");
    d_->btnSlide->setAccessibleName("收起或展开文件列表");
    d_->btnSlide->setFixedSize(kBorder, 100);
    d_->btnSlide->setIcon(SvgIcon("slide_left"));
    d_->btnSlide->setIconSize(QSize(kBorder, 100));
    d_->btnSlide->setFocusPolicy(Qt::NoFocus);
    d_->btnSlide->setCursor(Qt::PointingHandCursor);
    connect(d_->btnSlide, &QToolButton::clicked, this, &TVeskForm::ToggleSlide);

    d_->right = new QWidget(body);
    d_->right->setObjectName("pnl_right");
    d_->right->setAttribute(Qt::WA_StyledBackground);
    auto* rl = new QVBoxLayout(d_->right);
    auto* welcome = new QLabel(d_->right);
    welcome->setObjectName("lbl_welcome");
    welcome->setAlignment(Qt::AlignCenter);
    welcome->setPixmap(SvgPixmap("app", QSize(96, 96), devicePixelRatioF()));
    auto* welcomeText = new QLabel("Tavrin手机平台\n铃声 · 图片 · 游戏 · 主题 · 电子书", d_->right);
    welcomeText->setObjectName("lbl_welcomeText");
    welcomeText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    rl->addStretch(2);
    rl->addWidget(welcome);
    rl->addWidget(welcomeText);
    rl->addStretch(3);

    h->addWidget(d_->column);
    h->addWidget(d_->slideStrip);
    h->addWidget(d_->right, 1);
    static_cast<QGridLayout*>(layout())->addWidget(body, 1, 1);
}

model::IListViews& TVeskForm::Views() { return *d_->views; }

TGuiListViews& TVeskForm::GuiViews() { return *d_->views; }
TListPanels& TVeskForm::Panels() { return *d_->panels; }
TListActions& TVeskForm::Actions() { return *d_->actions; }
TTrayIcon& TVeskForm::Tray() { return *d_->tray; }
TDevicePane& TVeskForm::DevicePane() { return *d_->devPane; }
QWidget& TVeskForm::TitleStrip() { return *d_->image6; }
QWidget& TVeskForm::RightArea() { return *d_->right; }

void TVeskForm::SetResourceContent(QWidget* content) {
    QWidget& page = DevicePane().Page(TDevicePane::kResource);
    if (auto* placeholder = page.findChild<QLabel*>(QStringLiteral("lbl_placeholder"))) placeholder->hide();
    content->setParent(&page);
    if (page.layout() != nullptr) page.layout()->addWidget(content);
    content->show();
}

void TVeskForm::SetRightContent(QWidget* content) {
    auto* layout = d_->right->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->hide();
        delete item;
    }
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(d_->right);
    layout->addWidget(content);
    content->show();
}
QTimer& TVeskForm::Timer12() { return *d_->timer12; }
bool TVeskForm::HintVisible() const { return !d_->hint->isHidden(); }
QString TVeskForm::HintText() const { return d_->hintText; }
int TVeskForm::DevicePage() const { return d_->devPane->Mode(); }
int TVeskForm::ListColumnWidth() const { return d_->column->maximumWidth(); }

void TVeskForm::SetWorkerLock(platform::ReentrantLock* lock) { d_->actions->SetWorkerLock(lock); }

void TVeskForm::SetTrayProbe(std::function<bool()> probe) {
    if (probe) d_->trayProbe = std::move(probe);
}

void TVeskForm::ShowListPanel(int n) {
    if (n < 1 || n > 3) return;
    // The column holds the toolbar (40), the two collapsed headers (20
    // each), the hint bar when shown (20) and the bottom pane.
    // The bottom pane keeps one third of the window's height.
    const int bottom = height() / 3;
    if (d_->devPane->maximumHeight() != bottom) d_->devPane->setFixedHeight(bottom);
    const int columnHeight = height() - kTitleHeight - kBorder;
    int expanded = columnHeight - bottom - 80;
    if (HintVisible()) expanded -= kHintHeight;
    d_->panels->Expand(n, expanded);
    if (n == 3 && d_->devPane->Mode() != TDevicePane::kResource)
        d_->devPane->SetMode(TDevicePane::kResource);
}

void TVeskForm::RelayoutPanels() {
    const int expanded = d_->panels->Expanded();
    if (expanded != 0) ShowListPanel(expanded);
}

void TVeskForm::ShowDevicePage(int mode) {
    if (mode < 0 || mode > 2) return;
    d_->devPane->SetMode(mode);
    if (mode != TDevicePane::kResource && d_->panels->Active() != 1) ShowListPanel(1);
}

void TVeskForm::SetHintCaption(const QString& text) {
    d_->hintText = text;
    d_->hintLabel->setToolTip(text);
    d_->hintLabel->setAccessibleName(text);
    ElideHint();
}

void TVeskForm::ElideHint() {
    // As much of the caption as the bar has room for, ending in "…"; the
    // whole of it is the tool tip and what a screen reader reads.
    QLabel& label = *d_->hintLabel;
    const int room = label.contentsRect().width() - 2 * label.margin();
    label.setText(label.fontMetrics().elidedText(d_->hintText, Qt::ElideRight, std::max(room, 0)));
}

void TVeskForm::ShowHint(const QString& text) {
    SetHintCaption(text);
    d_->hint->show();
    RelayoutPanels();
}

void TVeskForm::HideHint() {
    d_->hint->hide();
    RelayoutPanels();
}

bool TVeskForm::TrayAvailable() const { return d_->trayProbe(); }

void TVeskForm::ShowFromTray() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TVeskForm::HideToTray() {
    // Without a notification area a hidden window could never be brought
    // back, so it is only minimised.
    if (TrayAvailable()) hide();
    else showMinimized();
}

void TVeskForm::CloseButton() {
    if (TrayAvailable()) HideToTray();
    else d_->host.RequestExit();
}

QRect TVeskForm::WorkArea() const {
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (s == nullptr) return geometry();
    QRect area = s->availableGeometry();
    area.setHeight(std::min(area.height(), maximumHeight()));
    return area;
}

bool TVeskForm::FillsWorkArea() const {
    const QRect area = WorkArea();
    return isMaximized() || (width() >= area.width() && height() >= area.height());
}

void TVeskForm::ToggleMaximized() {
    if (CompositorSizesWindows()) {
        // Only the state is asked for: the compositor answers with the size
        // (the normal one again on the way back), and a size of the
        // window's own before that answer would end the program.
        if (isMaximized()) {
            setWindowState(windowState() & ~Qt::WindowMaximized);
        } else {
            d_->normalRect = geometry();
            setWindowState(windowState() | Qt::WindowMaximized);
        }
        return;
    }
    if (FillsWorkArea()) {
        setWindowState(windowState() & ~Qt::WindowMaximized);
        setGeometry(d_->normalRect);
    } else {
        d_->normalRect = geometry();
        setGeometry(WorkArea());
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    d_->btnMax->setIcon(SvgIcon(FillsWorkArea() ? "btn_restore" : "btn_max"));
}

void TVeskForm::ToggleSlide() {
    const bool wide = d_->column->maximumWidth() > kColumnNarrow;
    d_->column->setFixedWidth(wide ? kColumnNarrow : kColumnWide);
    d_->columnContent->setVisible(!wide);
    d_->btnSlide->setIcon(SvgIcon(wide ? "slide_right" : "slide_left"));
}

void TVeskForm::PlaceTitleButtons() {
    const int w = d_->image6->width();
    const int y = 8;
    d_->btnExit->move(w - 30, y);
    d_->btnMax->move(w - 45, y);
    d_->btnMin->move(w - 60, y);
    d_->btnMenu->move(w - 75, y);
    const int stripHeight = height() - kTitleHeight - kBorder;
    d_->btnSlide->move(0, std::max(0, (stripHeight - 100) / 2 - 50));
}

void TVeskForm::ApplyShape() {
    // The same rounded shape in every window state, maximised included.
    // Platforms without window shapes (the offscreen one) draw the rounded
    // frame only.
    static const bool shapes = QGuiApplication::platformName() != "offscreen" &&
                               QGuiApplication::platformName() != "minimal";
    if (!shapes) return;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TVeskForm::resizeEvent(QResizeEvent* event) {
    // The minimum size is a hint that a window manager may ignore, and
    // without one nothing enforces it: the window holds it itself. A
    // maximised or full-screen window takes what the screen gives.
    if (!isMaximized() && !isFullScreen() &&
        (width() < kMinClientWidth || height() < kMinClientHeight)) {
        resize(std::max(width(), kMinClientWidth), std::max(height(), kMinClientHeight));
    }
    QWidget::resizeEvent(event);
    if (layout()) layout()->activate();
    ApplyShape();
    PlaceTitleButtons();
    d_->btnMax->setIcon(SvgIcon(FillsWorkArea() ? "btn_restore" : "btn_max"));
    RelayoutPanels();
}

void TVeskForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all = rect();
    QPainterPath shape;
    shape.addRoundedRect(all, kCornerRadius, kCornerRadius);
    p.setClipPath(shape);

    // Frame and title strip: the classic blue.
    p.fillRect(all, QColor(0x1d, 0x4f, 0x8f));
    QLinearGradient title(0, 0, 0, kTitleHeight);
    title.setColorAt(0, QColor(0x4a, 0x8f, 0xdc));
    title.setColorAt(0.5, QColor(0x2f, 0x70, 0xc0));
    title.setColorAt(1, QColor(0x22, 0x5a, 0xa3));
    p.fillRect(QRectF(0, 0, width(), kTitleHeight), title);
    p.fillRect(QRectF(0, 0, width(), 1), QColor(255, 255, 255, 90));

    // Logo and name.
    const QPixmap logo = SvgPixmap("app", QSize(40, 40), devicePixelRatioF());
    p.drawPixmap(QPoint(kBorder + 12, 10), logo);
    QFont f = font();
    f.setPointSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(kBorder + 60, 8, 240, 28), Qt::AlignLeft | Qt::AlignVCenter, "Tavrin");
    f.setPointSize(9);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(220, 234, 250));
    p.drawText(QRect(kBorder + 60, 34, 240, 18), Qt::AlignLeft | Qt::AlignVCenter, "手机平台 · 乐趣多多");
}

void TVeskForm::mousePressEvent(QMouseEvent* event) {
    // Bare client area drags the window, as a caption would.
    if (event->button() == Qt::LeftButton && !isMaximized() && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void TVeskForm::closeEvent(QCloseEvent* event) {
    // The window manager's close button behaves like btn_exit; a close the
    // program asks for itself (the exit sequence) goes through.
    if (event->spontaneous()) {
        event->ignore();
        CloseButton();
        return;
    }
    QWidget::closeEvent(event);
}

void TVeskForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    if (isMinimized() && TrayAvailable()) {
        // Minimised from the task bar: into the tray, like btn_min.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
    }
    ApplyShape();
    d_->btnMax->setIcon(SvgIcon(FillsWorkArea() ? "btn_restore" : "btn_max"));
}

bool TVeskForm::eventFilter(QObject* watched, QEvent* event) {
    // The title buttons keep their places from the title strip's right end.
    if (watched == d_->image6 && event->type() == QEvent::Resize) PlaceTitleButtons();
    if (watched == d_->hintLabel && event->type() == QEvent::Resize) ElideHint();
    return QWidget::eventFilter(watched, event);
}

void TVeskForm::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && d_->panels->Active() == 1) event->acceptProposedAction();
}

void TVeskForm::dropEvent(QDropEvent* event) {
    if (d_->actions->DropFiles(event->mimeData()->urls())) event->acceptProposedAction();
}

}  // namespace tavrin::ui

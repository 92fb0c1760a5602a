/*
 * Runs the login sheet for a community or super administrator and reports to the caller whether a
 * login went through. showLoginDialog() wraps a LoginScreen in a window-modal dialog and returns a
 * task that ends with the dialog. The screen keeps its state in plain fields (mode, chosen slug,
 * error, busy flag, probe result), and handlers change those fields and call refresh(), which
 * redraws the widgets from them. Three jobs start at construction: loading communities when none
 * are held, probing the server and reading the saved login. Their coroutines hold the screen by
 * QPointer, as it may close before they resume.
 */
#include "screens/login/login_screen.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "api/apis.h"
#include "base/app_logger.h"
#include "base/zone.h"
#include "helpers/grouping_scores.h"
#include "json/reply_text.h"
#include "screens/login/login_widgets.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/auth_provider.h"
#include "state/community_provider.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

namespace {

const QString kLoginTag = QStringLiteral("Login");

// Failure texts that mean the server was never reached (the client's own texts and those of the
// network layer); they become one hint that names the address.
bool looksLikeConnectionFailure(const QString& text) {
    // The match is by case-sensitive substring, hence both spellings of timeout; a longer message
    // that merely contains one of these pieces counts too.
    return text.contains(QStringLiteral("连接")) || text.contains(QLatin1String("HTTP null")) ||
           text.contains(QLatin1String("timeout")) || text.contains(QLatin1String("Timeout"));
}

// One half of the mode toggle: a rounded segment, filled in the primary colour when selected.
class LoginModeButton : public QAbstractButton {
public:
    // A click on a checkable button flips its own checked state before clicked is emitted. The
    // handler's setSuperMode() then sets both halves again from super_, so clicking the half
    // already selected leaves it selected.
    LoginModeButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        Kit::followTextScale(this);
    }
    QSize sizeHint() const override {
        // Measured at weight 600 although the text is painted at 500 or 700, so the hint stays the
        // same when the selection changes. The extra 32 and 18 leave 16 pixels at each side and 9
        // above and below.
        const QFontMetrics fm(Kit::font(14, 600));
        return {fm.horizontalAdvance(text()) + 32, fm.height() + 18};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = Kit::colors().primary;
        // Inset by one pixel so that the antialiased outline is not cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(primary);
        } else {
            p.setPen(QPen(Kit::withOpacity(primary, 0.5), 1));
            p.setBrush(Qt::NoBrush);
        }
        p.drawRoundedRect(r, 10, 10);
        p.setFont(Kit::font(14, isChecked() ? 700 : 500));
        p.setPen(isChecked() ? Kit::onPrimary() : primary);
        p.drawText(r, Qt::AlignCenter, text());
    }
};

}  // namespace

// The line under the main button: whether the server answers, and a tap checks again.
class LoginServerLine : public QWidget {
public:
    // The stretches at both ends keep the indicator and text centred however long the address is.
    // The spinner and the dot share one place in the row: show() makes exactly one of them
    // visible.
    explicit LoginServerLine(QWidget* parent) : QWidget(parent) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        row->addStretch(1);
        spinner_ = new Spinner(12, this);
        row->addWidget(spinner_);
        dot_ = new LoginDot(this);
        row->addWidget(dot_);
        text_ = new KitLabel(QString(), 12, 400, Kit::themed(&ThemeGradientExt::subText), this);
        text_->setObjectName(QStringLiteral("serverText"));
        row->addWidget(text_);
        row->addStretch(1);
    }

    std::function<void()> onTap;

    // An empty status means a check is still running, 1 that the server answered, and 0 that it
    // did not. With 0 the dot and the text turn red; the other two states put the themed text
    // colour back, so a retry clears the red at once.
    void show(const QString& address, std::optional<int> status) {
        spinner_->setVisible(!status);
        dot_->setVisible(status.has_value());
        if (status) dot_->setColor(*status == 1 ? Kit::argb(kLoginGreen) : Kit::argb(kLoginRed));
        QString suffix = QStringLiteral("· 探测中");
        if (status) suffix = *status == 1 ? QStringLiteral("· 已连通") : QStringLiteral("· 连不通（点此重试）");
        text_->setText(address + QLatin1Char(' ') + suffix);
        text_->setColor(status && *status == 0 ? KitColor(Kit::argb(kLoginRed))
                                               : KitColor(Kit::themed(&ThemeGradientExt::subText)));
    }
    QString text() const { return text_->text(); }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The tap counts on release, and only inside the line, so a press can be called off by
        // dragging away.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap();
    }

private:
    Spinner* spinner_;
    LoginDot* dot_;
    KitLabel* text_;
};

// The widgets must all exist before the calls at the end, because probe() already runs refresh(),
// which touches nearly all of them. probeLimitMs is how long a server check may take before it is
// shown as failed.
LoginScreen::LoginScreen(QWidget* parent, int probeLimitMs) : QWidget(parent), probeLimitMs_(probeLimitMs) {
    setObjectName(QStringLiteral("loginScreen"));
    setAttribute(Qt::WA_StyledBackground, false);
    AppScope& scope = AppScope::current();

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 14, 28, 22);
    col->setSpacing(14);

    // The sheet's grabber is painted; this keeps the space for it.
    col->addSpacing(10);
    auto* title = new KitLabel(QStringLiteral("登录管理账号"), 20, 700, Kit::themed(&ThemeGradientExt::text), this);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    communityTab_ = new LoginModeButton(QStringLiteral("社区管理员"), this);
    communityTab_->setObjectName(QStringLiteral("communityModeButton"));
    superTab_ = new LoginModeButton(QStringLiteral("超级管理员"), this);
    superTab_->setObjectName(QStringLiteral("superModeButton"));
    connect(communityTab_, &QAbstractButton::clicked, this, [this] { setSuperMode(false); });
    connect(superTab_, &QAbstractButton::clicked, this, [this] { setSuperMode(true); });
    modes->addWidget(communityTab_, 1);
    modes->addWidget(superTab_, 1);
    col->addLayout(modes);

    communityRow_ = new QWidget(this);
    auto* cr = new QHBoxLayout(communityRow_);
    cr->setContentsMargins(0, 0, 0, 0);
    cr->setSpacing(10);
    cr->addWidget(KitLabel::icon(QStringLiteral("groups"), 20, Kit::themed(&ThemeGradientExt::primary), communityRow_));
    cr->addWidget(
        new KitLabel(QStringLiteral("群体"), 14, 500, Kit::themed(&ThemeGradientExt::subText), communityRow_));
    communityBox_ = new QComboBox(communityRow_);
    communityBox_->setObjectName(QStringLiteral("communityBox"));
    communityBox_->setMinimumHeight(36);
    communityBox_->setPlaceholderText(QStringLiteral("选择要登录的群体"));
    // activated is emitted only for a choice the user makes, not when refreshCommunities() sets
    // the index, so rebuilding the list cannot overwrite chosen_.
    connect(communityBox_, &QComboBox::activated, this, [this](int index) {
        const QString slug = communityBox_->itemData(index).toString();
        chosen_ = slug;
    });
    cr->addWidget(communityBox_, 1);
    // Hidden in the super administrator's mode, the row keeps its place: the fields under it stay
    // where the user is about to click or type.
    QSizePolicy rowPolicy = communityRow_->sizePolicy();
    rowPolicy.setRetainSizeWhenHidden(true);
    communityRow_->setSizePolicy(rowPolicy);
    col->addWidget(communityRow_);

    account_ = loginField(this, QStringLiteral("person"), QStringLiteral("账号"));
    account_->setObjectName(QStringLiteral("accountField"));
    col->addWidget(account_);
    password_ = loginField(this, QStringLiteral("lock"), QStringLiteral("密码"));
    password_->setObjectName(QStringLiteral("passwordField"));
    col->addWidget(password_);
    // Masked with the theme's "•" (app_theme.cpp), which reads the same on every platform. A sheet
    // of its own here would keep the field's fill and ink from following a new theme.
    password_->setEchoMode(QLineEdit::Password);
    connect(account_, &QLineEdit::returnPressed, password_, qOverload<>(&QWidget::setFocus));
    connect(password_, &QLineEdit::returnPressed, this, &LoginScreen::submit);

    auto* rememberRow = new QHBoxLayout;
    rememberRow->setSpacing(6);
    rememberBox_ = new QCheckBox(this);
    rememberBox_->setObjectName(QStringLiteral("rememberBox"));
    // A placeholder state: readRemembered() replaces it with the stored choice, and refresh()
    // keeps the box disabled until then.
    rememberBox_->setChecked(true);
    rememberRow->addWidget(rememberBox_);
    auto* rememberText = new LoginTapLabel(QStringLiteral("记住账号密码（下次自动登录）"), this);
    rememberText->onTap = [this] {
        // The label is a separate widget, so disabling the box does not stop taps on it; without
        // this test a tap could change the choice before the stored one has been read.
        if (rememberBox_->isEnabled()) rememberBox_->toggle();
    };
    rememberRow->addWidget(rememberText);
    rememberRow->addStretch(1);
    col->addLayout(rememberRow);

    errorBox_ = new LoginErrorBox(this);
    errorBox_->setObjectName(QStringLiteral("errorBox"));
    errorText_ = static_cast<LoginErrorBox*>(errorBox_)->label();
    errorText_->setObjectName(QStringLiteral("errorText"));
    col->addWidget(errorBox_);

    // Starts without a tap handler; refresh() installs one when a login may begin and takes it
    // away while one is running.
    loginButton_ = new GradientButton(QStringLiteral("登录"), QStringLiteral("login"), {}, true, this);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    col->addWidget(loginButton_);

    serverLine_ = new LoginServerLine(this);
    serverLine_->setObjectName(QStringLiteral("serverLine"));
    serverLine_->onTap = [this] { probe(); };
    col->addWidget(serverLine_);
    col->addStretch(1);

    connect(&scope.communities(), &CommunityProvider::changed, this, &LoginScreen::refreshCommunities);
    connect(&scope.settings(), &AppSettings::changed, this, &LoginScreen::refresh);

    // The choice comes before the list is filled, because refreshCommunities() looks for chosen_
    // to decide which entry is current.
    chooseInitialCommunity();
    refreshCommunities();
    if (scope.communities().communities().isEmpty()) zone::launch(loadCommunities(QPointer<LoginScreen>(this)));
    probe();
    zone::launch(readRemembered(QPointer<LoginScreen>(this)));
    refresh();
}

LoginScreen::~LoginScreen() = default;

bool LoginScreen::remember() const {
    return rememberBox_->isChecked();
}

QString LoginScreen::serverAddress() const {
    return AppScope::current().settings().baseUrl;
}

void LoginScreen::chooseInitialCommunity() {
    const CommunityProvider& provider = AppScope::current().communities();
    // The provider's selected community wins if it has a slug, otherwise the first in the list is
    // taken. With neither, chosen_ stays unset and loadCommunities() gets another try after
    // loading.
    if (provider.selected() && !provider.selected()->slug.isEmpty())
        chosen_ = provider.selected()->slug;
    else if (!provider.communities().isEmpty())
        chosen_ = provider.communities().first().slug;
}

// Static, with the pointer passed by value: the copy lives in the coroutine's frame and can still
// be tested after the screen is gone. A community the user picked while the list was loading is
// kept, since the first one is used only when nothing is chosen.
QCoro::Task<> LoginScreen::loadCommunities(QPointer<LoginScreen> self) {
    CommunityProvider& provider = AppScope::current().communities();
    co_await provider.load(false);
    if (!self) co_return;
    if ((!self->chosen_ || self->chosen_->isEmpty()) && !provider.communities().isEmpty()) {
        self->chosen_ = provider.communities().first().slug;
        self->refreshCommunities();
    }
}

// The screen is tested after each of the two awaits, as it can be closed during either. Login
// stays blocked until both values have arrived.
QCoro::Task<> LoginScreen::readRemembered(QPointer<LoginScreen> self) {
    AuthProvider& auth = AppScope::current().auth();
    const SavedLogin saved = co_await auth.readSaved();
    if (!self) co_return;
    const bool remember = co_await auth.rememberEnabled();
    if (!self) co_return;
    self->rememberBox_->setChecked(remember);
    // A field the user has already typed into keeps what was typed.
    if (saved.user && self->account_->text().isEmpty()) self->account_->setText(*saved.user);
    if (saved.pass && self->password_->text().isEmpty()) self->password_->setText(*saved.pass);
    // Until now the box showed a default, not the user's choice: a login started earlier could
    // have stored a password the user never agreed to keep.
    self->rememberKnown_ = true;
    self->refresh();
}

void LoginScreen::setSuperMode(bool super) {
    // An error answers the other kind of login: it would read as this one's.
    if (super != super_) error_.reset();
    super_ = super;
    refresh();
}

// Starts a race between the reply and a timer under one id. If check 3 gets its reply first, its
// id leaves probesRunning_ and the timer later finds nothing to end; if the timer fires first, the
// late reply is dropped the same way. Clearing the status brings the spinner back.
void LoginScreen::probe() {
    const int id = ++probeSeq_;
    probesRunning_.insert(id);
    serverStatus_.reset();
    refresh();
    // With the screen as context object the timer is cancelled when the screen is destroyed, so
    // capturing this is sound here; the request can outlive the screen and therefore gets a
    // QPointer.
    QTimer::singleShot(probeLimitMs_, this, [this, id] { finishProbe(id, false); });
    zone::launch(runProbe(QPointer<LoginScreen>(this), id));
}

QCoro::Task<> LoginScreen::runProbe(QPointer<LoginScreen> self, int id) {
    Apis& apis = AppScope::current().apis();
    bool answered = false;
    try {
        co_await apis.checkAuth();
        answered = true;
    } catch (...) {
        answered = false;
    }
    if (self) self->finishProbe(id, answered);
}

void LoginScreen::finishProbe(int id, bool answered) {
    // Each check ends once: at its limit or with its reply, whichever comes first. Overlapping
    // checks each set the status as they end, so the one that ends last is what shows.
    if (!probesRunning_.remove(id)) return;
    serverStatus_ = answered ? 1 : 0;
    refresh();
}

void LoginScreen::submit() {
    // The guard is needed besides the button's missing handler, because Return in the password
    // field comes straight here.
    if (busy_ || !rememberKnown_) return;
    zone::launch(login());
}

// The input is copied into locals before the first await, so edits made while the request runs do
// not affect it. After an await, members may be touched only once self has been tested.
QCoro::Task<> LoginScreen::login() {
    QPointer<LoginScreen> self(this);
    const QString user = account_->text().trimmed();
    // Not trimmed, unlike the account: spaces at either end of a password are part of it.
    const QString pass = password_->text();
    if (user.isEmpty() || pass.isEmpty()) {
        setError(QStringLiteral("请输入账号和密码"));
        co_return;
    }
    // Only a finished, failed check blocks the login. While a check is still running the status is
    // empty and the attempt goes ahead.
    if (serverStatus_ && *serverStatus_ == 0) {
        setError(QStringLiteral("服务器连不通（") + serverAddress() + QStringLiteral("）——先到 设置→服务器 换地址"));
        co_return;
    }
    // Set before the first suspension, so a second Return during the request is turned away in
    // submit(). Each later exit that leaves the screen open must clear it, or the button stays
    // dead.
    busy_ = true;
    error_.reset();
    refresh();

    const bool super = super_;
    const QString slug = chosen_.value_or(QString());
    if (!super && slug.isEmpty()) {
        busy_ = false;
        setError(QStringLiteral("请选择要登录的群体"));
        co_return;
    }
    SaveCredentialsRequest request;
    request.pass = pass;
    request.remember = rememberBox_->isChecked();
    request.user = user;
    request.type = super ? QStringLiteral("super") : QStringLiteral("community");
    if (!super) request.slug = slug;

    AuthProvider& auth = AppScope::current().auth();
    std::exception_ptr failure;
    try {
        if (super)
            co_await auth.superLogin(user, pass);
        else
            co_await auth.communityLogin(user, pass, slug);
        // Reached only when the login call did not throw, so a rejected password is not stored.
        // The request carries the remember choice as it stood at submission.
        co_await auth.saveCredentials(request);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        if (self) {
            // The state is settled before the signal goes out, since a receiver may close the
            // sheet in response; nothing here touches the screen afterwards.
            self->busy_ = false;
            self->refresh();
            emit self->succeeded();
        }
        co_return;
    }
    const QString original = shownErrorText(failure, QStringLiteral("登录失败"));
    // Logged before the screen is tested, so a failure is recorded even if the sheet was closed
    // meanwhile. The log gets the original text, while the user may see the address hint in its
    // place.
    AppLogger::error(kLoginTag, QStringLiteral("登录失败(超管=%1): %2")
                                    .arg(super ? QStringLiteral("true") : QStringLiteral("false"), original));
    if (!self) co_return;
    QString shown = original;
    if (looksLikeConnectionFailure(original))
        shown = QStringLiteral("无法连接服务器（") + serverAddress() + QStringLiteral("）——请到 设置→服务器 检查地址");
    busy_ = false;
    setError(shown);
}

void LoginScreen::setError(std::optional<QString> text) {
    error_ = std::move(text);
    refresh();
}

// Rebuilds the box with its signals blocked. Adding the first item to an empty combo box makes it
// current by itself, so the index is always set at the end: -1 shows the placeholder when no slug
// matches. If the second community matches, the count is 2 right after it is added and current
// becomes 1.
void LoginScreen::refreshCommunities() {
    const QList<Community>& list = AppScope::current().communities().communities();
    communityBox_->blockSignals(true);
    communityBox_->clear();
    int current = -1;
    for (const Community& c : list) {
        communityBox_->addItem(c.shownName(), c.slug);
        if (chosen_ && c.slug == *chosen_) current = communityBox_->count() - 1;
    }
    communityBox_->setCurrentIndex(current);
    communityBox_->blockSignals(false);
}

// Safe to call after any state change, as it reads the fields and starts no work of its own. A
// field changed without a call to it leaves the sheet showing the old state.
void LoginScreen::refresh() {
    communityTab_->setChecked(!super_);
    superTab_->setChecked(super_);
    communityRow_->setVisible(!super_);
    errorBox_->setVisible(error_.has_value());
    if (error_) errorText_->setText(plaintext::breakAnywhere(*error_));
    rememberBox_->setEnabled(rememberKnown_);
    loginButton_->setText(busy_ ? QStringLiteral("登录中…") : QStringLiteral("登录"));
    if (busy_ || !rememberKnown_)
        loginButton_->setOnTap({});
    else
        loginButton_->setOnTap([this] { submit(); });
    loginButton_->update();
    serverLine_->show(serverAddress(), serverStatus_);
}

bool LoginScreen::event(QEvent* e) {
    // The colours are looked up while painting, so a repaint is enough to pick up a new theme; the
    // event still goes on to the base class.
    if (Kit::isRestyleEvent(e)) update();
    return QWidget::event(e);
}

void LoginScreen::paintEvent(QPaintEvent*) {
    // A sheet: rounded top corners and the short grey grabber.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    constexpr double radius = 20;
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    // The curve's control point is the sheet's square corner, which rounds the top two corners;
    // the bottom ones stay square.
    path.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
    path.lineTo(r.bottomRight());
    path.closeSubpath();
    p.fillPath(path, Kit::colors().card);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(160, 160, 160, 140));
    // The grabber is 40 wide, so it starts 20 left of the centre, and it covers 10 to 14 pixels
    // from the top. The layout's margin of 14 plus its spacing of 10 keeps the title below it.
    p.drawRoundedRect(QRectF(r.center().x() - 20, r.top() + 10, 40, 4), 2, 2);
}

namespace {

constexpr int kSheetWidth = 440;
constexpr int kSheetHeight = 560;

// Where the sheet goes: over the part of the window the asking page shows (below the window's
// bars, never over them), centred on it; shorter when the window is too low for the whole sheet.
QRect sheetPlace(QWidget* context, int frameTop) {
    QWidget* window = context->window();
    const QRect win(window->mapToGlobal(QPoint(0, 0)), window->size());
    // The visible region leaves out parts clipped by parent widgets, so a page taller than its
    // viewport is centred by what can be seen. It is empty for a hidden page, and then the page's
    // whole rectangle is used.
    const QRect seen = context->visibleRegion().boundingRect();
    const QRect page = seen.isEmpty() ? QRect(context->mapToGlobal(QPoint(0, 0)), context->size())
                                      : QRect(context->mapToGlobal(seen.topLeft()), seen.size());
    const int top = std::max(page.top(), win.top()) + frameTop;
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge just
    // past it; right() is treated likewise below.
    const int bottom = win.bottom() + 1;
    const int height = std::max(0, std::min(kSheetHeight, bottom - top));
    const int y = std::clamp(page.center().y() - height / 2, top, bottom - height);
    // In a window narrower than the sheet the upper bound would fall below the lower one, which
    // std::clamp does not allow. The max pins the sheet to the window's left edge instead.
    const int x = std::clamp(page.center().x() - kSheetWidth / 2, win.left(),
                             std::max(win.left(), win.right() + 1 - kSheetWidth));
    return {x, y, kSheetWidth, height};
}

// Places the sheet before it shows and again once the window manager has framed it: the frame's
// title bar must not reach over the window's bars either.
class SheetPlacement : public QObject {
public:
    // Owned by the sheet and so deleted with it. The asking page can go earlier, which is why it
    // is held by QPointer.
    SheetPlacement(QDialog* sheet, QWidget* context) : QObject(sheet), sheet_(sheet), context_(context) {
        sheet->setGeometry(sheetPlace(context, 0));
        sheet->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // The frame's size is not known while the Show event is being delivered, so the
        // measurement waits for the next turn of the event loop. A client area starting at 230 in
        // a frame starting at 200 gives a frameTop of 30; with no frame above it the first
        // placement stands.
        if (e->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] {
                const int frameTop = sheet_->geometry().top() - sheet_->frameGeometry().top();
                if (context_ && frameTop > 0) sheet_->setGeometry(sheetPlace(context_, frameTop));
            });
        // The event is only observed; returning true would keep it from the dialog.
        return false;
    }

private:
    QDialog* sheet_;
    QPointer<QWidget> context_;
};

// A successful login accepts the dialog, which is what makes the result true; closing it another
// way gives false. Deleting the dialog also deletes the panel, its child, and deleteLater() puts
// that off until control is back in the event loop.
QCoro::Task<bool> runLoginDialog(QPointer<QDialog> dialog, QPointer<LoginScreen> panel) {
    QObject::connect(panel, &LoginScreen::succeeded, dialog, [dialog] {
        if (dialog) dialog->accept();
    });
    const int result = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

}  // namespace

// An ordinary function that builds the dialog at once and hands the waiting to runLoginDialog().
// Without a context the dialog has no parent and takes the default size, since there is no page to
// place it over.
QCoro::Task<bool> showLoginDialog(QWidget* context) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("loginDialog"));
    dialog->setWindowTitle(QStringLiteral("登录管理账号"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(0, 0, 0, 0);
    auto* panel = new LoginScreen(dialog);
    box->addWidget(panel);
    if (context)
        new SheetPlacement(dialog, context);
    else
        dialog->resize(kSheetWidth, kSheetHeight);
    return runLoginDialog(QPointer<QDialog>(dialog), QPointer<LoginScreen>(panel));
}
